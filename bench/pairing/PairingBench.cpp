// Pairing benchmark, run against a relay of scripts/with-relay with two installations. Reports,
// measured in one run, the time from the guest's join (the code typed, the key pair prepared)
// until both rooms are "Synced" with each other as peer, against the sum of the key derivations
// on that path done alone with the same code: the code proof, the code's lookup hash, the
// unwrapping of the relay secret, the pairing key, and the SAS on each side. Everything else on
// the path is relay round trips and vault writes.
// QM_BENCH_QUICK=1 runs one pairing (a smoke run that judges no time).
#include <cstdio>
#include <cstdlib>

#include "relay/LatencyBaseline.h"
#include "report/BenchResult.h"
#include "support/EngineDevice.h"
#include "support/PairingSide.h"
#include "util/CoreLoop.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using bench::millisSince;
using bench::sleepFor;
using bench::SteadyClock;
using test::EngineDevice;
using test::PairingSide;
using test::SharedRoom;

asio::awaitable<bool> roomSynced(EngineDevice& device, const std::string& room) {
  const std::optional<Room> record = co_await device.database->getRoom(room);
  co_return record && record->peerId && record->status == room_status::kSynced;
}

struct Round {
  bool paired = false;
  double pairingMs = 0;
  double derivationsMs = 0;
};

// One pairing of a fresh room of `host` with `guest`, the guest confirming its SAS at once.
asio::awaitable<Round> pairOnce(PairingSide& host, PairingSide& guest) {
  Round round;
  const SharedRoom shared = test::makeSharedRoom();
  const Room room = co_await host.device->install(shared, std::nullopt, "Offline");
  co_await host.device->engine->syncRoom(shared.id);
  (void)co_await host.device->connect(shared);
  host.active = room;
  const std::optional<std::string> code = co_await host.pairing->startHosting(room);
  if (!code) co_return round;

  guest.pairing->prepareKeyPair();
  const auto start = SteadyClock::now();
  guest.startJoin(*code);
  const auto limit = start + std::chrono::seconds(60);
  bool confirmed = false;
  while (SteadyClock::now() < limit) {
    if (!confirmed && guest.pairing->offerAccepted()) {
      confirmed = true;
      co_await guest.pairing->confirmSas();
    }
    const bool hostSynced = co_await roomSynced(*host.device, shared.id);
    const bool guestSynced = co_await roomSynced(*guest.device, shared.id);
    if (guest.joined == true && hostSynced && guestSynced) {
      round.paired = true;
      break;
    }
    if (guest.joined == false) break;
    co_await sleepFor(std::chrono::milliseconds(1));
  }
  round.pairingMs = millisSince(start);

  // The derivations of that path, alone, with the same code.
  CryptoService& crypto = *guest.device->transport->crypto;
  const std::string wrapped = co_await crypto.wrapRelaySecret(shared.relaySecret, *code);
  const crypto::X25519KeyPair a = crypto.generateKeyPair();
  const crypto::X25519KeyPair b = crypto.generateKeyPair();
  const auto derive = SteadyClock::now();
  (void)co_await crypto.codeProof(*code);
  (void)co_await crypto.codeLookupHash(*code);
  (void)co_await crypto.unwrapRelaySecret(wrapped, *code);
  (void)co_await crypto.derivePairingKey(*code);
  (void)co_await crypto.computeSas(crypto.computeSharedSecret(a, b.publicKey));
  (void)co_await crypto.computeSas(crypto.computeSharedSecret(b, a.publicKey));
  round.derivationsMs = millisSince(derive);
  co_return round;
}

}  // namespace
}  // namespace qm

int main() {
  using namespace qm;
  if (!std::getenv("QUILLMERE_RELAY_DB")) {
    std::fprintf(stderr, "run under scripts/with-relay\n");
    return 2;
  }
  const bool quick = std::getenv("QM_BENCH_QUICK") != nullptr;
  const int rounds = quick ? 1 : 5;

  CoreLoop loop;
  loop.start();
  auto hostDevice = loop.call([&] { return std::make_unique<EngineDevice>(loop.executor(), Timings{}); });
  auto guestDevice = loop.call([&] { return std::make_unique<EngineDevice>(loop.executor(), Timings{}); });
  loop.runSync(hostDevice->start());
  loop.runSync(guestDevice->start());
  auto host = loop.call([&] { return std::make_unique<test::PairingSide>(loop.executor(), *hostDevice, Timings{}); });
  auto guest = loop.call([&] { return std::make_unique<test::PairingSide>(loop.executor(), *guestDevice, Timings{}); });

  int status = 0;
  double pairingTotal = 0;
  double derivationTotal = 0;
  for (int i = 0; i < rounds; ++i) {
    const Round round = loop.runSync(pairOnce(*host, *guest));
    if (!round.paired) {
      std::printf("pairing %d did not complete\n", i + 1);
      status = 1;
      break;
    }
    pairingTotal += round.pairingMs;
    derivationTotal += round.derivationsMs;
    std::printf("pairing %d: join to Synced on both sides %.1f ms, its key derivations %.1f ms\n", i + 1,
                round.pairingMs, round.derivationsMs);
  }
  if (status == 0) {
    std::printf("RATIO join to Synced on both sides (ours / key derivations): %.2fx | ours %.1f ms, derivations %.1f ms "
                "(mean of %d)\n",
                derivationTotal > 0 ? pairingTotal / derivationTotal : 0, pairingTotal / rounds,
                derivationTotal / rounds, rounds);
    bench::emitResult({"pairing: join to Synced on both sides / its key derivations (mean of " + std::to_string(rounds) + ")",
                       pairingTotal / rounds, derivationTotal / rounds, "ms", bench::Target::none()});
  }

  loop.runSync(hostDevice->engine->dispose());
  loop.runSync(guestDevice->engine->dispose());
  loop.call([&] {
    host.reset();
    guest.reset();
    hostDevice.reset();
    guestDevice.reset();
  });
  loop.stop();
  return status;
}
