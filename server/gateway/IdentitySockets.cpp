/*
 * Keeps two mirrored maps, identity to sockets and socket to identities, so that hold can check
 * one identity against the limit and a closing socket can drop all its holds without scanning
 * every identity; every change updates both maps.
 */
#include "IdentitySockets.h"

namespace qm::gateway {

bool IdentitySockets::hold(const std::string& identity, const void* socket) {
  auto& sockets = byIdentity_[identity];
  // A socket the identity already holds is accepted again even at the limit. operator[] has
  // created an entry, which is erased here when the set is still empty, as with a limit of 0.
  if (!sockets.contains(socket) && sockets.size() >= limit_) {
    if (sockets.empty()) byIdentity_.erase(identity);
    return false;
  }
  sockets.insert(socket);
  bySocket_[socket].insert(identity);
  return true;
}

void IdentitySockets::release(const std::string& identity, const void* socket) {
  if (auto it = byIdentity_.find(identity); it != byIdentity_.end()) {
    it->second.erase(socket);
    if (it->second.empty()) byIdentity_.erase(it);
  }
  if (auto it = bySocket_.find(socket); it != bySocket_.end()) {
    it->second.erase(identity);
    if (it->second.empty()) bySocket_.erase(it);
  }
}

void IdentitySockets::releaseAll(const void* socket) {
  auto it = bySocket_.find(socket);
  if (it == bySocket_.end()) return;
  // The set is moved out before its entry is erased, so it is not destroyed while the loop reads
  // it.
  const std::set<std::string> identities = std::move(it->second);
  bySocket_.erase(it);
  for (const auto& identity : identities) {
    auto held = byIdentity_.find(identity);
    if (held == byIdentity_.end()) continue;
    held->second.erase(socket);
    if (held->second.empty()) byIdentity_.erase(held);
  }
}

std::size_t IdentitySockets::socketsOf(const std::string& identity) const {
  auto it = byIdentity_.find(identity);
  return it == byIdentity_.end() ? 0 : it->second.size();
}

}  // namespace qm::gateway
