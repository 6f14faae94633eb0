/*
 * Turns the words after the program name into an Invocation. Global options are taken out wherever
 * they stand and the other dash words are set aside. The positionals are matched against the
 * command table by their longest word prefix, and whatever remains becomes the arguments.
 * Set-aside options are then checked against that command's flags, and argument counts are checked
 * unless help was asked for. Errors are usage errors carrying the most specific usage text
 * available.
 */
#include "Invocation.h"

#include <algorithm>

#include "CliError.h"

namespace qm::cli {
namespace {

constexpr std::string_view kPinOption = "--pin";

// A lone "-" is not an option, so "lock set -" passes "-" as a positional.
bool isOption(std::string_view word) { return word.size() > 1 && word.front() == '-'; }

// Splits on single spaces into views of name, so "lock plus-set" gives {"lock", "plus-set"}. The
// views live as long as the command table's names.
std::vector<std::string_view> wordsOf(std::string_view name) {
  std::vector<std::string_view> words;
  while (!name.empty()) {
    const auto space = name.find(' ');
    words.push_back(name.substr(0, space));
    if (space == std::string_view::npos) break;
    name.remove_prefix(space + 1);
  }
  return words;
}

// The command whose name is the longest prefix of `positionals`, or null.
const Command* findCommand(const std::vector<std::string>& positionals, std::span<const Command> commands,
                           std::size_t& used) {
  const Command* best = nullptr;
  used = 0;
  for (const Command& command : commands) {
    const auto name = wordsOf(command.name);
    // A name no longer than the best match so far is skipped, so among names of equal length the
    // first in the table is kept. For {"lock", "set", "123456"}, "lock set" matches with used = 2.
    if (name.size() > positionals.size() || name.size() <= used) continue;
    if (std::equal(name.begin(), name.end(), positionals.begin())) {
      best = &command;
      used = name.size();
    }
  }
  return best;
}

// Only multi-word names make a family: "lock" is one, "status" is not.
bool isFamily(std::string_view word, std::span<const Command> commands) {
  return std::any_of(commands.begin(), commands.end(), [&](const Command& command) {
    const auto name = wordsOf(command.name);
    return name.size() > 1 && name.front() == word;
  });
}

const Command& helpCommand(std::span<const Command> commands) {
  for (const Command& command : commands) {
    if (command.name == "help") return command;
  }
  throw CliError("internal", "no help command");
}

}  // namespace

bool Invocation::hasFlag(std::string_view flag) const {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

bool asksForJson(std::span<const std::string> words) {
  for (const auto& word : words) {
    // Words after "--" are arguments, so "-- --json" as text does not switch the output to JSON.
    if (word == "--") return false;
    if (word == "--json") return true;
  }
  return false;
}

Invocation parseInvocation(std::span<const std::string> words, std::span<const Command> commands) {
  Invocation invocation;
  std::vector<std::string> positionals;
  std::vector<std::string> options;
  bool onlyArguments = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // After "--", every word is positional, even "--json".
    if (onlyArguments || !isOption(word)) {
      positionals.push_back(word);
    } else if (word == "--") {
      onlyArguments = true;
    } else if (word == "--json") {
      invocation.json = true;
    } else if (word == "--help" || word == "-h") {
      invocation.help = true;
    } else if (word == kPinOption) {
      if (i + 1 >= words.size()) throw usageError("--pin needs a value", std::string(kGeneralUsage));
      // The next word is taken as the value even when it starts with '-', which is how "--pin -"
      // asks for standard input.
      invocation.pin = words[++i];
    } else if (word.starts_with(std::string(kPinOption) + "=")) {
      // "--pin=123456" gives "123456".
      invocation.pin = word.substr(kPinOption.size() + 1);
    } else {
      // These are checked only after the command is known, since each command has its own flags.
      options.push_back(word);
    }
  }

  std::size_t used = 0;
  // With no positionals, for example "quillmere-cli --json", the help command is used with used =
  // 0.
  const Command* command = positionals.empty() ? &helpCommand(commands) : findCommand(positionals, commands, used);
  if (!command) {
    const std::string& first = positionals.front();
    if (isFamily(first, commands)) {
      // "lock" alone gives "'lock' needs a subcommand", and "lock foo" gives "unknown command
      // 'lock foo'". Both show the family's usage.
      const std::string message = positionals.size() == 1
                                      ? "'" + first + "' needs a subcommand"
                                      : "unknown command '" + first + " " + positionals[1] + "'";
      throw usageError(message, familyUsage(first));
    }
    throw usageError("unknown command '" + first + "'", std::string(kGeneralUsage));
  }
  invocation.command = command;
  invocation.arguments.assign(positionals.begin() + static_cast<std::ptrdiff_t>(used), positionals.end());

  for (const auto& option : options) {
    const bool known = std::find(command->flags.begin(), command->flags.end(), option) != command->flags.end();
    if (!known) {
      throw usageError("unknown option '" + option + "' for '" + std::string(command->name) + "'", usageLine(*command));
    }
    // A repeated option such as "--yes --yes" is stored once.
    if (!invocation.hasFlag(option)) invocation.flags.push_back(option);
  }
  // An unknown option is still rejected first, because the option check runs above.
  if (invocation.help) return invocation;  // help for the command: its arguments do not matter
  if (invocation.arguments.size() < command->minArguments) {
    throw usageError("'" + std::string(command->name) + "' needs " + std::string(command->arguments),
                     usageLine(*command));
  }
  if (invocation.arguments.size() > command->maxArguments) {
    // Names the first surplus word: for "lock set 123456 x" with maxArguments 1, this is "x".
    throw usageError("unexpected argument '" + invocation.arguments[command->maxArguments] + "'", usageLine(*command));
  }
  return invocation;
}

}  // namespace qm::cli
