// A command's result: ordered fields printed as aligned "label: value" lines for people or as
// one JSON object (snake_case keys) with --json.
#pragma once

#include <iosfwd>
#include <string>

#include <nlohmann/json.hpp>

namespace qm::cli {

class Report {
 public:
  // `key` is the JSON key; `label` what a person reads.
  Report& add(std::string key, std::string label, nlohmann::json value);
  void print(std::ostream& out, bool json) const;

 private:
  nlohmann::ordered_json fields_ = nlohmann::ordered_json::object();
  std::vector<std::pair<std::string, std::string>> labels_;
};

}  // namespace qm::cli
