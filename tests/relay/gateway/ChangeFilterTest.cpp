/*
 * Checks how subscription parameters become change bindings: which row changes pass them, which
 * filter texts are refused, and how binding ids behave. Each case goes through parseBinding first.
 * bindingMatches then judges one fixed row as an INSERT into public.messages, and most cases
 * differ from a shared base in a single key.
 */
#include "server/gateway/ChangeFilter.h"

#include <gtest/gtest.h>

namespace qm::gateway {
namespace {

// If parsing yields an error text instead of a binding, the test fails and shows the parameters;
// the std::get after it then throws bad_variant_access, which ends the current test.
ChangeBinding bind(const nlohmann::json& params) {
  auto b = parseBinding(params);
  EXPECT_TRUE(std::holds_alternative<ChangeBinding>(b)) << params.dump();
  return std::get<ChangeBinding>(b);
}

TEST(ChangeFilter, MatchesRowsAsTheHostedServiceDoes) {
  // device_id is JSON null, and the device_id case shows that a null column never blocks a match.
  // server_seq and flag are a number and a boolean, so eq.7 and eq.true show filter text matching
  // non-string values.
  const nlohmann::json row = {{"room_id", "Room-A"}, {"server_seq", 7}, {"device_id", nullptr}, {"flag", true}};
  struct Case {
    nlohmann::json params;
    bool matches;
  };
  const nlohmann::json base = {{"event", "INSERT"}, {"schema", "public"}, {"table", "messages"}};
  auto with = [&](const char* key, const char* value) {
    auto p = base;
    p[key] = value;
    return p;
  };
  const std::vector<Case> cases = {
      {with("filter", "room_id=eq.Room-A"), true},
      {with("filter", "room_id=eq.room-a"), false},  // ids compare exactly, case included
      {with("filter", "room_id=neq.Room-A"), false},
      {with("filter", "room_id=not.eq.Room-B"), true},
      {with("filter", "room_id=in.(Room-B,\"Room-A\")"), true},
      {with("filter", "server_seq=eq.7"), true},
      {with("filter", "flag=eq.true"), true},
      {with("filter", "device_id=eq.anything"), true},  // NULL passes filters
      {with("filter", "room_id=eq.Room-A,server_seq=eq.8"), false},
      {with("filter", "missing=eq.x"), false},
      {with("filter", "  "), true},
      {with("event", "insert"), true},
      {with("event", "DELETE"), false},
      {with("event", "whatever"), true},  // unknown events mean every event
      {with("table", "rooms"), false},
      {nlohmann::json{{"event", "*"}}, true},  // no table: every table of every schema
  };
  for (const auto& c : cases) {
    // Every case is judged against the same table, event and row, so only the parameters decide
    // the outcome.
    EXPECT_EQ(bindingMatches(bind(c.params), "public", "messages", "INSERT", row), c.matches) << c.params.dump();
  }
}

TEST(ChangeFilter, RefusesFiltersItCannotApply) {
  // The texts fail in different ways: an unknown operator, no operator at all, an empty column
  // name, an in list without parentheses, and an operator with no dot before its value.
  for (const char* filter : {"room_id=foo.x", "room_id", "=eq.x", "room_id=in.x", "room_id=gtx"}) {
    auto b = parseBinding({{"event", "INSERT"}, {"filter", filter}});
    ASSERT_TRUE(std::holds_alternative<std::string>(b)) << filter;
    // rfind with position 0 only looks at the start, so this checks that the error text begins
    // with the prefix, whatever detail follows it.
    EXPECT_EQ(std::get<std::string>(b).rfind("Error parsing `filter` params", 0), 0u);
  }
}

TEST(ChangeFilter, IdsAreStableIntegersPerSubscription) {
  const nlohmann::json a = {{"event", "INSERT"}, {"schema", "public"}, {"table", "messages"}, {"filter", "room_id=eq.1"}};
  const nlohmann::json b = {{"event", "INSERT"}, {"schema", "public"}, {"table", "messages"}, {"filter", "room_id=eq.2"}};
  // The id depends on the parameters alone: the same parameters parsed twice give the same id, a
  // different filter gives a different one, and the id lies between 0 and 2^27 - 1.
  EXPECT_EQ(bind(a).id, bind(a).id);
  EXPECT_NE(bind(a).id, bind(b).id);
  EXPECT_GE(bind(a).id, 0);
  EXPECT_LT(bind(a).id, 1LL << 27);
}

}  // namespace
}  // namespace qm::gateway
