// One non-blocking libpq connection driven by the gateway's io_context. Statements go out as a
// pipeline: one round trip, and every statement up to the pipeline's end forms one implicit
// transaction, so transaction-local settings made by an early statement hold for the later ones
// and a failure rolls all of them back. Statement texts are prepared on first use and reused
// (they come from a bounded set: the gateway's own texts and ones built from the catalogue).
// Lives on the gateway loop; one operation at a time.
#pragma once

#include <libpq-fe.h>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

namespace qm::gateway {

// A finished statement: rows (text values) or an error with its SQLSTATE and texts.
class PgResult {
 public:
  PgResult() = default;
  explicit PgResult(PGresult* result) : result_(result, &PQclear) {}

  bool ok() const;
  bool aborted() const;  // skipped because an earlier statement of its pipeline failed
  int rows() const { return result_ ? PQntuples(result_.get()) : 0; }
  int columns() const { return result_ ? PQnfields(result_.get()) : 0; }
  bool isNull(int row, int column) const { return PQgetisnull(result_.get(), row, column) != 0; }
  std::string value(int row, int column) const { return PQgetvalue(result_.get(), row, column); }
  std::optional<std::string> optionalValue(int row, int column) const;
  std::string columnName(int column) const { return PQfname(result_.get(), column); }

  std::string sqlState() const;
  std::string message() const;
  std::optional<std::string> detail() const;
  std::optional<std::string> hint() const;

 private:
  std::optional<std::string> field(int code) const;
  std::shared_ptr<PGresult> result_;
};

struct PgQuery {
  std::string sql;
  std::vector<std::optional<std::string>> params;  // text parameters $1..$n; nullopt is NULL
};

// The connection is unusable (lost, or never established).
class PgConnectionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PgNotification {
  std::string channel;
  std::string payload;
};

class PgConnection {
 public:
  // Takes an established connection (made with PQconnectdb on a worker thread).
  PgConnection(boost::asio::any_io_executor executor, PGconn* conn);
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // Opens a connection on a worker thread; throws PgConnectionError with libpq's message.
  static boost::asio::awaitable<std::unique_ptr<PgConnection>> open(boost::asio::any_io_executor executor,
                                                                   std::string conninfo);

  // Runs the statements as one pipeline and returns one result per statement. When the
  // statements ran but their transaction failed to commit, the last result carries that error.
  boost::asio::awaitable<std::vector<PgResult>> pipeline(std::vector<PgQuery> queries);
  boost::asio::awaitable<PgResult> query(std::string sql, std::vector<std::optional<std::string>> params = {});

  // Waits until at least one notification has arrived (the connection must LISTEN first).
  boost::asio::awaitable<std::vector<PgNotification>> notifications();

  bool broken() const { return broken_; }
  void close();

 private:
  // What was queued for one pipeline: each command sent produces one result group; a
  // preparation's group belongs to the statement that follows it.
  struct Sent {
    std::size_t statement;
    bool preparation;
  };
  struct Queued {
    std::vector<Sent> sent;
    std::vector<std::string> newlyPrepared;  // texts prepared by this pipeline
  };
  // Queues the statements (preparing new texts) and the pipeline's end; nothing is awaited.
  Queued send(const std::vector<PgQuery>& queries);
  // Reads the result groups up to the pipeline's end, one result per statement.
  boost::asio::awaitable<std::vector<PgResult>> collect(const std::vector<PgQuery>& queries, const Queued& queued);
  // Preparations an aborted pipeline skipped are forgotten, so they are prepared again.
  void forgetSkipped(const std::vector<PgQuery>& queries, const Queued& queued, const std::vector<PgResult>& results);
  boost::asio::awaitable<void> flush();
  boost::asio::awaitable<void> waitReadable();
  std::vector<PgNotification> takeNotifications();
  [[noreturn]] void fail(const std::string& what);

  PGconn* conn_;
  boost::asio::posix::stream_descriptor socket_;
  bool broken_ = false;
  std::map<std::string, std::string> prepared_;  // statement text -> prepared statement name
  std::size_t nextStatement_ = 0;                 // names are never reused
};

}  // namespace qm::gateway
