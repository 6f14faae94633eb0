// One parsed command line of quillmere-cli: the command, its arguments and options, and the
// global options, which may appear anywhere: --json, --help (-h), --pin PIN (or --pin=PIN).
// After "--" every word is an argument, so a text may begin with "-". A plain value.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Commands.h"

namespace qm::cli {

struct Invocation {
  const Command* command = nullptr;  // "help" when the line names none
  std::vector<std::string> arguments;
  std::vector<std::string> flags;  // the command's own options that were given
  bool json = false;
  bool help = false;
  std::optional<std::string> pin;

  bool hasFlag(std::string_view flag) const;
};

// Throws CliError (code "usage", exit 2) for an unknown command or option, a missing or stray
// argument, or --pin without a value.
Invocation parseInvocation(std::span<const std::string> words, std::span<const Command> commands);

// Whether --json appears among the global options; read even when the rest does not parse, so
// that a usage error can be reported as JSON too.
bool asksForJson(std::span<const std::string> words);

}  // namespace qm::cli
