/*
 * Tests TorControlPort against FakeControlServer, a loopback listener that answers the cookie
 * challenge, AUTHENTICATE and a few commands line by line, and records the first word of each line
 * it receives. The fixture writes a 32-byte cookie to a temporary file. open passes that file's
 * path, the server's port, a 1 s limit and the handlers to TorControlPort::open, which
 * authenticates before it returns. Asynchronous 650 lines go to onEvent apart from command
 * replies, and onClosed reports the server going away.
 */
#include "network/tor/TorControlPort.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "network/tor/TorCookieAuth.h"
#include "support/LoopTest.h"
#include "support/TempDir.h"
#include "support/network/LoopbackAcceptor.h"
#include "util/Hex.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// A control port on loopback that speaks enough of Tor's protocol for these tests. When it
// does not know our cookie it cannot compute the proof Tor gives for AUTHCHALLENGE.
class FakeControlServer {
 public:
  // acceptor_ is declared last and started in the body, so cookie_ and knowsCookie_ are set before
  // any connection reaches serve.
  FakeControlServer(Bytes cookie, bool knowsCookie) : cookie_(std::move(cookie)), knowsCookie_(knowsCookie) {
    acceptor_.start([this](asio::ip::tcp::socket socket, std::size_t) { return serve(std::move(socket)); });
  }
  std::uint16_t port() const { return acceptor_.port(); }
  std::vector<std::string> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  asio::awaitable<void> serve(asio::ip::tcp::socket socket) {
    std::string buffer;
    Bytes clientNonce;
    // The server nonce is fixed so the exchange repeats exactly. The client nonce is taken from
    // the challenge line.
    const Bytes serverNonce(kTorNonceBytes, 0x33);
    for (;;) {
      auto [error, length] = co_await asio::async_read_until(socket, asio::dynamic_buffer(buffer), "\r\n",
                                                             asio::as_tuple(asio::use_awaitable));
      if (error) co_return;
      // length counts through the "\r\n", so length - 2 is the bare line. erase drops only that
      // line and keeps any bytes already read past it for the next turn.
      const std::string line = buffer.substr(0, length - 2);
      buffer.erase(0, length);
      {
        std::lock_guard lock(mutex_);
        // Only the text before the first space is recorded, so a challenge line is seen as
        // "AUTHCHALLENGE". The impostor test relies on this.
        seen_.push_back(line.substr(0, line.find(' ')));
      }
      std::string answer;
      if (line.starts_with("AUTHCHALLENGE SAFECOOKIE ")) {
        // "AUTHCHALLENGE SAFECOOKIE " is 25 characters long, so substr(25) is the client nonce in
        // hex.
        clientNonce = *fromHex(line.substr(25));
        // A server without the cookie answers with a filler hash, which the client must reject
        // before it sends AUTHENTICATE.
        const Bytes proof = knowsCookie_ ? safeCookieServerHash(cookie_, clientNonce, serverNonce) : Bytes(32, 0x44);
        answer = "250 AUTHCHALLENGE SERVERHASH=" + toHex(proof) + " SERVERNONCE=" + toHex(serverNonce) + "\r\n";
      } else if (line.starts_with("AUTHENTICATE ")) {
        // "AUTHENTICATE " is 13 characters long. The rest of the line must equal the client hash
        // built from the same cookie and both nonces.
        const bool right = line.substr(13) == toHex(safeCookieClientHash(cookie_, clientNonce, serverNonce));
        answer = right ? "250 OK\r\n" : "515 Authentication failed\r\n";
      } else if (line == "GETINFO version") {
        // An event may come before the reply it interleaves with.
        answer = "650 STATUS_CLIENT NOTICE BOOTSTRAP PROGRESS=20 TAG=onehop_create\r\n250-version=0.4.9\r\n250 OK\r\n";
      } else if (line == "SIGNAL SILENT") {
        // No reply is written, which lets the client's 1 s command limit run out.
        continue;
      } else if (line == "QUIT") {
        // Returning closes the socket without a reply, so the pending QUIT fails and onClosed
        // fires.
        co_return;
      } else {
        answer = "510 Unrecognized command\r\n";
      }
      auto [writeError, written] = co_await asio::async_write(socket, asio::buffer(answer), asio::as_tuple(asio::use_awaitable));
      if (writeError) co_return;
    }
  }

  Bytes cookie_;
  bool knowsCookie_;
  mutable std::mutex mutex_;
  std::vector<std::string> seen_;
  test::LoopbackAcceptor acceptor_;
};

class TorControlPortTest : public test::LoopTest {
 protected:
  TorControlPortTest() : cookie_(32, 0x5a) {
    std::ofstream(folder_ / "cookie", std::ios::binary) << toText(cookie_);
  }

  std::shared_ptr<TorControlPort> open(const FakeControlServer& server, TorControlPort::Handlers handlers = {}) {
    return run(TorControlPort::open(server.port(), folder_ / "cookie", 1s, std::move(handlers)));
  }

  test::TempDir folder_;
  Bytes cookie_;
};

TEST_F(TorControlPortTest, AuthenticatesAndPassesEventsApartFromReplies) {
  FakeControlServer server(cookie_, true);
  std::vector<std::string> events;
  bool closed = false;
  TorControlPort::Handlers handlers;
  handlers.onEvent = [&](const TorReply& event) { events.emplace_back(event.first()); };
  handlers.onClosed = [&] { closed = true; };
  auto control = open(server, handlers);

  const TorReply reply = run(control->commandOk("GETINFO version"));
  EXPECT_EQ(reply.lines, (std::vector<std::string>{"version=0.4.9", "OK"}));
  // The event line came before the reply it interleaves with, yet it reaches onEvent and not the
  // reply's lines.
  EXPECT_EQ(call([&] { return events; }),
            (std::vector<std::string>{"STATUS_CLIENT NOTICE BOOTSTRAP PROGRESS=20 TAG=onehop_create"}));
  // The fake answers the unknown command with 510, and commandOk turns that refusal into
  // TorControlError.
  EXPECT_THROW(run(control->commandOk("FROBNICATE")), TorControlError);

  // Tor going away is reported; our own close is not.
  EXPECT_THROW(run(control->command("QUIT")), TorControlError);
  EXPECT_TRUE(eventually([&] { return closed; }));
  EXPECT_FALSE(call([&] { return control->isOpen(); }));
  call([&] { control.reset(); });
}

TEST_F(TorControlPortTest, AListenerThatCannotProveTheCookieNeverGetsOurProof) {
  FakeControlServer impostor(cookie_, false);
  try {
    open(impostor);
    FAIL() << "an unproven control port was accepted";
  } catch (const TorControlError& e) {
    EXPECT_NE(std::string(e.what()).find("could not prove"), std::string::npos) << e.what();
  }
  // The impostor saw only AUTHCHALLENGE. The client stopped at the bad server hash, so it never
  // sent AUTHENTICATE with its own proof.
  EXPECT_EQ(impostor.seen(), (std::vector<std::string>{"AUTHCHALLENGE"}));
}

TEST_F(TorControlPortTest, ACommandWithoutAnswerClosesTheConnectionAtItsLimit) {
  FakeControlServer server(cookie_, true);
  auto control = open(server);
  try {
    run(control->command("SIGNAL SILENT"));
    FAIL() << "a silent command returned";
  } catch (const TorControlError& e) {
    // The timeout message names only the command's first word, SIGNAL, not its arguments.
    EXPECT_EQ(std::string(e.what()), "Tor did not answer SIGNAL in time");
  }
  // After the timeout the connection is closed, and a later command throws instead of waiting
  // again.
  EXPECT_FALSE(call([&] { return control->isOpen(); }));
  EXPECT_THROW(run(control->command("GETINFO version")), TorControlError);
  call([&] { control.reset(); });
}

}  // namespace
}  // namespace qm
