// Where the relay is and how this client introduces itself: the relay address, the publishable
// key and the client constant. Built into the program (CMake cache variables QM_RELAY_URL,
// QM_RELAY_KEY, QM_CLIENT_KEYCARD) and overridable at run time by QUILLMERE_RELAY_URL,
// QUILLMERE_RELAY_KEY and QUILLMERE_CLIENT_KEYCARD for self-hosting and tests. A plain value.
#pragma once

#include <string>

namespace qm {

struct RelayConfig {
  std::string url;             // e.g. http://127.0.0.1:54321 or https://<project>.example
  std::string publishableKey;  // sent as `apikey`, and as bearer token until signed in
  std::string keycard;         // the `x-quillmere-keycard` constant

  static RelayConfig fromBuildAndEnvironment();

  std::string restUrl(const std::string& path) const;  // <url>/rest/v1/<path>
  std::string authUrl(const std::string& path) const;  // <url>/auth/v1/<path>
  // ws(s)://<host>/realtime/v1/websocket?apikey=<key>&vsn=1.0.0
  std::string realtimeUrl() const;
};

}  // namespace qm
