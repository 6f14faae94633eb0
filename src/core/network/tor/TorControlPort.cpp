/*
 * Speaks Tor's line-based control protocol over a loopback TCP socket. open() connects, starts the
 * detached readLoop() and authenticates with SAFECOOKIE. readLoop() splits input into CRLF lines
 * for reader_, queues replies in replies_ and wakes exchange() by cancelling replyArrived_, while
 * events go to the onEvent handler. command() runs each exchange through lane_ under the limit_
 * timeout. closeWith() is the single shutdown path for read errors, protocol errors, timeouts and
 * close().
 */
#include "network/tor/TorControlPort.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "crypto/Primitives.h"
#include "network/detail/Dial.h"
#include "network/tor/TorCookieAuth.h"
#include "util/Hex.h"
#include "util/Random.h"
#include "util/Spawn.h"
#include "util/WithTimeout.h"

namespace qm {

namespace asio = boost::asio;

namespace {

// The command's first word, for error texts: arguments (the authentication hash) stay out.
std::string verbOf(const std::string& line) { return line.substr(0, line.find(' ')); }

// Requires exactly kTorNonceBytes bytes of valid hex under the key; a missing key, bad hex and a
// wrong length all raise the same error.
Bytes hexValue(std::string_view line, std::string_view key) {
  const auto text = replyValue(line, key);
  auto bytes = text ? fromHex(*text) : std::nullopt;
  if (!bytes || bytes->size() != kTorNonceBytes) {
    throw TorControlError("Tor answered AUTHCHALLENGE without a valid " + std::string(key));
  }
  return std::move(*bytes);
}

}  // namespace

TorControlPort::TorControlPort(asio::ip::tcp::socket socket, Millis limit, Handlers handlers)
    : socket_(std::move(socket)),
      limit_(limit),
      handlers_(std::move(handlers)),
      replyArrived_(socket_.get_executor(), std::chrono::steady_clock::time_point::max()) {}

TorControlPort::~TorControlPort() {
  boost::system::error_code ignored;
  socket_.close(ignored);
}

asio::awaitable<std::shared_ptr<TorControlPort>> TorControlPort::open(std::uint16_t port,
                                                                     std::filesystem::path cookieFile,
                                                                     Millis limit, Handlers handlers) {
  // limit bounds the connect here, and the same limit is applied separately to each later command.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  detail::TcpStream stream = co_await detail::connectToAddress("127.0.0.1", port, deadline, NetworkErrorKind::connect);
  std::shared_ptr<TorControlPort> control(new TorControlPort(stream.release_socket(), limit, std::move(handlers)));
  // The reader must run before authenticate(), since replies reach commandOk() only through it. It
  // holds a shared_ptr, which keeps the object alive until the socket closes.
  spawnDetached(control->socket_.get_executor(), readLoop(control), "TorService: control connection");
  try {
    co_await control->authenticate(cookieFile);
  } catch (...) {
    // Closing ends readLoop(), which would otherwise keep the unauthenticated connection alive
    // through its shared_ptr.
    control->close();
    throw;
  }
  co_return control;
}

asio::awaitable<void> TorControlPort::authenticate(const std::filesystem::path& cookieFile) {
  const SecretBytes cookie = readTorCookie(cookieFile);
  const Bytes clientNonce = randomBytes(kTorNonceBytes);
  // A fresh client nonce per connection; Tor answers with its own nonce and a hash over the cookie
  // and both nonces.
  const TorReply challenge = co_await commandOk("AUTHCHALLENGE SAFECOOKIE " + toHex(clientNonce));
  const std::string_view line = challenge.first();
  if (!line.starts_with("AUTHCHALLENGE ")) throw TorControlError("Tor answered AUTHCHALLENGE with something else");
  const Bytes serverHash = hexValue(line, "SERVERHASH");
  const Bytes serverNonce = hexValue(line, "SERVERNONCE");
  // A listener that cannot prove it read the cookie is not the Tor we started.
  if (!crypto::constantTimeEquals(safeCookieServerHash(cookie, clientNonce, serverNonce), serverHash)) {
    throw TorControlError("The Tor control port could not prove it knows our cookie");
  }
  const Bytes proof = safeCookieClientHash(cookie, clientNonce, serverNonce);
  co_await commandOk("AUTHENTICATE " + toHex(proof));
}

asio::awaitable<void> TorControlPort::readLoop(std::shared_ptr<TorControlPort> self) {
  std::string buffer;
  for (;;) {
    // The limit leaves room for the CR LF after the longest line we accept.
    auto [error, length] = co_await asio::async_read_until(
        self->socket_, asio::dynamic_buffer(buffer, limits::kMaxTorControlLineBytes + 2), "\r\n",
        asio::as_tuple(asio::use_awaitable));
    if (error) break;
    const std::string line = buffer.substr(0, length - 2);
    buffer.erase(0, length);
    std::optional<TorReply> reply;
    try {
      // reader_ returns nothing until a reply is complete, which may span several lines; a
      // malformed line closes the connection.
      reply = self->reader_.feed(line);
    } catch (const TorControlError&) {
      break;
    }
    if (!reply) continue;
    if (reply->isEvent()) {
      if (self->handlers_.onEvent) self->handlers_.onEvent(*reply);
      continue;
    }
    // Queues the reply, and the cancel wakes the exchange() waiting for it.
    self->replies_.push_back(std::move(*reply));
    self->replyArrived_.cancel();
  }
  // notify is true: a close that the reader discovers is reported through onClosed, unlike an
  // owner's close().
  self->closeWith(true);
}

asio::awaitable<TorReply> TorControlPort::exchange(std::string line) {
  // The frame may outlive the caller when the limit abandons it; it keeps the connection alive.
  auto self = shared_from_this();
  if (!open_) throw TorControlError("The Tor control connection is closed");
  // Drops leftover replies, so an earlier unclaimed reply cannot be taken for this command's.
  replies_.clear();
  const std::string wire = line + "\r\n";
  auto [error, written] = co_await asio::async_write(socket_, asio::buffer(wire), asio::as_tuple(asio::use_awaitable));
  if (error) throw TorControlError("Cannot write to the Tor control connection: " + error.message());
  // Each wake checks again: only a queued reply or a closed connection ends the wait, and the
  // timer is re-armed otherwise.
  while (replies_.empty() && open_) {
    replyArrived_.expires_at(std::chrono::steady_clock::time_point::max());
    co_await replyArrived_.async_wait(asio::as_tuple(asio::use_awaitable));
  }
  // Only the verb goes into the text, keeping the authentication hash out of errors.
  if (replies_.empty()) throw TorControlError("The Tor control connection closed during " + verbOf(line));
  TorReply reply = std::move(replies_.front());
  replies_.pop_front();
  co_return reply;
}

asio::awaitable<TorReply> TorControlPort::command(std::string line) {
  auto self = shared_from_this();
  const std::string verb = verbOf(line);
  // The task owns self and its own copy of the line, so it stays valid whenever the lane runs it;
  // the timeout covers both the write and the reply.
  auto task = [self, line = std::move(line)]() { return withTimeout(self->exchange(line), self->limit_); };
  try {
    co_return co_await lane_.run(std::move(task));
  } catch (const TimeoutError&) {
    // Its late answer would be read as the next command's: the connection is done.
    close();
  }
  // Reached only after a timeout, when the connection is already closed, so later commands fail at
  // once.
  throw TorControlError("Tor did not answer " + verb + " in time");
}

asio::awaitable<TorReply> TorControlPort::commandOk(std::string line) {
  const std::string verb = verbOf(line);
  TorReply reply = co_await command(std::move(line));
  if (!reply.ok()) {
    // For example, status 552 on GETINFO gives "Tor refused GETINFO: 552 " followed by the reply's
    // first line.
    throw TorControlError("Tor refused " + verb + ": " + std::to_string(reply.status) + " " + std::string(reply.first()));
  }
  co_return reply;
}

void TorControlPort::close() { closeWith(false); }

void TorControlPort::closeWith(bool notify) {
  // Only the first call closes and notifies, so onClosed fires at most once.
  if (!open_) return;
  open_ = false;
  boost::system::error_code ignored;
  socket_.close(ignored);
  // The cancel wakes a pending exchange(), which then sees open_ false and fails.
  replyArrived_.cancel();
  if (notify && handlers_.onClosed) handlers_.onClosed();
}

}  // namespace qm
