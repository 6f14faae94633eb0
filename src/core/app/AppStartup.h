// The start-up sequence shared by every front end (desktop app, CLI): the decisions taken before
// the first screen, then the service container. On the core loop.
#pragma once

#include <exception>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "app/AppEnvironment.h"
#include "app/AppServices.h"
#include "app/StartupNetwork.h"

namespace qm {

struct StartedApp {
  std::shared_ptr<AppServices> services;
  StartupNetwork network;
  // Every socket of the process comes from this gate; the Tor service updates `tor`.
  std::shared_ptr<NetworkGate> gate;
  std::shared_ptr<TorStatus> tor;
  std::shared_ptr<TorService> torService;
  // "qm_passlock_enabled": the application starts locked when set.
  bool passlockEnabled = false;
};

// Installs a direct gate before anything can connect (offline mode and a missing network choice
// are enforced by the gate itself; Tor replaces the gate once it has bootstrapped), and starts
// the Tor service in the background when Tor was chosen.
// Throws when a step before the container fails (for example an unreadable secure store); the
// front end then shows only the fatal error. The container's own initialisation continues in
// the background: watch services->initialized().
boost::asio::awaitable<StartedApp> startApplication(AppEnvironment environment);

// Logs "Main: CRASH DURING STARTUP: <error>" and returns the text of the fatal error page.
std::string reportStartupCrash(const std::exception& error);

}  // namespace qm
