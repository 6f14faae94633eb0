// The questions and notices of the network mode changes, answered by whichever front end shows
// them (the desktop's dialogs; the CLI answers from its arguments). On the core loop.
#pragma once

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

namespace qm {

class NetworkPrompts {
 public:
  virtual ~NetworkPrompts() = default;

  // False once the screen that asked has gone; a choice is then written straight to the store.
  virtual bool mounted() const = 0;
  // The haptic tick given before every switch and by every dialog button.
  virtual void hapticTick() = 0;
  // "Tor Privacy Network": true for Tor, false for direct, nullopt when dismissed.
  virtual boost::asio::awaitable<std::optional<bool>> askNetworkChoice() = 0;
  // "Turn off Tor?": true to turn it off.
  virtual boost::asio::awaitable<std::optional<bool>> confirmTorOff() = 0;
  // "Enable Offline Mode?" / "Disable Offline Mode?": true to go ahead.
  virtual boost::asio::awaitable<std::optional<bool>> confirmOfflineMode(bool wanted) = 0;
  // A transient error notice (red, 4 seconds).
  virtual void showErrorNotice(std::string text) = 0;
};

}  // namespace qm
