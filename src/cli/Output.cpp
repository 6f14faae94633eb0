/*
 * Writes a command's result, errors and progress to the streams given at construction, choosing
 * text or JSON by the flag fixed there.
 */
#include "Output.h"

#include <ostream>

#include <nlohmann/json.hpp>

namespace qm::cli {

void Output::result(const Report& report) {
  report.print(out_, json_);
  out_.flush();
}

void Output::error(const CliError& error) {
  if (json_) {
    // ordered_json keeps the keys in the order code, message, usage; usage is added only when
    // present.
    nlohmann::ordered_json body = {{"code", error.code()}, {"message", error.what()}};
    if (!error.usage().empty()) body["usage"] = error.usage();
    out_ << nlohmann::ordered_json{{"error", body}}.dump(2) << '\n';
    out_.flush();
    return;
  }
  err_ << "quillmere-cli: " << error.what() << '\n';
  if (!error.usage().empty()) err_ << error.usage() << '\n';
  err_.flush();
}

void Output::progress(std::string_view line) {
  err_ << line << '\n';
  err_.flush();
}

}  // namespace qm::cli
