/*
 * Splits argv into one command, its arguments and the --json flag, skipping argv[0]. --help or -h
 * anywhere sets the command to help.
 */
#include "CommandLine.h"

#include <stdexcept>
#include <string_view>

namespace qm::cli {

CommandLine parseCommandLine(int argc, char** argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--json") {
      line.json = true;
    } else if (arg == "--help" || arg == "-h") {
      line.command = "help";
    } else if (arg.size() > 1 && arg.front() == '-' && line.command.empty()) {
      throw std::invalid_argument("unknown option " + std::string(arg));
    } else if (line.command.empty()) {
      line.command = arg;
    } else {
      line.arguments.emplace_back(arg);
    }
  }
  if (line.command.empty()) line.command = "help";
  return line;
}

}  // namespace qm::cli
