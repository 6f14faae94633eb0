// quillmere-relay: serves the relay's client-facing protocol over a local PostgreSQL.
//   quillmere-relay [--config FILE] [--port-file FILE]
// Settings come from FILE (KEY=VALUE lines) and QUILLMERE_RELAY_* environment variables; see
// server/README.md. --port-file receives the bound port once the gateway accepts connections.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "Gateway.h"
#include "util/Log.h"

int main(int argc, char** argv) {
  using namespace qm::gateway;
  std::string configPath;
  std::string portFile;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--config" && i + 1 < argc) {
      configPath = argv[++i];
    } else if (arg == "--port-file" && i + 1 < argc) {
      portFile = argv[++i];
    } else {
      std::cerr << "usage: quillmere-relay [--config FILE] [--port-file FILE]\n";
      return 2;
    }
  }
  if (std::getenv("QUILLMERE_LOG") == nullptr) {
    qm::log::setSink([](std::string_view line) { std::fprintf(stderr, "%.*s\n", int(line.size()), line.data()); });
  }
  const qm::Logger logLine{"RelayGateway: "};

  RelayConfig config;
  try {
    std::map<std::string, std::string> fileValues;
    if (!configPath.empty()) {
      std::ifstream in(configPath);
      if (!in) throw std::runtime_error("cannot read " + configPath);
      std::stringstream text;
      text << in.rdbuf();
      fileValues = parseConfigText(text.str());
    }
    config = makeRelayConfig(fileValues, relayEnvironment());
  } catch (const std::exception& e) {
    std::cerr << "quillmere-relay: " << e.what() << "\n";
    return 2;
  }

  boost::asio::io_context io;
  Gateway gateway(io.get_executor(), config);
  int status = 0;
  boost::asio::co_spawn(io, gateway.start(), [&](std::exception_ptr error, std::uint16_t port) {
    if (error) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        logLine(std::string("cannot start: ") + e.what());
      }
      status = 1;
      io.stop();
      return;
    }
    logLine("listening on " + config.listenAddress + ":" + std::to_string(port));
    if (!portFile.empty()) {
      // Written whole under another name first, so a reader never sees a partial number.
      const std::string temp = portFile + ".tmp";
      std::ofstream(temp) << port << "\n";
      std::rename(temp.c_str(), portFile.c_str());
    }
  });
  boost::asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code&, int) {
    logLine("stopping");
    io.stop();
  });
  std::signal(SIGPIPE, SIG_IGN);
  io.run();
  // Coroutines still suspended on the loop reference the gateway; tearing them down one by one
  // buys nothing for a process that is ending, so leave without running destructors. Sockets
  // and database sessions close with the process.
  std::fflush(nullptr);
  std::_Exit(status);
}
