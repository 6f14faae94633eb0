#include "Commands.h"

#include <array>

namespace qm::cli {

std::span<const Command> allCommands() {
  static constexpr std::array kCommands{
      Command{"help", "help", "show this overview", &runHelp},
      Command{"status", "status", "start the installation and show its identity and folders", &runStatus},
      Command{"network", "network audit", "show the network mode, the Tor state and the connections allowed or refused",
              &runNetwork},
  };
  return kCommands;
}

}  // namespace qm::cli
