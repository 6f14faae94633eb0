/*
 * Renders latency samples as a standalone SVG chart: one polyline per series of sorted samples,
 * with percentile on a stretched log-tail x axis and milliseconds on y, plus a legend of
 * p50/p99/max per series. latencyPlotSvg first cleans and sorts each series and picks a shared y
 * range from the largest p99.9. It then draws the grid, the curves and the legend.
 * writeLatencyPlot writes that text to a file.
 */
#include "LatencyPlot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>

namespace qm::bench {
namespace {

constexpr double kWidth = 800, kHeight = 480;
// Pixel margins of the plot area. The x axis spans 70 to 770 and the y axis spans 44 to 330; the
// legend starts below.
constexpr double kLeft = 70, kRight = 30, kTop = 44, kPlotBottom = 330;
// The percentile axis runs on -log10(1 - p): 0 at the 0th percentile, 3 at the 99.9th. Beyond
// 99.9 % the samples of one run say nothing reliable, so the last points are drawn there.
constexpr double kMaxTail = 3.0;
// Series past the fifth reuse colours cyclically.
constexpr const char* kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e"};

// p = 0.99 maps to 2. p = 1 is clamped to 1e-9 away, which would give 9, and then capped at 3.
double tailOf(double p) { return std::min(kMaxTail, -std::log10(std::max(1e-9, 1.0 - p))); }
double xFor(double p) { return kLeft + tailOf(p) / kMaxTail * (kWidth - kLeft - kRight); }
double yFor(double millis, double top) {
  // Samples above the grid top are drawn on the top line instead of leaving the plot.
  return kPlotBottom - std::min(millis, top) / top * (kPlotBottom - kTop);
}

// Fixed-point text independent of the C locale.
std::string num(double value, int decimals = 1) {
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  return std::string(text, written.ptr);
}

double quantile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  // Nearest lower rank without interpolation. With 1000 samples, p = 0.99 picks index 989 (0.99 ×
  // 999 = 989.01).
  return sorted[static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1))];
}

// A round step (1, 2 or 5 times a power of ten) giving about five grid lines up to `top`.
double gridStep(double top) {
  // Example: top 37 gives rough 7.4 and magnitude 1. Factors 1, 2 and 5 are all below 7.4, so the
  // step is 10. Top 12 gives rough 2.4 and a step of 5. The caller guarantees top > 0, so log10 is
  // defined.
  const double rough = top / 5;
  const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
  for (const double factor : {1.0, 2.0, 5.0}) {
    if (factor * magnitude >= rough) return factor * magnitude;
  }
  return 10 * magnitude;
}

// Escapes text for both element content and attribute values.
std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string line(double x1, double y1, double x2, double y2, const char* stroke) {
  return "<line x1=\"" + num(x1) + "\" y1=\"" + num(y1) + "\" x2=\"" + num(x2) + "\" y2=\"" + num(y2) +
         "\" stroke=\"" + stroke + "\"/>\n";
}

std::string text(double x, double y, const std::string& content, const char* anchor = "start") {
  return "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" text-anchor=\"" + anchor + "\">" + escaped(content) +
         "</text>\n";
}

std::string legendText(const LatencySeries& series, const std::vector<double>& sorted) {
  if (sorted.empty()) return series.name + ": no samples";
  return series.name + ": p50 " + num(quantile(sorted, 0.5), 2) + " ms, p99 " + num(quantile(sorted, 0.99), 2) +
         " ms, max " + num(sorted.back(), 2) + " ms (n=" + std::to_string(sorted.size()) + ")";
}

}  // namespace

std::string latencyPlotSvg(const std::string& title, const std::vector<LatencySeries>& series) {
  std::vector<std::vector<double>> sorted;
  double top = 0;
  for (const LatencySeries& s : series) {
    std::vector<double> values;
    // NaN, infinite and negative samples are dropped before sorting, so they appear neither in the
    // curve nor in the legend counts.
    std::copy_if(s.millis.begin(), s.millis.end(), std::back_inserter(values),
                 [](double v) { return std::isfinite(v) && v >= 0; });
    std::sort(values.begin(), values.end());
    if (!values.empty()) top = std::max(top, quantile(values, 0.999));
    sorted.push_back(std::move(values));
  }
  // With no usable samples in any series, a 1 ms axis keeps the grid and step arithmetic finite.
  if (top <= 0) top = 1;
  const double step = gridStep(top);
  // Rounds the top up to a whole step, so 37 with a step of 10 becomes 40.
  top = std::ceil(top / step) * step;
  const double legendTop = kPlotBottom + 62;
  // Grows the image when the legend needs room. Five series need 392 + 100 + 10 = 502 pixels,
  // which exceeds 480.
  const double height = std::max(kHeight, legendTop + 20 * static_cast<double>(series.size()) + 10);

  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(kWidth, 0) + "\" height=\"" +
                    num(height, 0) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg += "<text x=\"" + num(kLeft) + "\" y=\"26\" font-size=\"15\">" + escaped(title) + "</text>\n";
  // The small tolerance keeps the top grid line when rounding leaves i × step just above top.
  for (int i = 0; i * step <= top * (1 + 1e-9); ++i) {
    const double y = yFor(i * step, top);
    svg += line(kLeft, y, kWidth - kRight, y, "#ddd");
    // Grid labels get two decimals only when the step is below 1 ms.
    svg += text(kLeft - 6, y + 4, num(i * step, step < 1 ? 2 : 0), "end");
  }
  for (const auto& [label, p] : {std::pair{"0%", 0.0}, {"50%", 0.5}, {"90%", 0.9}, {"99%", 0.99}, {"99.9%", 0.999}}) {
    const double x = xFor(p);
    svg += line(x, kTop, x, kPlotBottom, "#ddd");
    svg += text(x, kPlotBottom + 16, label, "middle");
  }
  svg += text((kLeft + kWidth - kRight) / 2, kPlotBottom + 36, "percentile of deliveries", "middle");
  const double midY = (kTop + kPlotBottom) / 2;
  svg += "<text x=\"18\" y=\"" + num(midY) + "\" text-anchor=\"middle\" transform=\"rotate(-90 18 " + num(midY) +
         ")\">latency (ms)</text>\n";

  for (std::size_t i = 0; i < series.size(); ++i) {
    const std::vector<double>& values = sorted[i];
    const char* colour = kColours[i % std::size(kColours)];
    // A series with fewer than two samples still gets a legend row but no curve.
    if (values.size() >= 2) {
      // Each sample at the middle of its share of the distribution, so that a small sample's
      // largest value is not drawn as if it were the 99.9th percentile; points past 99.9 % fall
      // onto the axis's end.
      std::string points;
      const double n = static_cast<double>(values.size());
      for (std::size_t k = 0; k < values.size(); ++k) {
        // With 1000 samples, the last point sits at p = 0.9995. That is about 3.3 on the tail axis
        // and is capped to its end at 3.
        points += num(xFor((static_cast<double>(k) + 0.5) / n)) + "," + num(yFor(values[k], top)) + " ";
      }
      svg += std::string("<polyline fill=\"none\" stroke=\"") + colour + "\" stroke-width=\"2\" points=\"" + points +
             "\"/>\n";
    }
    const double y = legendTop + 20 * static_cast<double>(i);
    svg += "<rect x=\"" + num(kLeft) + "\" y=\"" + num(y - 8) + "\" width=\"16\" height=\"4\" fill=\"" + colour + "\"/>\n";
    svg += text(kLeft + 22, y, legendText(series[i], values));
  }
  svg += "</svg>\n";
  return svg;
}

bool writeLatencyPlot(const std::filesystem::path& file, const std::string& title,
                      const std::vector<LatencySeries>& series) {
  std::error_code ignored;
  // A failure to create directories is ignored. It shows up instead as a failed open of the
  // stream.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ignored);
  std::ofstream out(file, std::ios::trunc);
  out << latencyPlotSvg(title, series);
  out.close();
  // False if opening, writing or closing failed, because the stream's state is read after close.
  return static_cast<bool>(out);
}

}  // namespace qm::bench
