/*
 * Collects a command's result and prints it in one of two forms. fields_ holds the values by JSON
 * key in insertion order, and labels_ keeps the key/label pairs in order for the text form.
 */
#include "Report.h"

#include <algorithm>
#include <ostream>

namespace qm::cli {

Report& Report::message(std::string text) {
  message_ = std::move(text);
  return *this;
}

Report& Report::add(std::string key, std::string label, nlohmann::json value) {
  fields_[key] = std::move(value);
  // A key added twice keeps only its latest value but gets a second label entry.
  labels_.emplace_back(std::move(key), std::move(label));
  return *this;
}

void Report::print(std::ostream& out, bool json) const {
  if (json) {
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    if (!message_.empty()) doc["message"] = message_;
    for (const auto& [key, value] : fields_.items()) doc[key] = value;
    out << doc.dump(2) << '\n';
    return;
  }
  if (!message_.empty()) out << message_ << '\n';
  std::size_t width = 0;
  for (const auto& [key, label] : labels_) width = std::max(width, label.size());
  for (const auto& [key, label] : labels_) {
    const auto& value = fields_.at(key);
    // With labels "SAS" and "Network mode", width is 12, so "SAS:" is followed by 10 spaces.
    // Strings print unquoted, null as "-", and other values as JSON text.
    out << label << ':' << std::string(width - label.size() + 1, ' ')
        << (value.is_string() ? value.get<std::string>() : value.is_null() ? std::string("-") : value.dump()) << '\n';
  }
}

}  // namespace qm::cli
