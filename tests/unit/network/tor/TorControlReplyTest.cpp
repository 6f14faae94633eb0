/*
 * Checks TorReplyReader, which takes control-port lines one at a time and returns a TorReply only
 * once a reply is complete. Also checks replyValue and bootstrapProgressOf, which read KEY=value
 * fields from a reply line. Lines that break the protocol and replies over the size limits throw
 * TorControlError.
 */
#include "network/tor/TorControlReply.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// Feeds lines and returns every reply completed on the way.
std::vector<TorReply> readAll(const std::vector<std::string>& lines) {
  TorReplyReader reader;
  std::vector<TorReply> replies;
  for (const auto& line : lines) {
    // feed yields nothing for a line that continues a reply, so only finished replies are
    // collected.
    if (auto reply = reader.feed(line)) replies.push_back(std::move(*reply));
  }
  return replies;
}

TEST(TorControlReplyTest, AssemblesSingleMultiLineDataAndEventReplies) {
  const auto single = readAll({"250 OK"});
  ASSERT_EQ(single.size(), 1u);
  EXPECT_TRUE(single[0].ok());
  EXPECT_EQ(single[0].first(), "OK");

  // "250+" opens a data block that a lone "." ends. A leading ".." loses one dot and the "."
  // itself is not kept. The closing "250 OK" adds "OK", and the 650 line becomes a second,
  // separate reply.
  const auto data = readAll({"250+config-text=", "SocksPort 1", "..dotted", ".", "250 OK",
                             "650 STATUS_CLIENT NOTICE CIRCUIT_ESTABLISHED"});
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[0].lines, (std::vector<std::string>{"config-text=", "SocksPort 1", ".dotted", "OK"}));
  EXPECT_TRUE(data[1].isEvent());
  EXPECT_EQ(data[1].first(), "STATUS_CLIENT NOTICE CIRCUIT_ESTABLISHED");
}

TEST(TorControlReplyTest, RefusesWhatIsNotTheProtocol) {
  const std::vector<std::vector<std::string>> broken = {
      {"OK"},                                  // no status
      {"25 OK"},                               // two digits
      {"250*OK"},                              // unknown separator
      {"250-first", "550 second"},             // status changes inside a reply
      {std::string(limits::kMaxTorControlLineBytes + 1, '2')},
  };
  for (const auto& lines : broken) {
    SCOPED_TRACE(lines.front().substr(0, 20));
    EXPECT_THROW(readAll(lines), TorControlError);
  }
  // A reply one line over kMaxTorControlReplyLines is refused, even though every line in it is
  // well formed.
  std::vector<std::string> endless(limits::kMaxTorControlReplyLines + 1, "250-line");
  EXPECT_THROW(readAll(endless), TorControlError);
}

TEST(TorControlReplyTest, ReadsValuesAndBootstrapPercentages) {
  const std::string challenge = "AUTHCHALLENGE SERVERHASH=5AA2 SERVERNONCE=71AA";
  EXPECT_EQ(replyValue(challenge, "SERVERHASH"), "5AA2");
  EXPECT_EQ(replyValue(challenge, "SERVERNONCE"), "71AA");
  // Keys must match whole, so SERVER is not found inside SERVERHASH or SERVERNONCE.
  EXPECT_EQ(replyValue(challenge, "SERVER"), std::nullopt);
  // A quoted value loses its surrounding quotes and its backslash escapes.
  EXPECT_EQ(replyValue(R"(X SUMMARY="Connecting to \"a\" relay" PROGRESS=3)", "SUMMARY"), R"(Connecting to "a" relay)");
  // Text inside a quoted value is never read as a key, so PROGRESS gives 3 and not 99.
  EXPECT_EQ(replyValue(R"(X SUMMARY="PROGRESS=99" PROGRESS=3)", "PROGRESS"), "3");

  struct Case {
    std::string line;
    std::optional<int> progress;
  };
  const Case cases[] = {
      {"STATUS_CLIENT NOTICE BOOTSTRAP PROGRESS=14 TAG=handshake SUMMARY=\"Handshaking with a relay\"", 14},
      {"status/bootstrap-phase=WARN BOOTSTRAP PROGRESS=3 TAG=conn_proxy SUMMARY=\"Connecting to proxy\" "
       "WARNING=\"Connection refused\"",
       3},
      {"STATUS_CLIENT NOTICE BOOTSTRAP PROGRESS=100 TAG=done SUMMARY=\"Done\"", 100},
      {"STATUS_CLIENT NOTICE BOOTSTRAP PROGRESS=101 TAG=done", std::nullopt},
      {"STATUS_CLIENT NOTICE BOOTSTRAP PROGRESS=-1 TAG=done", std::nullopt},
      {"STATUS_CLIENT NOTICE BOOTSTRAP PROGRESS=5x", std::nullopt},
      {"STATUS_CLIENT NOTICE CIRCUIT_ESTABLISHED PROGRESS=50", std::nullopt},
      {"STATUS_CLIENT NOTICE X SUMMARY=\"BOOTSTRAP PROGRESS=7\"", std::nullopt},
  };
  // Only a BOOTSTRAP event's PROGRESS counts, and only as a whole number up to 100. The values
  // 101, -1 and "5x", another event's PROGRESS, and the phrase inside a quoted SUMMARY all give
  // nullopt.
  for (const Case& c : cases) EXPECT_EQ(bootstrapProgressOf(c.line), c.progress) << c.line;
}

}  // namespace
}  // namespace qm
