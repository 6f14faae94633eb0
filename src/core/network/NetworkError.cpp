/*
 * Maps each network error kind to a name that matches its enumerator, for use in logs and
 * messages.
 */
#include "network/NetworkError.h"

namespace qm {

std::string_view toString(NetworkErrorKind kind) {
  switch (kind) {
    case NetworkErrorKind::refused: return "refused";
    case NetworkErrorKind::resolve: return "resolve";
    case NetworkErrorKind::connect: return "connect";
    case NetworkErrorKind::proxy: return "proxy";
    case NetworkErrorKind::tls: return "tls";
    case NetworkErrorKind::timeout: return "timeout";
    case NetworkErrorKind::closed: return "closed";
    case NetworkErrorKind::malformed: return "malformed";
    case NetworkErrorKind::tooLarge: return "tooLarge";
    case NetworkErrorKind::rejected: return "rejected";
  }
  // Reached only for a value outside the ten enumerators, such as an integer cast to the enum.
  return "unknown";
}

}  // namespace qm
