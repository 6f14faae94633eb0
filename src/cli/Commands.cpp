/*
 * Holds the static command table and builds usage text from its entries. usageLine formats one
 * command, and familyUsage groups the commands that share a first word.
 */
#include "Commands.h"

#include <algorithm>
#include <array>
#include <vector>

namespace qm::cli {
namespace {

// Command::flags is a span into this array, so it needs static storage.
constexpr std::string_view kWipeFlags[] = {"--plus", "--yes"};

}  // namespace

std::span<const Command> allCommands() {
  // static constexpr keeps the returned span valid for the whole program. On equal-length name
  // matches, the entry listed first wins in parsing.
  static constexpr std::array kCommands{
      Command{"help", "", "show this overview", 0, 0, {}, Access::noInstallation, &runHelp},
      Command{"status", "", "start the installation and show its identity, folders and settings", 0, 0, {},
              Access::unlocked, &runStatus},
      Command{"network direct", "", "connect to the relay directly", 0, 0, {}, Access::unlocked, &runNetworkMode},
      Command{"network tor", "", "connect to the relay only through Tor", 0, 0, {}, Access::unlocked, &runNetworkMode},
      Command{"network offline", "", "block every connection", 0, 0, {}, Access::unlocked, &runNetworkMode},
      Command{"network audit", "", "show the network mode, the Tor state and the connections allowed or refused", 0, 0,
              {}, Access::unlocked, &runNetworkAudit},
      Command{"lock set", "PIN", "turn the PIN lock on (six digits; - reads it from standard input)", 1, 1, {},
              Access::unlocked, &runLockSet},
      Command{"lock disable", "PIN", "turn the PIN lock off (and the decoy PIN with it)", 1, 1, {}, Access::unlocked,
              &runLockDisable},
      Command{"lock plus-set", "PIN", "set the decoy PIN: entered at the lock, it wipes this installation", 1, 1, {},
              Access::unlocked, &runLockPlusSet},
      Command{"lock plus-disable", "PIN", "remove the decoy PIN", 1, 1, {}, Access::unlocked, &runLockPlusDisable},
      Command{"lock unlock", "PIN", "check a PIN at the lock", 1, 1, {}, Access::lockScreen, &runLockUnlock},
      Command{"wipe", "[--plus] [--yes]",
              "erase this installation (--plus: also ask the relay to forget it; --yes: do not ask)", 0, 0,
              kWipeFlags, Access::unlocked, &runWipe},
  };
  return kCommands;
}

std::string usageLine(const Command& command) {
  std::string line = "usage: quillmere-cli [--json] [--pin PIN] ";
  line.append(command.name);
  // The arguments part is appended only when present, so "status" ends the line with no trailing
  // space.
  if (!command.arguments.empty()) line.append(" ").append(command.arguments);
  return line;
}

// A member is any command whose text before the first space equals family; "network" matches all
// four network commands.
std::string familyUsage(std::string_view family) {
  std::vector<const Command*> members;
  for (const Command& command : allCommands()) {
    const std::string_view name = command.name;
    if (name.substr(0, name.find(' ')) == family) members.push_back(&command);
  }
  // all_of is true for an empty list, which is why the single-line form also checks that members
  // is not empty.
  const bool sameArguments = std::all_of(members.begin(), members.end(), [&](const Command* command) {
    return command->arguments == members.front()->arguments;
  });
  std::string lines;
  // For "lock", all five members take "PIN", which gives "... lock
  // set|disable|plus-set|plus-disable|unlock PIN". The network members take nothing, so no
  // argument part follows.
  if (sameArguments && !members.empty()) {
    // One line: "usage: quillmere-cli ... lock set|disable|unlock PIN"
    lines = "usage: quillmere-cli [--json] [--pin PIN] " + std::string(family) + " ";
    for (std::size_t i = 0; i < members.size(); ++i) {
      const std::string_view name = members[i]->name;
      lines.append(i == 0 ? "" : "|").append(name.substr(name.find(' ') + 1));
    }
    if (!members.front()->arguments.empty()) lines.append(" ").append(members.front()->arguments);
    return lines;
  }
  // When the arguments differ, each member gets its full usage line, separated by newlines. An
  // unknown family yields an empty string.
  for (const Command* command : members) {
    if (!lines.empty()) lines.push_back('\n');
    lines.append(usageLine(*command));
  }
  return lines;
}

}  // namespace qm::cli
