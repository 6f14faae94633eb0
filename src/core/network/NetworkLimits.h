// Upper bounds on everything the network stack reads from a peer, checked before the bytes are
// kept, so that a hostile relay, proxy or echo service cannot exhaust memory. Any thread.
#pragma once

#include <cstddef>

namespace qm::limits {

// Response status line and headers: relay and echo replies carry a few hundred bytes; 16 KiB
// leaves room for what proxies and load balancers add.
inline constexpr std::size_t kMaxResponseHeaderBytes = 16 * 1024;

// Default cap on an HTTP response body: a page of 50 pulled envelopes stays far below it;
// callers expecting less (address echoes) pass a smaller cap per request.
inline constexpr std::size_t kDefaultMaxResponseBodyBytes = 8 * 1024 * 1024;

// One WebSocket message: a realtime frame carries one row notification or one broadcast.
inline constexpr std::size_t kMaxWebSocketMessageBytes = 1024 * 1024;

// An address-echo answer: one address, or a small JSON object holding it.
inline constexpr std::size_t kMaxAddressEchoBytes = 1024;

// Idle kept-alive connections per (scheme, host, port, mode): the relay client runs one read
// and one write lane, so a handful covers every concurrent request it makes.
inline constexpr std::size_t kMaxIdleConnectionsPerKey = 4;

}  // namespace qm::limits
