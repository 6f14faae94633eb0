// The network questions asked in this window: each question is posted to NetworkStatus, which
// shows its dialog, and the coroutine that asked waits until the user answers (or the question
// is replaced, or the window goes, both of which count as dismissed). One question at a time.
// Lives on the core loop; answer() is called there too.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include "bridge/NetworkStatus.h"
#include "network/NetworkPrompts.h"

namespace qm::ui {

class WindowNetworkPrompts final : public NetworkPrompts {
 public:
  WindowNetworkPrompts(NetworkStatus& target, boost::asio::any_io_executor loop);
  ~WindowNetworkPrompts() override;

  bool mounted() const override { return mounted_; }
  void hapticTick() override;
  boost::asio::awaitable<std::optional<bool>> askNetworkChoice() override;
  boost::asio::awaitable<std::optional<bool>> confirmTorOff() override;
  boost::asio::awaitable<std::optional<bool>> confirmOfflineMode(bool wanted) override;
  void showErrorNotice(std::string text) override;

  // The user's answer to `promptId`; an answer to a question no longer asked is ignored.
  void answer(int promptId, std::optional<bool> value);
  // The window is going: the open question is dismissed and choices go straight to the store.
  void unmount();

 private:
  struct Question;
  boost::asio::awaitable<std::optional<bool>> ask(const char* kind, bool wanted);

  NetworkStatus& target_;
  boost::asio::any_io_executor loop_;
  bool mounted_ = true;
  int lastId_ = 0;
  std::shared_ptr<Question> open_;
};

}  // namespace qm::ui
