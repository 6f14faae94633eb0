// Our crypto operations against the raw OpenSSL primitives they are built on, in one run:
//  - sealText + openText of a 100-character message vs a bare AES-256-GCM encrypt + decrypt of
//    the same 256-byte block (target: within 2x, i.e. the framing costs less than the cipher);
//  - verifyEnvelopes of a 50-envelope pull page vs 50 bare HMAC-SHA-256 over the same
//    canonical texts;
//  - codeProof and computeSas vs OpenSSL's PBKDF2 with the same parameters (target: 1.1x).
// The worker-hop variants show what a caller on the core loop pays on top.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include "RatioReport.h"
#include "crypto/CryptoService.h"
#include "crypto/Derivations.h"
#include "crypto/EnvelopeSignature.h"
#include "crypto/Labels.h"
#include "crypto/TextSeal.h"
#include "settings/SecureStore.h"
#include "util/Base64.h"
#include "util/CanonicalJson.h"
#include "util/Random.h"
#include "util/Uuid.h"

namespace {

namespace asio = boost::asio;
using nlohmann::json;

// Built once at static initialisation, so every benchmark uses the same 32-byte AES-256 key in
// each run. A new random key is drawn per process.
const qm::Bytes kKey = qm::randomBytes(32);
const std::string kMessage(100, 'm');
// The same code text is the password for codeProof and for its raw PBKDF2 baseline.
const std::string kCode = "ABCD2345EFGH";
// The HMAC key text: the base64 form of 32 random bytes. It signs the page and is the only secret
// used to verify it.
const std::string kSecret = qm::base64Encode(qm::randomBytes(32));

// ---- Sealed texts ----

void BM_SealOpenText(benchmark::State& state) {
  // Each iteration both seals and opens. The opened result goes to DoNotOptimize so the open
  // cannot be dropped.
  for (auto _ : state) {
    const qm::SealedText sealed = qm::crypto::sealText(kMessage, kKey);
    benchmark::DoNotOptimize(qm::crypto::openText(sealed, kKey));
  }
}
BENCHMARK(BM_SealOpenText);

void BM_RawGcmBlock(benchmark::State& state) {
  // The cipher is fetched once, outside the timed loop. Fetch cost is therefore not part of the
  // baseline.
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  const qm::Bytes nonce = qm::randomBytes(12);
  // A zeroed 256-byte block with the 100-character message copied in after its first four bytes.
  // 256 is the block size the ratio label names.
  qm::Bytes block(256, 0);
  std::copy(kMessage.begin(), kMessage.end(), block.begin() + 4);
  // Holds the 256 ciphertext bytes followed by the 16-byte tag at offset 256.
  qm::Bytes sealed(256 + 16);
  qm::Bytes opened(256);
  for (auto _ : state) {
    int len = 0;
    // A new context is made and freed for each direction in every iteration. The baseline
    // therefore pays the same per-call setup a real seal or open would.
    EVP_CIPHER_CTX* enc = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex2(enc, cipher, kKey.data(), nonce.data(), nullptr);
    EVP_EncryptUpdate(enc, sealed.data(), &len, block.data(), 256);
    // In GCM the ciphertext is as long as the plaintext, so Final adds no bytes here. It completes
    // the tag computation.
    EVP_EncryptFinal_ex(enc, sealed.data() + len, &len);
    // The tag can be read only after Final. It is stored right after the ciphertext.
    EVP_CIPHER_CTX_ctrl(enc, EVP_CTRL_GCM_GET_TAG, 16, sealed.data() + 256);
    EVP_CIPHER_CTX_free(enc);

    EVP_CIPHER_CTX* dec = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex2(dec, cipher, kKey.data(), nonce.data(), nullptr);
    EVP_DecryptUpdate(dec, opened.data(), &len, sealed.data(), 256);
    // The expected tag must be set before DecryptFinal, which checks it. The result of that check
    // (1 on match) is what is kept from being optimised away.
    EVP_CIPHER_CTX_ctrl(dec, EVP_CTRL_GCM_SET_TAG, 16, sealed.data() + 256);
    benchmark::DoNotOptimize(EVP_DecryptFinal_ex(dec, opened.data() + len, &len));
    EVP_CIPHER_CTX_free(dec);
  }
  EVP_CIPHER_free(cipher);
}
BENCHMARK(BM_RawGcmBlock);

// ---- Envelope batches ----

std::vector<json> pullPage() {
  // Builds 50 signed envelopes, each with a sealed body and fresh UUIDs. The sequence number is
  // 0..49 and server_seq is 1000..1049.
  std::vector<json> page;
  for (int i = 0; i < 50; ++i) {
    const qm::SealedText body = qm::crypto::sealText("message " + std::to_string(i), kKey);
    json envelope = {{"type", "event"},
                     {"id", qm::newUuidV4()},
                     {"_origin_id", qm::newUuidV4()},
                     {"event",
                      {{"id", qm::newUuidV4()},
                       {"room_id", qm::newUuidV4()},
                       {"ciphertext", body.ciphertext},
                       {"nonce", body.nonce},
                       {"created_at", "2026-01-31T09:05:07.004012Z"},
                       {"device_id", std::string(64, 'd')},
                       {"sequence_number", i},
                       {"room_key_ref", "master_secret_" + qm::newUuidV4()}}}};
    // Signed before the four fields below are added, so those fields are not part of the signed
    // content but do travel with each envelope.
    envelope["sig"] = qm::crypto::signEnvelope(envelope, kSecret);
    envelope["_sender_id"] = std::string(64, 's');
    envelope["_server_at"] = "2026-01-31T09:05:08.000Z";
    envelope["_msg_id"] = i;
    envelope["server_seq"] = 1000 + i;
    page.push_back(std::move(envelope));
  }
  return page;
}

// Built once, so both verify benchmarks and the raw HMAC baseline work on the very same 50
// envelopes.
const std::vector<json> kPage = pullPage();

void BM_VerifyEnvelopes50(benchmark::State& state) {
  const std::vector<std::string> secrets = {kSecret};
  for (auto _ : state) benchmark::DoNotOptimize(qm::crypto::verifyEnvelopes(kPage, secrets));
}
BENCHMARK(BM_VerifyEnvelopes50)->Unit(benchmark::kMicrosecond);

void BM_RawHmac50(benchmark::State& state) {
  // Stripping and canonicalising happen before the timed loop, so the baseline times only the 50
  // HMAC computations.
  std::vector<std::string> texts;
  for (const auto& envelope : kPage) texts.push_back(qm::canonicalJson(qm::crypto::stripEnvelope(envelope)));
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  // A mutable char array because OSSL_PARAM_construct_utf8_string takes a non-const pointer. A
  // length of 0 lets OpenSSL take the string's length itself.
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
  unsigned char out[32];
  for (auto _ : state) {
    for (const auto& text : texts) {
      std::size_t size = 0;
      // A new MAC context is made for each text, so per-message setup counts in the baseline as it
      // would per envelope.
      EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
      EVP_MAC_init(ctx, reinterpret_cast<const unsigned char*>(kSecret.data()), kSecret.size(), params);
      EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(text.data()), text.size());
      EVP_MAC_final(ctx, out, &size, sizeof out);
      EVP_MAC_CTX_free(ctx);
      benchmark::DoNotOptimize(out);
    }
  }
  EVP_MAC_free(mac);
}
BENCHMARK(BM_RawHmac50)->Unit(benchmark::kMicrosecond);

// ---- PBKDF2 ----

void BM_CodeProof(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(qm::crypto::codeProof(kCode));
}
BENCHMARK(BM_CodeProof)->Unit(benchmark::kMillisecond);

// OpenSSL's own PBKDF2 entry point with the parameters of one of our derivations.
void rawPbkdf2(benchmark::State& state, std::string_view password, std::string_view salt, unsigned iterations) {
  unsigned char out[32];
  for (auto _ : state) {
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                      reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                      static_cast<int>(iterations), EVP_sha256(), 32, out);
    benchmark::DoNotOptimize(out);
  }
}

void BM_RawPbkdf2CodeProof(benchmark::State& state) {
  // Same password, salt label and iteration constant that the code proof uses.
  rawPbkdf2(state, kCode, qm::crypto::kCodeProofLabel, qm::crypto::kJoinCodeIterations);
}
BENCHMARK(BM_RawPbkdf2CodeProof)->Unit(benchmark::kMillisecond);

void BM_ComputeSas(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(qm::crypto::computeSas(kKey));
}
BENCHMARK(BM_ComputeSas)->Unit(benchmark::kMillisecond);

void BM_RawPbkdf2Sas(benchmark::State& state) {
  // The password is the base64 text of kKey and the salt is the SAS label, with the SAS iteration
  // constant.
  rawPbkdf2(state, qm::base64Encode(kKey), qm::crypto::kSasLabel, qm::crypto::kSasIterations);
}
BENCHMARK(BM_RawPbkdf2Sas)->Unit(benchmark::kMillisecond);

// ---- Through the worker pool, awaited from a loop ----

class NoStore final : public qm::SecureStore {
 public:
  asio::awaitable<std::optional<std::string>> read(std::string) override { co_return std::nullopt; }
  asio::awaitable<void> write(std::string, std::string) override { co_return; }
  asio::awaitable<void> remove(std::string) override { co_return; }
  asio::awaitable<void> removeAll() override { co_return; }
  std::string location() const override { return "none"; }
};

// Runs a single awaitable to completion on a plain io_context and returns its value.
template <class T>
T await(asio::io_context& loop, asio::awaitable<T> op) {
  // use_future makes get() below return the coroutine's value or rethrow its exception.
  auto future = asio::co_spawn(loop, std::move(op), asio::use_future);
  // run() leaves the context stopped once its work runs out. Without restart(), the next call's
  // run() would return at once.
  loop.restart();
  loop.run();
  return future.get();
}

void BM_SealOpenTextOnWorkers(benchmark::State& state) {
  // Two workers and a local io_context standing in for the core loop. Each iteration awaits two
  // worker calls, seal then open.
  qm::WorkerPool workers(2);
  asio::io_context loop;
  qm::CryptoService crypto(workers, qm::SettingsStore(std::make_shared<NoStore>(), qm::Timings{}));
  for (auto _ : state) {
    const qm::SealedText sealed = await(loop, crypto.sealText(kMessage, qm::SecretBytes(kKey)));
    benchmark::DoNotOptimize(await(loop, crypto.openText(sealed.ciphertext, sealed.nonce, qm::SecretBytes(kKey))));
  }
}
BENCHMARK(BM_SealOpenTextOnWorkers);

void BM_VerifyEnvelopes50OnWorkers(benchmark::State& state) {
  qm::WorkerPool workers(2);
  asio::io_context loop;
  qm::CryptoService crypto(workers, qm::SettingsStore(std::make_shared<NoStore>(), qm::Timings{}));
  // All 50 envelopes go to the workers in one call, so the hop is paid once per page.
  for (auto _ : state) benchmark::DoNotOptimize(await(loop, crypto.verifyEnvelopes(kPage, {kSecret})));
}
BENCHMARK(BM_VerifyEnvelopes50OnWorkers)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The third field of each row is the target ratio, with 0 meaning none. The trailing true
  // selects wall time, since the worker variants do their work off the benchmark thread. Every row
  // compares against a raw baseline measured in this same run.
  return qm::bench::runWithRatios(
      argc, argv,
      {
          {"sealText+openText vs raw AES-256-GCM of the 256-byte block", "BM_SealOpenText", "BM_RawGcmBlock", 2.0},
          {"sealText+openText on workers vs raw AES-256-GCM", "BM_SealOpenTextOnWorkers", "BM_RawGcmBlock", 0, true},
          {"verifyEnvelopes(50) vs 50 raw HMAC-SHA-256", "BM_VerifyEnvelopes50", "BM_RawHmac50"},
          {"verifyEnvelopes(50) on one worker call vs 50 raw HMAC-SHA-256", "BM_VerifyEnvelopes50OnWorkers",
           "BM_RawHmac50", 0, true},
          {"codeProof vs raw PBKDF2 (15000)", "BM_CodeProof", "BM_RawPbkdf2CodeProof", 1.1},
          {"computeSas vs raw PBKDF2 (50000)", "BM_ComputeSas", "BM_RawPbkdf2Sas", 1.1},
      });
}
