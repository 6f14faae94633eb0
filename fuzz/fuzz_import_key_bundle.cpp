// importKeyBundle over arbitrary bundle texts, sealed as a real host would seal them so that
// the parsing behind the tag is reached. Either the import fails and nothing was written, or
// every written key is "master_secret_" + a lower-case version-4 UUID holding 32 bytes, and the
// active reference is one of them.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "crypto/CryptoService.h"
#include "crypto/KeyBundle.h"
#include "crypto/TextSeal.h"
#include "util/Base64.h"

namespace {

namespace asio = boost::asio;

// The secure store as a map; every operation finishes at once.
class MemoryStore final : public qm::SecureStore {
 public:
  asio::awaitable<std::optional<std::string>> read(std::string key) override {
    const auto it = values.find(key);
    co_return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  asio::awaitable<void> write(std::string key, std::string value) override {
    values[key] = value;
    co_return;
  }
  asio::awaitable<void> remove(std::string key) override {
    values.erase(key);
    co_return;
  }
  asio::awaitable<void> removeAll() override {
    values.clear();
    co_return;
  }
  std::string location() const override { return "memory"; }

  std::map<std::string, std::string> values;
};

const qm::SecretBytes kShared(qm::Bytes(32, 0x33));

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qm::WorkerPool workers(1);
  static asio::io_context loop;
  auto store = std::make_shared<MemoryStore>();
  qm::CryptoService crypto(workers, qm::SettingsStore(store, qm::Timings{}));

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  qm::SealedText bundle = qm::crypto::sealText(text, kShared);

  enum class Outcome { Pending, Imported, Rejected } outcome = Outcome::Pending;
  qm::ImportedKeyBundle imported;
  asio::co_spawn(loop, crypto.importKeyBundle(bundle, kShared, "room"),
                 [&](std::exception_ptr error, qm::ImportedKeyBundle result) {
                   if (!error) {
                     imported = std::move(result);
                     outcome = Outcome::Imported;
                     return;
                   }
                   try {
                     std::rethrow_exception(error);
                   } catch (const qm::crypto::KeyBundleError&) {
                     outcome = Outcome::Rejected;
                   } catch (...) {
                     std::abort();  // anything but a clear bundle error is a fault
                   }
                 });
  loop.restart();
  loop.run();

  if (outcome == Outcome::Pending) std::abort();
  if (outcome == Outcome::Rejected) {
    if (!store->values.empty()) std::abort();
    return 0;
  }
  if (store->values.empty() || !store->values.contains(imported.activeKeyRef)) std::abort();
  for (const auto& [key, value] : store->values) {
    const auto secret = qm::base64Decode(value);
    if (!qm::crypto::isMasterSecretRef(key) || !secret || secret->size() != 32) std::abort();
  }
  if (imported.rows.empty() || imported.relaySecret.size() != 44) std::abort();
  return 0;
}
