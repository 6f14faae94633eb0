// Errors of the vault and the fixed messages callers match on. Any thread.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace qm {

inline constexpr std::string_view kVaultPurgingMessage = "Database is currently being purged.";
inline constexpr std::string_view kSecureStorageInaccessibleMessage =
    "CRITICAL: Secure Storage inaccessible. Database cannot be opened.";
// The key decrypts the vault under none of the cipher configurations we accept.
inline constexpr std::string_view kKeyMismatchMessage = "SQLCIPHER_KEY_MISMATCH";

// Every failure of a vault operation: opening, a statement, a row that cannot be read.
class VaultError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The key decrypts the file under none of the accepted cipher configurations; its message is
// kKeyMismatchMessage. Opening sets such a vault aside and starts a new one.
class VaultKeyMismatch : public VaultError {
 public:
  VaultKeyMismatch() : VaultError(std::string(kKeyMismatchMessage)) {}
};

}  // namespace qm
