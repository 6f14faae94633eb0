#include "Commands.h"

#include <algorithm>
#include <array>
#include <vector>

namespace qm::cli {
namespace {

constexpr std::string_view kWipeFlags[] = {"--plus", "--yes"};
constexpr std::string_view kJoinFlags[] = {"--confirm-sas"};
constexpr std::string_view kCreateRoomFlags[] = {"--local"};
constexpr std::string_view kWatchValues[] = {"--for", "--until"};
constexpr std::string_view kColorValues[] = {"--sender", "--receiver"};
// More rooms than anyone keeps; bounds what reorder accepts.
constexpr std::size_t kMaxReorderRooms = 10000;

}  // namespace

std::span<const Command> allCommands() {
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
      Command{"host", "ROOM", "invite a guest into a room: shows a join code, then the SAS, and waits for the guest", 1,
              1, {}, Access::unlocked, &runHost},
      Command{"join", "CODE [--confirm-sas]",
              "join a room with the host's code; shows the SAS and asks whether it matches (--confirm-sas: yes)", 1, 1,
              kJoinFlags, Access::unlocked, &runJoin},
      Command{"kick", "ROOM", "remove the room's peer and re-key the room for a new guest", 1, 1, {}, Access::unlocked,
              &runKick},
      Command{"wipe", "[--plus] [--yes]",
              "erase this installation (--plus: also ask the relay to forget it; --yes: do not ask)", 0, 0,
              kWipeFlags, Access::unlocked, &runWipe},
      Command{"rooms", "", "list the rooms in their order", 0, 0, {}, Access::unlocked, &runRooms},
      Command{"create-room", "NAME [--local]",
              "create a room (--local, or while offline: a room that stays on this device)", 1, 1, kCreateRoomFlags,
              Access::unlocked, &runCreateRoom},
      Command{"open", "ROOM", "open a room (by id or name) and show its newest messages", 1, 1, {}, Access::unlocked,
              &runOpen},
      Command{"send", "ROOM TEXT", "send a message and wait until the relay has it", 2, 2, {}, Access::unlocked,
              &runSend},
      Command{"watch", "ROOM [--for SECONDS] [--until TEXT]",
              "show a room's messages and changes as they happen, until Ctrl-C, SECONDS or a message TEXT", 1, 1, {},
              Access::unlocked, &runWatch, kWatchValues},
      Command{"remove", "ROOM", "delete a room on this device and on the relay", 1, 1, {}, Access::unlocked,
              &runRemove},
      Command{"colors", "ROOM [--sender COLOR] [--receiver COLOR]",
              "show or change a room's bubble colours (#RRGGBB or #AARRGGBB)", 1, 1, {}, Access::unlocked, &runColors,
              kColorValues},
      Command{"reorder", "ROOM...", "move the named rooms to the top of the list, in this order", 1, kMaxReorderRooms,
              {}, Access::unlocked, &runReorder},
  };
  return kCommands;
}

std::string usageLine(const Command& command) {
  std::string line = "usage: quillmere-cli [--json] [--pin PIN] ";
  line.append(command.name);
  if (!command.arguments.empty()) line.append(" ").append(command.arguments);
  return line;
}

std::string familyUsage(std::string_view family) {
  std::vector<const Command*> members;
  for (const Command& command : allCommands()) {
    const std::string_view name = command.name;
    if (name.substr(0, name.find(' ')) == family) members.push_back(&command);
  }
  const bool sameArguments = std::all_of(members.begin(), members.end(), [&](const Command* command) {
    return command->arguments == members.front()->arguments;
  });
  std::string lines;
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
  for (const Command* command : members) {
    if (!lines.empty()) lines.push_back('\n');
    lines.append(usageLine(*command));
  }
  return lines;
}

}  // namespace qm::cli
