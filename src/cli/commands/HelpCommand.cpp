/*
 * Prints the command list from allCommands(). Under --json it is an ordered JSON document;
 * otherwise it is aligned text followed by the shared options and the exit statuses.
 */
#include <iostream>

#include <nlohmann/json.hpp>

#include "CommandContext.h"
#include "Commands.h"

namespace qm::cli {
namespace {

std::string shownName(const Command& command) {
  std::string shown(command.name);
  // Commands without arguments show their name alone.
  if (!command.arguments.empty()) shown.append(" ").append(command.arguments);
  return shown;
}

}  // namespace

int runHelp(CommandContext& context) {
  if (context.output().json()) {
    // ordered_json keeps each object's keys in insertion order: command, usage, summary.
    nlohmann::ordered_json commands = nlohmann::ordered_json::array();
    for (const Command& command : allCommands()) {
      commands.push_back({{"command", command.name}, {"usage", usageLine(command)}, {"summary", command.summary}});
    }
    std::cout << nlohmann::ordered_json{{"commands", commands}}.dump(2) << '\n';
    return kExitOk;
  }
  std::cout << "usage: quillmere-cli [--json] [--pin PIN] COMMAND [ARGUMENTS]\n\ncommands:\n";
  for (const Command& command : allCommands()) {
    const std::string shown = shownName(command);
    // Pads the shown name to column 30, or leaves a single space once it is 30 characters or
    // longer. A 12-character name gets 18 spaces.
    std::cout << "  " << shown << std::string(shown.size() < 30 ? 30 - shown.size() : 1, ' ') << command.summary
              << '\n';
  }
  std::cout << "\noptions of every command:\n"
               "  --json                        print the result, or the error, as JSON\n"
               "  --pin PIN                     the PIN of a locked installation (- reads it from standard input)\n"
               "  --help                        show a command's usage\n"
               "\nexit status: 0 done, 1 failed, 2 usage error, 3 locked and no PIN given\n"
               "The installation is chosen by USERPROFILE (or HOME) and APPDATA (or XDG_DATA_HOME).\n";
  return kExitOk;
}

}  // namespace qm::cli
