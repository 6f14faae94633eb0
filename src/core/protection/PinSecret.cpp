/*
 * Hashes and matches PINs in the '$'-joined stored form. hashPin derives 32 bytes with
 * PBKDF2-SHA256 over a fresh 16-byte salt and writes version, algorithm, count, salt and hash.
 * matchPin first accepts six plain digits as the legacy form. Otherwise it splits and parses the
 * text, refuses any field out of bounds, and recomputes the hash with the stored salt and count.
 */
#include "protection/PinSecret.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include "crypto/Primitives.h"
#include "util/Base64.h"
#include "util/Random.h"

namespace qm {
namespace {

constexpr std::string_view kVersion = "v1";
constexpr std::string_view kAlgorithm = "pbkdf2-sha256";
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
// Stored forms outside these bounds are refused rather than computed: a huge count would hang
// every PIN check, a tiny one would make the hash worthless.
constexpr unsigned kMinIterations = 1'000;
constexpr unsigned kMaxIterations = 10'000'000;
constexpr std::size_t kMinSaltBytes = 8;
constexpr std::size_t kMaxSaltBytes = 64;
constexpr std::size_t kPinLength = 6;

struct StoredHash {
  unsigned iterations = 0;
  Bytes salt;
  Bytes hash;
};

// Splits on every '$' and keeps empty fields; e.g. "a$$b" gives "a", "" and "b", and text with no
// '$' gives one field.
std::vector<std::string_view> splitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  for (;;) {
    const auto at = text.find('$');
    fields.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return fields;
    text.remove_prefix(at + 1);
  }
}

std::optional<StoredHash> parseStored(std::string_view stored) {
  const auto fields = splitFields(stored);
  // Exactly five fields are accepted: one '$' too many or too few makes the value unknown.
  if (fields.size() != 5 || fields[0] != kVersion || fields[1] != kAlgorithm) return std::nullopt;
  StoredHash parsed;
  const auto count = fields[2];
  const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), parsed.iterations);
  // from_chars must consume the whole count, so "600000x" or an empty count is refused; a count
  // too large for unsigned also fails here.
  if (error != std::errc() || end != count.data() + count.size()) return std::nullopt;
  if (parsed.iterations < kMinIterations || parsed.iterations > kMaxIterations) return std::nullopt;
  auto salt = base64Decode(fields[3]);
  auto hash = base64Decode(fields[4]);
  if (!salt || !hash) return std::nullopt;
  if (salt->size() < kMinSaltBytes || salt->size() > kMaxSaltBytes || hash->size() != kHashBytes) return std::nullopt;
  parsed.salt = std::move(*salt);
  parsed.hash = std::move(*hash);
  return parsed;
}

}  // namespace

bool isSixDigitPin(std::string_view pin) {
  return pin.size() == kPinLength && std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string hashPin(std::string_view pin, unsigned iterations) {
  const Bytes salt = randomBytes(kSaltBytes);
  const SecretBytes hash = crypto::pbkdf2Sha256(asBytes(pin), salt, iterations, kHashBytes);
  std::string stored(kVersion);
  stored.append("$").append(kAlgorithm).append("$").append(std::to_string(iterations));
  stored.append("$").append(base64Encode(salt)).append("$").append(base64Encode(hash.view()));
  return stored;
}

PinMatch matchPin(std::string_view pin, std::string_view stored) {
  // This check comes before parsing: six digits can only be the legacy plain form, since the
  // hashed form always contains '$'.
  if (isSixDigitPin(stored)) {
    return crypto::constantTimeEquals(pin, stored) ? PinMatch::legacy : PinMatch::none;
  }
  const auto parsed = parseStored(stored);
  if (!parsed) return PinMatch::none;
  const SecretBytes derived = crypto::pbkdf2Sha256(asBytes(pin), parsed->salt, parsed->iterations, kHashBytes);
  return crypto::constantTimeEquals(derived.view(), parsed->hash) ? PinMatch::hashed : PinMatch::none;
}

}  // namespace qm
