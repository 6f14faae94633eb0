// The gateway's database connection against the relay's PostgreSQL: what a pipeline reports
// when its statements run but the transaction they form cannot commit.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "server/gateway/PgConnection.h"
#include "support/RelayTestClient.h"

namespace qm::test {
namespace {

namespace asio = boost::asio;
using gateway::PgConnection;
using gateway::PgQuery;
using gateway::PgResult;

// Runs the statements as one pipeline on a new connection with its own io_context. io.run()
// returns only after the coroutine finishes, so future.get() does not wait, and it rethrows any
// exception thrown inside.
std::vector<PgResult> runPipeline(std::vector<PgQuery> statements) {
  asio::io_context io;
  auto work = [&]() -> asio::awaitable<std::vector<PgResult>> {
    auto conn = co_await PgConnection::open(io.get_executor(), RelayEnv::get().db);
    co_return co_await conn->pipeline(std::move(statements));
  };
  auto future = asio::co_spawn(io, work(), asio::use_future);
  io.run();
  return future.get();
}

class PgPipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    db.query("create schema if not exists pipeline_test");
    db.query("create table if not exists pipeline_test.rows (v int)");
    // Refuses, at commit, any transaction that stored a negative value.
    db.query("create or replace function pipeline_test.refuse() returns trigger language plpgsql as $$ "
             "begin if NEW.v < 0 then raise exception 'refused at commit'; end if; return null; end $$");
    db.query("drop trigger if exists refuse on pipeline_test.rows");
    db.query("create constraint trigger refuse after insert on pipeline_test.rows "
             "deferrable initially deferred for each row execute function pipeline_test.refuse()");
  }
  // Dropping the schema removes the table, so each test starts with no rows even though SetUp
  // creates them only if they do not exist.
  void TearDown() override { db.query("drop schema pipeline_test cascade"); }
  // Counts through the fixture's own Db, so it sees only rows that were committed.
  long long stored() { return std::stoll(*db.query("select count(*) from pipeline_test.rows")[0][0]); }

  Db db;
};

TEST_F(PgPipeline, ACommitFailureFailsTheLastStatementAndStoresNothing) {
  auto results = runPipeline({PgQuery{"select 1", {}},
                              PgQuery{"insert into pipeline_test.rows (v) values ($1::int)", {std::string("-1")}}});
  ASSERT_EQ(results.size(), 2u);
  EXPECT_TRUE(results[0].ok());
  EXPECT_FALSE(results[1].ok()) << "the statement ran, but its transaction did not commit";
  // The insert itself ran; it reports the commit error, not the aborted state.
  EXPECT_FALSE(results[1].aborted());
  EXPECT_EQ(results[1].message(), "refused at commit");
  EXPECT_EQ(stored(), 0);
}

TEST_F(PgPipeline, ACommittedPipelineReportsEachStatement) {
  auto results = runPipeline({PgQuery{"insert into pipeline_test.rows (v) values ($1::int)", {std::string("1")}},
                              PgQuery{"select count(*) from pipeline_test.rows", {}}});
  ASSERT_EQ(results.size(), 2u);
  EXPECT_TRUE(results[0].ok());
  ASSERT_TRUE(results[1].ok());
  // The count runs in the same pipeline and sees the insert made just before it.
  EXPECT_EQ(results[1].value(0, 0), "1");
  EXPECT_EQ(stored(), 1);
}

}  // namespace
}  // namespace qm::test
