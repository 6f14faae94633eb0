// The commands of quillmere-cli, one file each under commands/. A command returns the process
// exit code; errors are thrown as exceptions with a message for the user.
#pragma once

#include <span>
#include <string_view>

#include "CommandLine.h"

namespace qm::cli {

struct Command {
  std::string_view name;
  std::string_view usage;
  std::string_view summary;
  int (*run)(const CommandLine&);
};

std::span<const Command> allCommands();

int runHelp(const CommandLine&);
int runStatus(const CommandLine&);
int runNetwork(const CommandLine&);

}  // namespace qm::cli
