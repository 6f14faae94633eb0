/*
 * Bridges the pairing holder and PairingState. A snapshot is posted at creation and after each
 * holder notification, and each confirmation becomes a separate UI event. UI actions are posted
 * through onLoop, which drops them once the adapter is gone. Actions that await run in tasks_,
 * which the destructor cancels. The host and join coroutines report their outcome to the UI when
 * they finish.
 */
#include "bridge/adapters/PairingAdapter.h"

#include "bridge/QtText.h"
#include "util/Log.h"

namespace qm::ui {
namespace asio = boost::asio;

namespace {

// Keeps absence distinct from an empty string through the conversion.
std::optional<QString> optionalText(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return qtText(*text);
}

}  // namespace

std::shared_ptr<PairingAdapter> PairingAdapter::create(std::shared_ptr<PairingProvider> pairing,
                                                       std::shared_ptr<RoomProvider> rooms, PairingState& target,
                                                       asio::any_io_executor loop) {
  // The constructor is private, hence the explicit new. The first snapshot is posted once the
  // object exists, ahead of any notification.
  std::shared_ptr<PairingAdapter> adapter(new PairingAdapter(std::move(pairing), std::move(rooms), target, std::move(loop)));
  adapter->post_.post(snapshotOf(*adapter->pairing_));
  return adapter;
}

PairingAdapter::PairingAdapter(std::shared_ptr<PairingProvider> pairing, std::shared_ptr<RoomProvider> rooms,
                               PairingState& target, asio::any_io_executor loop)
    : pairing_(std::move(pairing)),
      rooms_(std::move(rooms)),
      target_(target),
      loop_(loop),
      post_(target, [&target](const PairingSnapshot& snapshot) { target.apply(snapshot); }),
      tasks_(loop),
      pairingListener_(*pairing_, [this] { post_.post(snapshotOf(*pairing_)); }),
      confirmations_(pairing_->confirmations().subscribe([&target](const std::monostate&) {
        // The confirmation carries no data. Each one becomes a reportConfirmation call on the UI
        // thread.
        postToUi(target, [&target] { target.reportConfirmation(); });
      })) {}

// Cancels host, join, confirm and abort tasks still in flight. Actions posted afterwards find the
// adapter gone and do nothing.
PairingAdapter::~PairingAdapter() { tasks_.cancelAll(); }

PairingSnapshot PairingAdapter::snapshotOf(const PairingProvider& pairing) {
  PairingSnapshot snapshot;
  // Without a code, the snapshot carries an empty string and 0 seconds, so no stale countdown
  // reaches the UI. The SAS follows the same rule.
  snapshot.joinCode = qtText(pairing.joinCode().value_or(std::string()));
  snapshot.codeSecondsLeft = pairing.joinCode() ? pairing.codeSecondsLeft() : 0;
  snapshot.sas = qtText(pairing.sas().value_or(std::string()));
  snapshot.sasSecondsLeft = pairing.sas() ? pairing.sasSecondsLeft() : 0;
  snapshot.generatingInvite = pairing.generatingInvite();
  snapshot.processingRequest = pairing.processingRequest();
  snapshot.isHost = pairing.isHost();
  snapshot.isGuest = pairing.isGuest();
  snapshot.hasGuestCode = pairing.hasGuestCode();
  snapshot.pairingSucceeded = pairing.pairingSucceeded();
  snapshot.peerAborted = pairing.peerAborted();
  snapshot.deviceBlocked = pairing.deviceBlocked();
  snapshot.networkBlocked = pairing.networkBlocked();
  snapshot.invalidCode = pairing.invalidCode();
  snapshot.roomFull = pairing.roomFull();
  snapshot.errorMessage = optionalText(pairing.errorMessage());
  snapshot.limitMessage = optionalText(pairing.limitMessage());
  return snapshot;
}

void PairingAdapter::startHosting(const QString& roomId) {
  onLoop([id = coreText(roomId)](PairingAdapter& self) {
    // A previous peer abort is cleared before the new hosting attempt starts.
    self.pairing_->clearPeerAborted();
    // The chat screen hosts the room it shows, which is the registry's active room.
    const std::optional<Room>& active = self.rooms_->activeRoom();
    // Uses the active room when its id matches, otherwise looks the id up. If neither lookup finds
    // it, room stays empty and host reports failure without contacting the holder.
    std::optional<Room> room = active && active->id == id ? active : self.rooms_->findRoom(id);
    self.tasks_.spawn(self.host(std::move(room)), "PairingProvider: host");
  });
}

asio::awaitable<void> PairingAdapter::host(std::optional<Room> room) {
  // Copies are taken before the first await, so after suspending the coroutine reads no member of
  // the adapter.
  auto pairing = pairing_;
  PairingState* target = &target_;
  std::optional<std::string> code;
  if (room) code = co_await pairing->startHosting(std::move(*room));
  // The UI learns only whether a code came back, not the code itself.
  postToUi(*target, [target, returned = code.has_value()] { target->reportHostingStarted(returned); });
}

void PairingAdapter::joinWithCode(const QString& code) {
  onLoop([code = coreText(code)](PairingAdapter& self) { self.tasks_.spawn(self.join(code), "PairingProvider: join"); });
}

asio::awaitable<void> PairingAdapter::join(std::string code) {
  auto pairing = pairing_;
  PairingState* target = &target_;
  // The typed code moves into the holder and is not kept here.
  const bool joined = co_await pairing->joinWithCode(std::move(code));
  postToUi(*target, [target, joined] { target->reportJoined(joined); });
}

void PairingAdapter::prepareKeyPair() {
  // This runs synchronously on the loop with no task, like reset and clearPeerAborted.
  onLoop([](PairingAdapter& self) { self.pairing_->prepareKeyPair(); });
}

void PairingAdapter::confirmSas() {
  // Spawned in tasks_, so destroying the adapter cancels a confirmation in progress; abort is
  // handled the same way.
  onLoop([](PairingAdapter& self) { self.tasks_.spawn(self.pairing_->confirmSas(), "PairingProvider: confirm SAS"); });
}

void PairingAdapter::abortPairing() {
  onLoop([](PairingAdapter& self) { self.tasks_.spawn(self.pairing_->abortPairing(), "PairingProvider: abort"); });
}

void PairingAdapter::resetPairing() {
  onLoop([](PairingAdapter& self) { self.pairing_->resetPairing(); });
}

void PairingAdapter::clearPeerAborted() {
  onLoop([](PairingAdapter& self) { self.pairing_->clearPeerAborted(); });
}

}  // namespace qm::ui
