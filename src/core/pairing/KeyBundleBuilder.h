// The host's side of the key bundle: every master secret a room has had, read from the secure
// store and sealed under the pairing's shared secret for the guest. Runs on the core loop; the
// sealing runs on a worker.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "crypto/CryptoService.h"
#include "util/SecretBytes.h"
#include "vault/DatabaseService.h"
#include "vault/Room.h"

namespace qm {

// The room's `room_keys` rows in order, each with its secret; the room's current reference is
// added as the active key when no row names it. A secret that cannot be read is left out (and
// logged by its reference only).
boost::asio::awaitable<SealedText> buildKeyBundle(DatabaseService& database, CryptoService& crypto, Room room,
                                                  SecretBytes sharedSecret);

}  // namespace qm
