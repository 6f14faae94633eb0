// Reads the independent known-answer vectors under tests/fixtures/crypto (made by the Python
// and Node scripts there) and small conversions the crypto tests share.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "util/Bytes.h"
#include "util/Hex.h"

namespace qm::test {

inline nlohmann::json loadCryptoFixture(const std::string& name) {
  const std::string path = std::string(QM_CRYPTO_FIXTURES_DIR) + "/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + path);
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str());
}

inline Bytes hexBytes(std::string_view hex) {
  auto bytes = fromHex(hex);
  if (!bytes) throw std::invalid_argument("bad hex in test data: " + std::string(hex));
  return *bytes;
}

inline Bytes hexBytes(const char* hex) { return hexBytes(std::string_view(hex)); }
inline Bytes hexBytes(const std::string& hex) { return hexBytes(std::string_view(hex)); }
inline Bytes hexBytes(const nlohmann::json& value) { return hexBytes(value.get<std::string>()); }

// A test that reads both vector files: hash_vectors.json (Python) and cipher_vectors.json (Node).
class IndependentVectorsTest : public ::testing::Test {
 protected:
  nlohmann::json hashVectors_ = loadCryptoFixture("hash_vectors.json");
  nlohmann::json cipherVectors_ = loadCryptoFixture("cipher_vectors.json");
};

}  // namespace qm::test
