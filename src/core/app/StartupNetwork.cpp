/*
 * Decides whether start-up launches Tor, reading each setting only when the earlier ones leave the
 * answer open.
 */
#include "app/StartupNetwork.h"

namespace qm {

boost::asio::awaitable<StartupNetwork> chooseStartupNetwork(SettingsStore& settings) {
  StartupNetwork choice;
  const bool offline = co_await settings.isOfflineModeEnabled();
  // Offline mode wins and Tor stays off.
  if (offline) co_return choice;
  const bool choiceMade = co_await settings.isTorChoiceMade();
  if (!choiceMade) co_return choice;
  choice.startTor = co_await settings.isTorEnabled();
  co_return choice;
}

}  // namespace qm
