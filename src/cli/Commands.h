// The commands of quillmere-cli: one table entry each, with the words that name it, what it
// accepts and the function that runs it (one file each under commands/). Commands of one family
// share their first word ("lock set", "network direct"); a new member is one more entry. A
// command returns the exit status; failures are thrown as CliError. Commands run on the CLI's
// main thread and hand core work to the loop (CommandContext::run).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace qm::cli {

class CommandContext;

// What has to happen before a command runs.
enum class Access {
  noInstallation,  // never starts the installation (help)
  lockScreen,      // starts it and runs in front of the PIN lock (lock unlock)
  unlocked,        // starts it and passes the PIN lock first (--pin, or a prompt on a terminal)
};

struct Command {
  std::string_view name;       // "status", "lock set"
  std::string_view arguments;  // as the usage line shows them: "PIN", "ROOM TEXT"
  std::string_view summary;
  std::size_t minArguments = 0;
  std::size_t maxArguments = 0;
  std::span<const std::string_view> flags;  // the options it accepts besides the global ones
  Access access = Access::unlocked;
  int (*run)(CommandContext&) = nullptr;
};

std::span<const Command> allCommands();

// "usage: quillmere-cli [--json] [--pin PIN] lock set PIN"
std::string usageLine(const Command& command);
// The usage lines of every command whose first word is `family`, one per line.
std::string familyUsage(std::string_view family);
inline constexpr std::string_view kGeneralUsage =
    "usage: quillmere-cli [--json] [--pin PIN] COMMAND [ARGUMENTS]  (quillmere-cli help lists the commands)";

int runHelp(CommandContext& context);
int runStatus(CommandContext& context);
int runNetworkMode(CommandContext& context);
int runNetworkAudit(CommandContext& context);
int runLockSet(CommandContext& context);
int runLockDisable(CommandContext& context);
int runLockPlusSet(CommandContext& context);
int runLockPlusDisable(CommandContext& context);
int runLockUnlock(CommandContext& context);
int runWipe(CommandContext& context);

}  // namespace qm::cli
