/*
 * Drives one libpq connection in pipeline mode from coroutines on an asio executor. pipeline()
 * calls four steps in order. send() queues every statement, each new text preceded by a
 * preparation while the cache has room, and then a sync. flush() waits for the socket to become
 * writable until libpq has sent everything. collect() reads result groups up to the sync and maps
 * each group to its statement through Queued.sent. forgetSkipped() then prunes prepared_. Any send
 * or receive failure goes through fail(), which closes the connection and sets broken_, so every
 * later pipeline() or notifications() call throws.
 */
#include "PgConnection.h"

#include <boost/asio/use_awaitable.hpp>

#include "util/Offload.h"
#include "util/WorkerPool.h"

namespace qm::gateway {

namespace asio = boost::asio;

namespace {
// Per connection; beyond this, statements run unprepared.
constexpr std::size_t kMaxPreparedStatements = 256;

// Connecting blocks (DNS, authentication); it is rare, so two helper threads do it. Kept out of
// the coroutine below: a function-local static inside a coroutine body is not reliable with GCC 12.
WorkerPool& connector() {
  // Built on the first call and shared by every connection in the process.
  static WorkerPool pool(2);
  return pool;
}
}  // namespace

// A default-constructed result holds nothing and is never ok.
bool PgResult::ok() const {
  if (!result_) return false;
  const auto status = PQresultStatus(result_.get());
  return status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
}

// An empty result also counts as aborted, so a statement slot that collect never filled reads as
// skipped.
bool PgResult::aborted() const { return !result_ || PQresultStatus(result_.get()) == PGRES_PIPELINE_ABORTED; }

std::optional<std::string> PgResult::optionalValue(int row, int column) const {
  if (isNull(row, column)) return std::nullopt;
  return value(row, column);
}

std::optional<std::string> PgResult::field(int code) const {
  if (!result_) return std::nullopt;
  const char* text = PQresultErrorField(result_.get(), code);
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

std::string PgResult::sqlState() const { return field(PG_DIAG_SQLSTATE).value_or(""); }
// Prefers the primary message field and falls back to libpq's full error text. An empty result
// reports "statement not executed".
std::string PgResult::message() const {
  if (auto primary = field(PG_DIAG_MESSAGE_PRIMARY)) return *primary;
  return result_ ? PQresultErrorMessage(result_.get()) : "statement not executed";
}
std::optional<std::string> PgResult::detail() const { return field(PG_DIAG_MESSAGE_DETAIL); }
std::optional<std::string> PgResult::hint() const { return field(PG_DIAG_MESSAGE_HINT); }

// Non-blocking mode keeps PQflush and PQconsumeInput from blocking the loop, and send/collect
// depend on pipeline mode. On failure the constructor finishes the PGconn itself, because the
// destructor does not run after a throwing constructor. The socket then wraps libpq's descriptor
// so asio can wait on it.
PgConnection::PgConnection(asio::any_io_executor executor, PGconn* conn) : conn_(conn), socket_(executor) {
  if (PQsetnonblocking(conn_, 1) != 0 || PQenterPipelineMode(conn_) != 1) {
    PQfinish(conn_);
    conn_ = nullptr;
    throw PgConnectionError("cannot switch the connection to pipeline mode");
  }
  socket_.assign(PQsocket(conn_));
}

PgConnection::~PgConnection() { close(); }

// A second call does nothing more: conn_ is already null and the socket is already released.
void PgConnection::close() {
  if (socket_.is_open()) socket_.release();  // libpq owns the descriptor
  if (conn_ != nullptr) PQfinish(conn_);
  conn_ = nullptr;
  broken_ = true;
}

// PQconnectdb blocks, so it runs on the connector pool. On failure the error text is copied before
// PQfinish, because PQfinish frees it.
asio::awaitable<std::unique_ptr<PgConnection>> PgConnection::open(asio::any_io_executor executor, std::string conninfo) {
  // A named task: GCC 12 destroys a temporary closure inside a co_await expression twice.
  auto connect = [conninfo] { return PQconnectdb(conninfo.c_str()); };
  PGconn* conn = co_await connector().run(std::move(connect));
  if (conn == nullptr) throw PgConnectionError("out of memory");
  if (PQstatus(conn) != CONNECTION_OK) {
    std::string message = PQerrorMessage(conn);
    PQfinish(conn);
    throw PgConnectionError("cannot connect to the database: " + message);
  }
  co_return std::make_unique<PgConnection>(executor, conn);
}

// The libpq error text is read before close(), since close() frees conn_ and the text with it.
void PgConnection::fail(const std::string& what) {
  std::string message = what;
  if (conn_ != nullptr) message += std::string(": ") + PQerrorMessage(conn_);
  close();
  throw PgConnectionError(message);
}

// In non-blocking mode PQflush returns 1 while output is still queued. The loop waits for
// writability and tries again until it returns 0.
asio::awaitable<void> PgConnection::flush() {
  for (;;) {
    const int pending = PQflush(conn_);
    if (pending == 0) co_return;
    if (pending < 0) fail("send failed");
    co_await socket_.async_wait(asio::posix::descriptor_base::wait_write, asio::use_awaitable);
  }
}

asio::awaitable<void> PgConnection::waitReadable() {
  co_await socket_.async_wait(asio::posix::descriptor_base::wait_read, asio::use_awaitable);
  if (PQconsumeInput(conn_) == 0) fail("receive failed");
}

// The queries are owned by this coroutine frame, so send and collect can keep referring to them
// across the awaits.
asio::awaitable<std::vector<PgResult>> PgConnection::pipeline(std::vector<PgQuery> queries) {
  if (broken_ || conn_ == nullptr) throw PgConnectionError("connection closed");
  const Queued queued = send(queries);
  co_await flush();
  auto results = co_await collect(queries, queued);
  forgetSkipped(queries, queued, results);
  co_return results;
}

// Example: two queries, the first with a new text and the second with a known one, give sent =
// {0,prep},{0,exec},{1,exec}. Names run qm0, qm1 and so on. A null parameter pointer is SQL NULL,
// and the null type array lets the server infer the types.
PgConnection::Queued PgConnection::send(const std::vector<PgQuery>& queries) {
  Queued out;
  for (std::size_t i = 0; i < queries.size(); ++i) {
    const auto& q = queries[i];
    std::vector<const char*> values;
    values.reserve(q.params.size());
    for (const auto& p : q.params) values.push_back(p ? p->c_str() : nullptr);
    const int count = static_cast<int>(values.size());
    auto known = prepared_.find(q.sql);
    // Once 256 texts are cached, any further new text runs through PQsendQueryParams unprepared.
    if (known == prepared_.end() && prepared_.size() < kMaxPreparedStatements) {
      const std::string name = "qm" + std::to_string(nextStatement_++);
      if (PQsendPrepare(conn_, name.c_str(), q.sql.c_str(), count, nullptr) != 1) fail("cannot queue a statement");
      out.sent.push_back({i, true});
      // known now points at the new entry, so this statement executes the name just prepared. A
      // later statement with the same text in this pipeline finds the entry and does not prepare
      // it again.
      known = prepared_.emplace(q.sql, name).first;
      out.newlyPrepared.push_back(q.sql);
    }
    const int queued = known != prepared_.end()
        ? PQsendQueryPrepared(conn_, known->second.c_str(), count, values.data(), nullptr, nullptr, 0)
        : PQsendQueryParams(conn_, q.sql.c_str(), count, nullptr, values.data(), nullptr, nullptr, 0);
    if (queued != 1) fail("cannot queue a statement");
    out.sent.push_back({i, false});
  }
  if (PQpipelineSync(conn_) != 1) fail("cannot end the pipeline");
  return out;
}

// PQgetResult returns null after each command's results, and that null advances index to the next
// Sent slot. Waiting while PQisBusy stays set keeps PQgetResult from blocking. In the example
// above, group 0 is the preparation, group 1 is statement 0 and group 2 is statement 1.
asio::awaitable<std::vector<PgResult>> PgConnection::collect(const std::vector<PgQuery>& queries, const Queued& queued) {
  // A preparation's group is reported only when it failed: its error is the statement's answer.
  std::vector<PgResult> results(queries.size());
  std::vector<bool> preparationFailed(queries.size(), false);
  std::size_t index = 0;
  for (;;) {
    while (PQisBusy(conn_) != 0) co_await waitReadable();
    PGresult* r = PQgetResult(conn_);
    if (r == nullptr) {
      ++index;  // end of one command's results
      continue;
    }
    if (PQresultStatus(r) == PGRES_PIPELINE_SYNC) {
      PQclear(r);
      break;
    }
    if (index >= queued.sent.size()) {
      // Past the last statement only the commit can fail (a deferred check, a full notification
      // queue, a failed write): nothing took effect, which the last statement's result must say.
      PgResult late(r);
      // The empty check keeps back() off an empty vector.
      if (!late.ok() && !queries.empty()) results.back() = std::move(late);
      continue;
    }
    const Sent& slot = queued.sent[index];
    PgResult result(r);
    if (slot.preparation) {
      if (!result.ok()) {
        // A text that does not prepare is not kept.
        preparationFailed[slot.statement] = true;
        results[slot.statement] = std::move(result);
        // Once a preparation fails, the executions after it in the pipeline come back aborted.
        // preparationFailed keeps the aborted result from replacing the real error.
        prepared_.erase(queries[slot.statement].sql);
      }
    } else if (!preparationFailed[slot.statement]) {
      results[slot.statement] = std::move(result);
    }
  }
  co_return results;
}

// If the pipeline aborted before a preparation ran, the server never created that statement, but
// prepared_ still names it. An aborted result for any statement using the text drops the entry.
// Dropping a text that was in fact prepared only costs a fresh preparation under a new name, since
// names are never reused.
void PgConnection::forgetSkipped(const std::vector<PgQuery>& queries, const Queued& queued,
                                 const std::vector<PgResult>& results) {
  for (const auto& sql : queued.newlyPrepared) {
    auto it = prepared_.find(sql);
    if (it == prepared_.end()) continue;  // its preparation failed and was forgotten already
    for (std::size_t i = 0; i < queries.size(); ++i) {
      if (queries[i].sql == sql && results[i].aborted()) {
        prepared_.erase(it);
        break;
      }
    }
  }
}

// pipeline returns one result per query, so front() exists.
asio::awaitable<PgResult> PgConnection::query(std::string sql, std::vector<std::optional<std::string>> params) {
  std::vector<PgQuery> one;
  one.push_back(PgQuery{std::move(sql), std::move(params)});
  auto results = co_await pipeline(std::move(one));
  co_return std::move(results.front());
}

std::vector<PgNotification> PgConnection::takeNotifications() {
  std::vector<PgNotification> out;
  while (PGnotify* n = PQnotifies(conn_)) {
    out.push_back(PgNotification{n->relname, n->extra});
    PQfreemem(n);
  }
  return out;
}

// Notifications buffered by an earlier pipeline or read are taken first, before waiting for input.
// A lost connection surfaces as PgConnectionError from waitReadable.
asio::awaitable<std::vector<PgNotification>> PgConnection::notifications() {
  if (broken_ || conn_ == nullptr) throw PgConnectionError("connection closed");
  for (;;) {
    auto ready = takeNotifications();
    if (!ready.empty()) co_return ready;
    co_await waitReadable();
  }
}

}  // namespace qm::gateway
