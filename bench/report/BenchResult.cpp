/*
 * Writes and reads the tagged result line, and renders a result's table cells. Numbers in the line
 * go through to_chars/from_chars, so they read back bit for bit and ignore the C locale. The cell
 * texts use a shorter rounding. A parsed line must have exactly the tag and five fields, and every
 * number and target in it must read completely; otherwise there is no result.
 */
#include "BenchResult.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace qm::bench {
namespace {

constexpr std::string_view kTag = "QM-BENCH-RESULT";

// Zero, negative, NaN and infinity all count as "not measured". This single rule drives ratio,
// verdict and the "-" cells.
bool measured(double figure) { return std::isfinite(figure) && figure > 0; }

// Shortest text that reads back as the same double.
std::string exactNumber(double value) {
  char text[64];
  // Shortest round-trip form may come out in exponent notation. from_chars in its default general
  // format reads that back as well.
  const auto written = std::to_chars(text, text + sizeof text, value);
  return std::string(text, written.ptr);
}

std::optional<double> readNumber(std::string_view text) {
  double value = 0;
  const auto read = std::from_chars(text.data(), text.data() + text.size(), value);
  // Rejects text with anything after the number, such as "2.5ms", as well as a decimal comma,
  // which stops at "2".
  if (read.ec != std::errc() || read.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// About three significant digits, never in exponent form, for the table.
std::string shortNumber(double value) {
  const double size = std::fabs(value);
  char text[64];
  std::to_chars_result written;
  // Digits shrink as the magnitude grows. 1234.6 becomes "1235" and 12.34 becomes "12.3". Below
  // 0.01, general format keeps two significant digits, so 0.0042 stays "0.0042". Zero prints as
  // "0.000".
  if (size >= 100) {
    written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 0);
  } else if (size >= 10) {
    written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
  } else if (size >= 1) {
    written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
  } else if (size >= 0.01 || size == 0) {
    written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3);
  } else {
    written = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 2);
  }
  return std::string(text, written.ptr);
}

std::string oneLine(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Keeps a path or unit from adding fields or lines to the tagged line.
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

std::string targetField(const Target& target) {
  switch (target.kind) {
    case Target::Kind::ratio: return "ratio<=" + exactNumber(target.value);
    case Target::Kind::ceiling: return "max<=" + exactNumber(target.value);
    case Target::Kind::none: break;
  }
  return "none";
}

std::optional<Target> readTarget(std::string_view field) {
  if (field == "none") return Target::none();
  // Maps each written prefix back to the factory that made it, so targetField and readTarget stay
  // in step.
  for (const auto& [prefix, make] : {std::pair{std::string_view("ratio<="), &Target::ratioAtMost},
                                     std::pair{std::string_view("max<="), &Target::atMost}}) {
    if (!field.starts_with(prefix)) continue;
    const auto value = readNumber(field.substr(prefix.size()));
    // A target must itself be a measured figure. "ratio<=" with nothing after it and "ratio<=-3"
    // both fail the whole line.
    if (!value || !measured(*value)) return std::nullopt;
    return make(*value);
  }
  return std::nullopt;
}

std::vector<std::string_view> splitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  // Always yields at least one field. An empty line gives one empty field, and a trailing tab
  // gives an empty last one.
  for (;;) {
    const auto tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

}  // namespace

std::optional<double> BenchResult::ratio() const {
  if (!measured(ours) || !measured(baseline)) return std::nullopt;
  return ours / baseline;
}

Verdict BenchResult::verdict() const {
  const auto r = ratio();
  // Missing figures are checked before the target kind. So even a ceiling target, which judges
  // only ours, reports noData when the baseline is zero.
  if (!r) return Verdict::noData;
  switch (target.kind) {
    case Target::Kind::ratio: return *r <= target.value ? Verdict::holds : Verdict::fails;
    case Target::Kind::ceiling: return ours <= target.value ? Verdict::holds : Verdict::fails;
    case Target::Kind::none: break;
  }
  return Verdict::noTarget;
}

std::string formatResult(const BenchResult& result) {
  std::string line(kTag);
  for (const std::string& field : {oneLine(result.path), exactNumber(result.ours), exactNumber(result.baseline),
                                   oneLine(result.unit), targetField(result.target)}) {
    line += '\t';
    line += field;
  }
  return line;
}

std::optional<BenchResult> parseResult(std::string_view line) {
  // Text may precede the result on its line: Google Benchmark's console reporter ends its
  // output with a colour reset that has no line break of its own.
  const auto tag = line.find(std::string(kTag) + '\t');
  if (tag == std::string_view::npos) return std::nullopt;
  line.remove_prefix(tag);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const auto fields = splitTabs(line);
  // Exactly six fields: the tag, path, ours, baseline, unit and target. The path must be
  // non-empty, but an empty unit is accepted.
  if (fields.size() != 6 || fields[0] != kTag || fields[1].empty()) return std::nullopt;
  const auto ours = readNumber(fields[2]);
  const auto baseline = readNumber(fields[3]);
  const auto target = readTarget(fields[5]);
  if (!ours || !baseline || !target) return std::nullopt;
  return BenchResult{std::string(fields[1]), *ours, *baseline, std::string(fields[4]), *target};
}

void emitResult(const BenchResult& result) {
  std::printf("%s\n", formatResult(result).c_str());
  std::fflush(stdout);
}

std::string ratioText(const BenchResult& result) {
  const auto r = result.ratio();
  // For example, 3.3 over 2 gives "1.65x".
  return r ? shortNumber(*r) + "x" : "-";
}

std::string targetText(const BenchResult& result) {
  switch (result.target.kind) {
    case Target::Kind::ratio: return "<= " + shortNumber(result.target.value) + "x";
    case Target::Kind::ceiling: return "<= " + shortNumber(result.target.value) + " " + result.unit;
    case Target::Kind::none: break;
  }
  return "-";
}

std::string verdictText(Verdict verdict) {
  switch (verdict) {
    case Verdict::holds: return "yes";
    case Verdict::fails: return "NO";
    case Verdict::noData: return "no data";
    case Verdict::noTarget: break;
  }
  return "-";
}

std::string figureText(double figure, std::string_view unit) {
  if (!measured(figure)) return "-";
  return shortNumber(figure) + " " + std::string(unit);
}

}  // namespace qm::bench
