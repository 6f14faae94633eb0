// A buffer for key material that wipes itself when destroyed and never prints. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>

#include "util/Bytes.h"

namespace qm {

// Overwrites memory in a way the optimiser cannot remove.
void secureWipe(void* data, std::size_t size);

// Owns one Bytes buffer and wipes its contents on destruction and before each assignment replaces
// them.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t size) : bytes_(size) {}
  explicit SecretBytes(Bytes bytes) : bytes_(std::move(bytes)) {}
  SecretBytes(ByteView bytes) : bytes_(bytes.begin(), bytes.end()) {}
  SecretBytes(const SecretBytes&) = default;
  // Clearing the source leaves it empty, so its own wipe() does nothing and the bytes now live
  // only here.
  SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
  SecretBytes& operator=(const SecretBytes& other) {
    if (this != &other) {
      // The old contents are wiped first, because the assignment may free or reuse that memory.
      wipe();
      bytes_ = other.bytes_;
    }
    return *this;
  }
  SecretBytes& operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
      wipe();
      bytes_ = std::move(other.bytes_);
      other.bytes_.clear();
    }
    return *this;
  }
  ~SecretBytes() { wipe(); }

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  ByteView view() const { return bytes_; }
  operator ByteView() const { return bytes_; }

  friend bool operator==(const SecretBytes&, const SecretBytes&) = delete;
  // Streaming writes only a fixed marker, never the bytes.
  friend std::ostream& operator<<(std::ostream& out, const SecretBytes&) { return out << "<secret>"; }

 private:
  void wipe() {
    // An empty buffer has nothing to overwrite, so secureWipe is skipped.
    if (!bytes_.empty()) secureWipe(bytes_.data(), bytes_.size());
  }
  Bytes bytes_;
};

}  // namespace qm
