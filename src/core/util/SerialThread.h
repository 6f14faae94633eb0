// A dedicated thread that runs posted work one item at a time: the vault thread (the only
// thread that touches the database connection) and the secure store's file thread. Owned and
// stopped by whoever created it; its work is handed in with offload().
#pragma once

#include <optional>
#include <string>
#include <thread>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "util/Offload.h"

namespace qm {

class SerialThread {
 public:
  explicit SerialThread(std::string name);
  ~SerialThread();
  SerialThread(const SerialThread&) = delete;
  SerialThread& operator=(const SerialThread&) = delete;

  using Executor = boost::asio::io_context::executor_type;
  Executor executor() { return context_.get_executor(); }
  bool isCurrentThread() const { return std::this_thread::get_id() == threadId_; }
  const std::string& name() const { return name_; }

  // Runs fn on this thread and resumes the caller on its own executor.
  template <class F>
  auto run(F fn) {
    return offload(executor(), std::move(fn));
  }

  // Finishes the work already posted, then ends the thread. Idempotent.
  void stop();

 private:
  std::string name_;
  boost::asio::io_context context_;
  std::optional<boost::asio::executor_work_guard<Executor>> work_;
  std::thread thread_;
  std::thread::id threadId_;
};

}  // namespace qm
