#include "Report.h"

#include <algorithm>
#include <ostream>

namespace qm::cli {

Report& Report::add(std::string key, std::string label, nlohmann::json value) {
  fields_[key] = std::move(value);
  labels_.emplace_back(std::move(key), std::move(label));
  return *this;
}

void Report::print(std::ostream& out, bool json) const {
  if (json) {
    out << fields_.dump(2) << '\n';
    return;
  }
  std::size_t width = 0;
  for (const auto& [key, label] : labels_) width = std::max(width, label.size());
  for (const auto& [key, label] : labels_) {
    const auto& value = fields_.at(key);
    out << label << ':' << std::string(width - label.size() + 1, ' ')
        << (value.is_string() ? value.get<std::string>() : value.is_null() ? std::string("-") : value.dump()) << '\n';
  }
}

}  // namespace qm::cli
