// quillmere-cli: a headless front end on the same core as the desktop app.
#include <exception>
#include <iostream>

#include "Commands.h"

int main(int argc, char** argv) {
  using namespace qm::cli;
  CommandLine line;
  try {
    line = parseCommandLine(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "quillmere-cli: " << e.what() << " (try: quillmere-cli help)\n";
    return 2;
  }
  for (const Command& command : allCommands()) {
    if (command.name != line.command) continue;
    try {
      return command.run(line);
    } catch (const std::exception& e) {
      std::cerr << "quillmere-cli: " << e.what() << '\n';
      return 1;
    }
  }
  std::cerr << "quillmere-cli: unknown command '" << line.command << "' (try: quillmere-cli help)\n";
  return 2;
}
