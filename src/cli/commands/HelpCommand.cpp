#include <iostream>

#include "Commands.h"

namespace qm::cli {

int runHelp(const CommandLine&) {
  std::cout << "usage: quillmere-cli [--json] <command> [arguments]\n\ncommands:\n";
  for (const Command& command : allCommands()) {
    std::cout << "  " << command.usage << std::string(command.usage.size() < 24 ? 24 - command.usage.size() : 1, ' ')
              << command.summary << '\n';
  }
  std::cout << "\nThe installation is chosen by USERPROFILE (or HOME) and APPDATA (or XDG_DATA_HOME).\n";
  return 0;
}

}  // namespace qm::cli
