// The embedded Tor client as the Tor service drives it: switched on and off, waited on until it
// has bootstrapped, put to sleep and woken for a fresh circuit, and read for its flags and SOCKS
// port. Implementations: the native library binding, the Tor program run as a child process,
// and test fakes. Notifies its listeners whenever a flag or the bootstrap progress changes.
// Lives on the core loop; every method must be called there.
#pragma once

#include <optional>
#include <stdexcept>

#include <boost/asio/awaitable.hpp>

#include "util/Observable.h"

namespace qm {

// The client cannot be loaded at all (no library, a function missing): the service carries on
// with the fallback port, where a Tor of the system may listen.
class TorClientUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TorClient : public Observable {
 public:
  // Marks the client enabled (the process-wide instance exists from here on).
  virtual void initialize() = 0;
  // Marks it enabled and, unless it is already running in this process, starts it and publishes
  // its SOCKS port. Errors of that start come out of this call: TorClientUnavailable when the
  // client cannot be loaded at all ("Failed to load dynamic library ..."), std::runtime_error
  // with the client's own text otherwise.
  virtual boost::asio::awaitable<void> enable() = 0;
  // Completes once the client has bootstrapped or is no longer enabled; it has no time limit of
  // its own. Throws std::runtime_error when the client failed on its way (its text), so that a
  // failure is never taken for readiness.
  virtual boost::asio::awaitable<void> isReady() = 0;
  // Clears `enabled`. What becomes of a running client is the implementation's (the library
  // keeps running for a later enable; the child process is ended).
  virtual void disable() = 0;
  // Puts the client to sleep (true) or wakes it (false). Throws std::runtime_error unless the
  // client has started and bootstrapped.
  virtual boost::asio::awaitable<void> setDormant(bool soft) = 0;
  // Asks for new circuits for new connections, where the client has such a request (the child
  // process: NEWNYM). The library has none: sleeping and waking it is its way. Throws like
  // setDormant.
  virtual boost::asio::awaitable<void> requestNewCircuits() { co_return; }

  virtual bool started() const = 0;
  virtual bool enabled() const = 0;
  virtual bool bootstrapped() const = 0;
  // The SOCKS port the client listens on; 0 before it has one.
  virtual int port() const = 0;
  // The client's own bootstrap percentage (0 to 100) while it reports one; clients that report
  // nothing but ready or not give nullopt.
  virtual std::optional<int> bootstrapProgress() const { return std::nullopt; }
};

}  // namespace qm
