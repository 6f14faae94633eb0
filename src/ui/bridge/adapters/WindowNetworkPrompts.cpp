/*
 * Turns each network question into a posted prompt and a suspended coroutine. ask() gives the
 * question the next id, posts it to NetworkStatus and waits on the question's timer until
 * resolve() cancels it. answer(), a newer ask() and unmount() are the ways a question is resolved.
 * open_ holds the question being asked now.
 */
#include "bridge/adapters/WindowNetworkPrompts.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "bridge/QtText.h"
#include "bridge/adapters/SnapshotPost.h"
#include "protection/Haptics.h"

namespace qm::ui {
namespace asio = boost::asio;

struct WindowNetworkPrompts::Question {
  // The timer is set to the farthest time point, so it ends only when cancelled.
  explicit Question(asio::any_io_executor executor, int questionId)
      : id(questionId), wake(std::move(executor), std::chrono::steady_clock::time_point::max()) {}
  int id;
  bool answered = false;
  std::optional<bool> value;
  // Never re-armed: cancelling it wakes the one waiter.
  asio::steady_timer wake;

  // The first call wins and later ones are ignored. Example: unmount() after an answer of true
  // keeps true.
  void resolve(std::optional<bool> answer) {
    if (answered) return;
    answered = true;
    value = answer;
    wake.cancel();
  }
};

WindowNetworkPrompts::WindowNetworkPrompts(NetworkStatus& target, asio::any_io_executor loop)
    : target_(target), loop_(std::move(loop)) {}

WindowNetworkPrompts::~WindowNetworkPrompts() { unmount(); }

void WindowNetworkPrompts::hapticTick() { qm::hapticTick(); }

asio::awaitable<std::optional<bool>> WindowNetworkPrompts::askNetworkChoice() {
  return ask(NetworkStatus::kAskNetworkChoice, true);
}

asio::awaitable<std::optional<bool>> WindowNetworkPrompts::confirmTorOff() {
  return ask(NetworkStatus::kConfirmTorOff, false);
}

asio::awaitable<std::optional<bool>> WindowNetworkPrompts::confirmOfflineMode(bool wanted) {
  return ask(NetworkStatus::kConfirmOfflineMode, wanted);
}

asio::awaitable<std::optional<bool>> WindowNetworkPrompts::ask(const char* kind, bool wanted) {
  // An unmounted window answers with no value at once, without posting anything.
  if (!mounted_) co_return std::nullopt;
  // A question still open is dismissed with no value, and the new one gets lastId_ + 1, for
  // example 3 after 2.
  if (open_) open_->resolve(std::nullopt);
  auto question = std::make_shared<Question>(loop_, ++lastId_);
  open_ = question;
  const QString kindText = QString::fromLatin1(kind);
  NetworkStatus* target = &target_;
  postToUi(target_, [target, id = question->id, kindText, wanted] { target->reportPrompt(id, kindText, wanted); });
  while (!question->answered) co_await question->wake.async_wait(asio::as_tuple(asio::use_awaitable));
  // open_ is cleared only if it is still this question; a newer one may already hold it.
  if (open_ == question) open_.reset();
  co_return question->value;
}

void WindowNetworkPrompts::showErrorNotice(std::string text) {
  NetworkStatus* target = &target_;
  postToUi(target_, [target, text = qtText(text)] { target->reportErrorNotice(text); });
}

void WindowNetworkPrompts::answer(int promptId, std::optional<bool> value) {
  // An answer to a stale id is dropped, for example answering 2 while 3 is open.
  if (open_ && open_->id == promptId) open_->resolve(value);
}

void WindowNetworkPrompts::unmount() {
  // mounted_ is cleared first, so any later ask returns no value without posting.
  mounted_ = false;
  if (open_) open_->resolve(std::nullopt);
  open_.reset();
}

}  // namespace qm::ui
