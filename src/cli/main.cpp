// quillmere-cli: a headless front end on the same core as the desktop app.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "CommandContext.h"
#include "Commands.h"
#include "Invocation.h"
#include "Output.h"

int main(int argc, char** argv) {
  using namespace qm::cli;
  const std::vector<std::string> words(argv + 1, argv + argc);
  // Built before parsing, from the raw words, so a parse error is still reported in the format
  // asked for.
  Output output(std::cout, std::cerr, asksForJson(words));
  try {
    const Invocation invocation = parseInvocation(words, allCommands());
    CommandContext context(invocation, output, std::cin);
    // Help goes straight to stdout as text, so --json does not change it.
    if (invocation.help) {
      std::cout << usageLine(*invocation.command) << "\n\n" << invocation.command->summary << '\n';
      return kExitOk;
    }
    return invocation.command->run(context);
  } catch (const ProcessEnded& ended) {
    // An ended process returns its own code without printing an error.
    return ended.code;
  } catch (const CliError& error) {
    output.error(error);
    return error.exitCode();
  } catch (const std::exception& error) {
    // Any other exception is reported under "failed" and exits with kExitFailure.
    output.error(CliError("failed", error.what()));
    return kExitFailure;
  }
}
