#include "report/LatencyPlot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace qm::bench {
namespace {

struct Point {
  double x, y;
};

// The value of `name` in the tag that starts at `tagStart`; empty when the tag has none. Read by
// hand: std::regex recurses once per character, which overflows the stack on a plot's long
// attribute in a sanitizer build.
std::string attributeOf(const std::string& svg, std::size_t tagStart, const std::string& name) {
  const std::size_t tagEnd = svg.find('>', tagStart);
  const std::size_t at = svg.find(" " + name + "=\"", tagStart);
  if (at == std::string::npos || at > tagEnd) return {};
  const std::size_t valueStart = at + name.size() + 3;
  return svg.substr(valueStart, svg.find('"', valueStart) - valueStart);
}

// The points of every polyline in the document, one list per line.
std::vector<std::vector<Point>> polylines(const std::string& svg) {
  std::vector<std::vector<Point>> lines;
  for (std::size_t tag = svg.find("<polyline"); tag != std::string::npos; tag = svg.find("<polyline", tag + 1)) {
    std::vector<Point> points;
    std::istringstream in(attributeOf(svg, tag, "points"));
    std::string pair;
    while (in >> pair) {
      const auto comma = pair.find(',');
      points.push_back({std::stod(pair.substr(0, comma)), std::stod(pair.substr(comma + 1))});
    }
    lines.push_back(std::move(points));
  }
  return lines;
}

// A long tail or a stray value must not draw outside the picture nor break its scale: every
// point stays inside the plot area, and along a line the percentile grows and so does latency.
TEST(LatencyPlotTest, EveryPointInsideThePlotInPercentileOrder) {
  std::vector<double> skewed;
  for (int i = 0; i < 2000; ++i) skewed.push_back(1.0 + (i % 100) * 0.01);
  skewed.push_back(5000);  // one stall
  skewed.push_back(std::numeric_limits<double>::quiet_NaN());
  skewed.push_back(std::numeric_limits<double>::infinity());
  const std::string svg = latencyPlotSvg("t", {{"skewed", skewed}, {"steady", {2, 2.5, 3, 2.2}}});

  const auto lines = polylines(svg);
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& points : lines) {
    ASSERT_FALSE(points.empty());
    for (std::size_t i = 0; i < points.size(); ++i) {
      EXPECT_GE(points[i].x, 0);
      EXPECT_LE(points[i].x, 800);
      EXPECT_GE(points[i].y, 40);
      EXPECT_LE(points[i].y, 330);
      if (i > 0) {
        EXPECT_GE(points[i].x, points[i - 1].x);
        EXPECT_LE(points[i].y, points[i - 1].y);  // SVG's y grows downwards
      }
    }
  }
  EXPECT_EQ(svg.find("nan"), std::string::npos);
  EXPECT_EQ(svg.find("inf"), std::string::npos);
  EXPECT_NE(svg.find("max 5000.00 ms (n=2001)"), std::string::npos) << "the stall is named in the legend";
}

// Ten deliveries say nothing of the 99.9th percentile: the slowest of them is drawn near the
// 95th (the middle of its tenth), not at the axis's end; a thousand reach the end.
TEST(LatencyPlotTest, SmallSamplesStopShortOfTheTail) {
  const std::vector<double> ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  std::vector<double> thousand;
  for (int i = 0; i < 1000; ++i) thousand.push_back(i);
  const std::string svg = latencyPlotSvg("t", {{"ten", ten}, {"thousand", thousand}});
  const std::size_t label = svg.find(">99.9%</text>");
  ASSERT_NE(label, std::string::npos);
  const double end = std::stod(attributeOf(svg, svg.rfind("<text", label), "x"));
  const auto lines = polylines(svg);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_LT(lines[0].back().x, end - 100);
  EXPECT_DOUBLE_EQ(lines[1].back().x, end);
}

TEST(LatencyPlotTest, NamesAreEscapedAndEmptySeriesStayInTheLegend) {
  const std::string svg = latencyPlotSvg("rows & <broadcasts>", {{"row \"path\"", {}}, {"a<b", {1, 2}}});
  EXPECT_NE(svg.find("rows &amp; &lt;broadcasts&gt;"), std::string::npos);
  EXPECT_NE(svg.find("row &quot;path&quot;: no samples"), std::string::npos);
  EXPECT_NE(svg.find("a&lt;b: p50"), std::string::npos);
  EXPECT_EQ(polylines(svg).size(), 1u);
}

}  // namespace
}  // namespace qm::bench
