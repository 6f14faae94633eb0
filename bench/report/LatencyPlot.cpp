#include "LatencyPlot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace qm::bench {
namespace {

constexpr double kWidth = 760, kHeight = 440;
constexpr double kLeft = 70, kRight = 20, kTop = 40, kBottom = 120;
// The x axis runs from the median to 99.9 %: -log10(1 - p) from 0.301 to 3.
constexpr double kMinTail = 0.30103, kMaxTail = 3.0;
constexpr const char* kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e"};

double tailOf(double percentile) { return -std::log10(1.0 - percentile); }

double xFor(double tail) { return kLeft + (tail - kMinTail) / (kMaxTail - kMinTail) * (kWidth - kLeft - kRight); }

double yFor(double millis, double top) { return kTop + (1.0 - millis / top) * (kHeight - kTop - kBottom); }

double quantile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  const auto index = static_cast<std::size_t>(std::min(1.0, p) * static_cast<double>(sorted.size() - 1));
  return sorted[index];
}

// A round step of about a fifth of the range, for the grid.
double gridStep(double top) {
  const double rough = top / 5;
  const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
  for (double factor : {1.0, 2.0, 5.0, 10.0}) {
    if (factor * magnitude >= rough) return factor * magnitude;
  }
  return 10 * magnitude;
}

std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

std::string escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string latencyPlotSvg(const std::string& title, const std::vector<LatencySeries>& series) {
  std::vector<std::vector<double>> sorted;
  double top = 0;
  for (const auto& s : series) {
    sorted.push_back(s.millis);
    std::sort(sorted.back().begin(), sorted.back().end());
    top = std::max(top, quantile(sorted.back(), 0.999));
  }
  if (top <= 0) top = 1;
  const double step = gridStep(top);
  top = std::ceil(top / step) * step;

  std::string svg = format("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\"", kWidth) +
                    format(" height=\"%.0f\" font-family=\"sans-serif\" font-size=\"12\">\n", kHeight);
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg += format("<text x=\"%.0f\" y=\"24\" font-size=\"15\">", kLeft) + escape(title) + "</text>\n";
  for (double y = 0; y <= top + step / 2; y += step) {
    const double py = yFor(y, top);
    svg += format("<line x1=\"%.1f\"", kLeft) + format(" x2=\"%.1f\"", kWidth - kRight) + format(" y1=\"%.1f\"", py) +
           format(" y2=\"%.1f\" stroke=\"#ddd\"/>\n", py);
    svg += format("<text x=\"%.1f\"", kLeft - 6) + format(" y=\"%.1f\" text-anchor=\"end\">", py + 4) +
           format(step < 1 ? "%.2f" : "%.0f", y) + "</text>\n";
  }
  for (const auto& [label, p] : {std::pair{"50%", 0.5}, {"90%", 0.9}, {"99%", 0.99}, {"99.9%", 0.999}}) {
    const double px = xFor(tailOf(p));
    svg += format("<line x1=\"%.1f\"", px) + format(" x2=\"%.1f\"", px) + format(" y1=\"%.1f\"", kTop) +
           format(" y2=\"%.1f\" stroke=\"#ddd\"/>\n", kHeight - kBottom);
    svg += format("<text x=\"%.1f\"", px) + format(" y=\"%.1f\" text-anchor=\"middle\">", kHeight - kBottom + 16) +
           label + "</text>\n";
  }
  svg += format("<text x=\"%.1f\"", (kLeft + kWidth - kRight) / 2) +
         format(" y=\"%.1f\" text-anchor=\"middle\">percentile</text>\n", kHeight - kBottom + 34);
  svg += format("<text x=\"16\" y=\"%.1f\" text-anchor=\"middle\"", (kTop + kHeight - kBottom) / 2) +
         format(" transform=\"rotate(-90 16 %.1f)\">latency (ms)</text>\n", (kTop + kHeight - kBottom) / 2);

  for (std::size_t i = 0; i < series.size(); ++i) {
    const auto& values = sorted[i];
    const char* colour = kColours[i % std::size(kColours)];
    if (values.size() >= 2) {
      std::string points;
      const std::size_t n = values.size();
      // Each sample at its own percentile, from the median on, capped at 99.9 % so that the
      // axis keeps its scale.
      for (std::size_t k = n / 2; k < n; ++k) {
        const double p = std::min(0.999, static_cast<double>(k) / static_cast<double>(n - 1));
        points += format("%.1f,", xFor(tailOf(p))) + format("%.1f ", yFor(std::min(values[k], top), top));
        if (p >= 0.999) break;
      }
      svg += std::string("<polyline fill=\"none\" stroke=\"") + colour + "\" stroke-width=\"2\" points=\"" + points +
             "\"/>\n";
    }
    const double ly = kHeight - kBottom + 56 + 18 * static_cast<double>(i);
    svg += format("<rect x=\"%.0f\"", kLeft) + format(" y=\"%.1f\" width=\"14\" height=\"4\" fill=\"", ly - 6) + colour +
           "\"/>\n";
    svg += format("<text x=\"%.0f\"", kLeft + 20) + format(" y=\"%.1f\">", ly) + escape(series[i].name) +
           format(": p50 %.2f ms", quantile(values, 0.5)) + format(", p99 %.2f ms", quantile(values, 0.99)) +
           format(", p99.9 %.2f ms", quantile(values, 0.999)) + format(" (n=%.0f)", double(values.size())) +
           "</text>\n";
  }
  svg += "</svg>\n";
  return svg;
}

bool writeLatencyPlot(const std::filesystem::path& file, const std::string& title,
                      const std::vector<LatencySeries>& series) {
  std::error_code ec;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  std::ofstream out(file);
  out << latencyPlotSvg(title, series);
  return static_cast<bool>(out);
}

}  // namespace qm::bench
