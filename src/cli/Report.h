// A command's result: an optional sentence and ordered fields, printed as the sentence followed
// by aligned "label: value" lines for people, or as one JSON object (snake_case keys, the
// sentence under "message") with --json. A plain value.
#pragma once

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace qm::cli {

class Report {
 public:
  Report& message(std::string text);
  // `key` is the JSON key; `label` what a person reads.
  Report& add(std::string key, std::string label, nlohmann::json value);
  void print(std::ostream& out, bool json) const;

 private:
  std::string message_;
  nlohmann::ordered_json fields_ = nlohmann::ordered_json::object();
  std::vector<std::pair<std::string, std::string>> labels_;
};

}  // namespace qm::cli
