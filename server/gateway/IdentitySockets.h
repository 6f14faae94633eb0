// Which realtime sockets hold channels for each identity (a signed-in user, or a room's device
// joined with the API key alone), so that one identity holds at most a set number of sockets.
// Lives on the gateway loop; a socket releases what it holds before it ends.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>

namespace qm::gateway {

class IdentitySockets {
 public:
  explicit IdentitySockets(std::size_t limit) : limit_(limit) {}

  // Records that `socket` holds channels for `identity`; false, and nothing recorded, when the
  // identity already holds the limit of other sockets.
  bool hold(const std::string& identity, const void* socket);
  void release(const std::string& identity, const void* socket);
  void releaseAll(const void* socket);

  std::size_t socketsOf(const std::string& identity) const;

 private:
  std::size_t limit_;
  std::map<std::string, std::set<const void*>> byIdentity_;
  std::map<const void*, std::set<std::string>> bySocket_;
};

}  // namespace qm::gateway
