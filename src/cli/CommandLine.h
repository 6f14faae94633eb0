// The parsed command line of quillmere-cli: one command, its arguments and the global flags.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qm::cli {

struct CommandLine {
  std::string command;
  std::vector<std::string> arguments;
  bool json = false;
};

// Global flags may appear anywhere: --json. "--help"/"-h" or no command give the "help" command.
// Throws std::invalid_argument for an unknown flag.
CommandLine parseCommandLine(int argc, char** argv);

}  // namespace qm::cli
