/*
 * Exercises the lookup of the public address shown for direct connections. A direct request to a
 * host that is not an echo service starts a lookup, which asks the configured echo services in
 * order and stores the first accepted answer on the gate. The fixture rebuilds the gate with two
 * local echo URLs, JSON first and plain text second, and reads the gate's directAddress() state
 * through call and eventually. The tests also check that only one lookup runs at a time, that a
 * failed lookup is retried on the next direct attempt, that requests to the echo services start
 * none, and how the echo list is read from the environment.
 */
#include "network/DirectAddressLookup.h"

#include <atomic>
#include <future>

#include <gtest/gtest.h>

#include "network/HttpClient.h"
#include "network/NetworkGate.h"
#include "support/network/GateFixture.h"
#include "support/network/LoopbackServer.h"
#include "util/Log.h"

namespace qm {
namespace {

using test::LoopbackServer;
using test::ServerReply;
using test::ServerRequest;

// The echo services answer on "localhost"; the attempts that trigger lookups go to 127.0.0.1,
// which is not one of the lookup hosts.
class DirectAddressLookupTest : public test::GateFixture {
 protected:
  void useEcho(const LoopbackServer& echo) {
    // The old gate is dropped through call before a new one is built, so each loop case starts
    // with no stored address and no lookup in flight.
    call([&] { gate_.reset(); });
    gate_ = makeGate({echo.url("http", "localhost", "/json"), echo.url("http", "localhost", "/text")});
    chooseDirect();
  }

  void getFrom(const std::string& url) {
    // A fresh client per request makes each call a new direct attempt under the current gate.
    auto client = call([&] { return std::make_shared<HttpClient>(gate_); });
    HttpRequest request;
    request.url = url;
    run(client->request(request));
    call([&] { client.reset(); });
  }

  bool lookupDone() {
    // Waits for the background lookup to finish; returns false if eventually gives up first.
    return eventually([this] { return !gate_->directAddress().inFlight(); });
  }
  std::optional<std::string> address() {
    return call([this] { return gate_->directAddress().directPublicIp(); });
  }

  LoopbackServer target_{[](const ServerRequest&) { return ServerReply::text("ok"); }};
};

TEST_F(DirectAddressLookupTest, FirstAcceptedAnswerIsStoredAndShownInAuditLines) {
  struct Case {
    ServerReply json;
    ServerReply text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {ServerReply::text(R"({"ip":"203.0.113.7"})"), ServerReply::text("198.51.100.1\n"), "203.0.113.7"},
      // A JSON answer without "ip" and an HTML page are rejected; the next service is tried.
      {ServerReply::text(R"({"addr":"203.0.113.7"})"), ServerReply::text("198.51.100.1\n"), "198.51.100.1"},
      {ServerReply::text("<html>203.0.113.7</html>"), ServerReply::text(" 2001:db8::5 \r\n"), "2001:db8::5"},
      {ServerReply::text("203.0.113.7", 503), ServerReply::of(ServerReply::Action::hangUp), std::nullopt},
  };
  for (const auto& c : cases) {
    // The JSON service answers at /json and the text service at any other target, so each case
    // controls both replies.
    LoopbackServer echo([&](const ServerRequest& request) { return request.target == "/json" ? c.json : c.text; });
    useEcho(echo);
    getFrom(target_.url("http"));
    ASSERT_TRUE(lookupDone());
    EXPECT_EQ(address(), c.expected);
    // Only once an address is stored does a later attempt's audit line name it, and audit lines
    // are logged only in debug builds.
    if (c.expected && kDebugBuild) {
      LogCapture log;
      getFrom(target_.url("http"));
      EXPECT_TRUE(log.contains("DIRECT -> Target: 127.0.0.1:" + std::to_string(target_.port()) + " | IP Exposed: " +
                               *c.expected));
    }
  }
}

TEST_F(DirectAddressLookupTest, FailedLookupIsRetriedByTheNextDirectAttemptButNeverTwiceAtOnce) {
  std::atomic<int> asked{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  LoopbackServer echo([&](const ServerRequest&) {
    ++asked;
    // Keeps the lookup in flight until the test lets it go (bounded, should the test fail first).
    released.wait_for(std::chrono::seconds(10));
    return ServerReply::text("not an address");
  });
  useEcho(echo);
  getFrom(target_.url("http"));
  // Waiting for the first ask proves the lookup is in flight before the second request is made.
  ASSERT_TRUE(eventually([&] { return asked == 1; }));
  getFrom(target_.url("http"));  // while the first lookup runs: no second one
  release.set_value();
  ASSERT_TRUE(lookupDone());
  EXPECT_EQ(asked.load(), 2);  // one lookup: both services once
  EXPECT_EQ(address(), std::nullopt);

  getFrom(target_.url("http"));
  ASSERT_TRUE(lookupDone());
  // The finished lookup stored nothing, so the third direct request starts a new one and both
  // services are asked again: 2 + 2 = 4.
  EXPECT_EQ(asked.load(), 4);
}

TEST_F(DirectAddressLookupTest, ConnectionsToTheLookupServicesStartNoLookup) {
  std::atomic<int> asked{0};
  LoopbackServer echo([&](const ServerRequest&) {
    ++asked;
    return ServerReply::text("not an address");
  });
  useEcho(echo);
  // A request to an echo host itself starts no lookup; the single ask counted is this request
  // being served.
  getFrom(echo.url("http", "localhost", "/other"));
  EXPECT_FALSE(call([this] { return gate_->directAddress().inFlight(); }));
  EXPECT_EQ(asked.load(), 1);
}

TEST_F(DirectAddressLookupTest, EchoListComesFromTheEnvironment) {
  const char* before = std::getenv("QUILLMERE_ADDRESS_ECHO_URLS");
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("QUILLMERE_ADDRESS_ECHO_URLS", "http://127.0.0.1:1/a,,http://127.0.0.1:2/b", 1);
  // The value is split at commas, and the empty entry between the two commas is dropped.
  EXPECT_EQ(addressEchoUrlsFromEnvironment(), (std::vector<std::string>{"http://127.0.0.1:1/a", "http://127.0.0.1:2/b"}));
  ::setenv("QUILLMERE_ADDRESS_ECHO_URLS", "", 1);
  EXPECT_TRUE(addressEchoUrlsFromEnvironment().empty());
  ::unsetenv("QUILLMERE_ADDRESS_ECHO_URLS");
  // With the variable unset, the function falls back to a list of two URLs of its own.
  EXPECT_EQ(addressEchoUrlsFromEnvironment().size(), 2u);
  // Puts back any earlier value so later tests see the environment as it was; if there was none,
  // the variable stays unset.
  if (saved) ::setenv("QUILLMERE_ADDRESS_ECHO_URLS", saved->c_str(), 1);
}

}  // namespace
}  // namespace qm
