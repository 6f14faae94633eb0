// Where a command's words go. Results go to standard output, as "label: value" lines or, with
// --json, as one JSON object; errors go to standard error as text or, with --json, to standard
// output as {"error": {"code": ..., "message": ...}}; progress of long waits always goes to
// standard error, so that standard output holds nothing but the result. Used from the CLI's
// main thread, and from the core loop for progress while the main thread waits on it.
#pragma once

#include <iosfwd>
#include <string_view>

#include "CliError.h"
#include "Report.h"

namespace qm::cli {

class Output {
 public:
  Output(std::ostream& out, std::ostream& err, bool json) : out_(out), err_(err), json_(json) {}

  bool json() const { return json_; }
  void result(const Report& report);
  void error(const CliError& error);
  void progress(std::string_view line);

 private:
  std::ostream& out_;
  std::ostream& err_;
  bool json_;
};

}  // namespace qm::cli
