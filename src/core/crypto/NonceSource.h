// Fresh AES-GCM nonces. Any thread.
//
// A nonce must never repeat under one key, but it is public: it travels beside every ciphertext.
// Drawing 12 bytes from the secure random source costs a system call or two per message (more
// than the cipher itself on a 256-byte block), so each thread draws nonces from the source in
// batches and hands them out once each. A forked child starts a new batch of its own, so a
// parent and its child never hand out the same bytes. Keys and secrets never come from here.
#pragma once

#include "util/Bytes.h"

namespace qm::crypto {

// 12 bytes from the secure random source, never handed out before in this process.
Bytes freshNonce();

}  // namespace qm::crypto
