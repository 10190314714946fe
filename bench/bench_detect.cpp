// Blank-field detection on one page: the raster detector on a letter page
// drawn as a form (ruled boxes, labels, underlines, scattered dots) at 1 and 2
// pixels per point and at the largest raster it accepts, and the vector scan
// with the planner over a page of many boxes and rules. Both are linear in
// their input: the time per pixel, and per drawn box, should stay flat.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "forms/detect/blanks.hpp"
#include "forms/detect/plan.hpp"
#include "forms/detect/vector_scan.hpp"

namespace {

using namespace vexa;

// A form page of width × height pixels at `scale` pixels per point: rows of
// labelled boxes and underlined blanks, check-box squares, and scattered dots.
std::vector<std::uint8_t> form_raster(std::uint32_t width, std::uint32_t height, double scale) {
  std::vector<std::uint8_t> px(std::size_t{width} * height * 4, 255);
  auto fill = [&](double x0, double y0, double x1, double y1) {
    const auto X0 = static_cast<std::uint32_t>(x0 * scale), Y0 = static_cast<std::uint32_t>(y0 * scale);
    const auto X1 = std::min(width, static_cast<std::uint32_t>(x1 * scale));
    const auto Y1 = std::min(height, static_cast<std::uint32_t>(y1 * scale));
    for (std::uint32_t y = Y0; y < Y1; ++y) {
      for (std::uint32_t x = X0; x < X1; ++x) {
        std::uint8_t* p = px.data() + (std::size_t{y} * width + x) * 4;
        p[0] = p[1] = p[2] = 0;
      }
    }
  };
  const double page_w = width / scale, page_h = height / scale;
  for (double top = 30; top + 30 < page_h; top += 40) {
    for (double left = 20; left + 180 < page_w; left += 200) {
      fill(left, top, left + 180, top + 1);  // a ruled box 180 × 24
      fill(left, top + 23, left + 180, top + 24);
      fill(left, top, left + 1, top + 24);
      fill(left + 179, top, left + 180, top + 24);
      fill(left + 4, top + 4, left + 40, top + 10);      // its label
      fill(left, top + 36, left + 120, top + 37);        // an underline below
      fill(left + 150, top + 28, left + 151, top + 38);  // a check-box square
      fill(left + 160, top + 28, left + 161, top + 38);
      fill(left + 150, top + 28, left + 161, top + 29);
      fill(left + 150, top + 37, left + 161, top + 38);
    }
  }
  std::mt19937 random(1);
  // One dot in 400 square points, whatever the scale.
  const auto dots = static_cast<std::size_t>(std::size_t{width} * height / (400 * scale * scale));
  for (std::size_t i = 0; i < dots; ++i) {
    const std::size_t at = random() % (std::size_t{width} * height);
    px[at * 4] = px[at * 4 + 1] = px[at * 4 + 2] = 0;
  }
  return px;
}

void BM_FindBlanks(benchmark::State& state) {
  const double scale = static_cast<double>(state.range(0)) / 10;
  const auto width = static_cast<std::uint32_t>(612 * scale);
  const auto height = static_cast<std::uint32_t>(792 * scale);
  const std::vector<std::uint8_t> px = form_raster(width, height, scale);
  std::size_t found = 0;
  for (auto _ : state) {
    const forms::detect::Blanks blanks = forms::detect::find_blanks(px, width, height, scale);
    found = blanks.boxes.size() + blanks.lines.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["blanks"] = static_cast<double>(found);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * width * height);
}
// 1 and 2 pixels per point, and 4.4: 2692 × 3484 pixels, near the pixel cap.
BENCHMARK(BM_FindBlanks)->Arg(10)->Arg(20)->Arg(44)->Unit(benchmark::kMillisecond);

// A content stream of `cells` square boxes in rows, each row with a rule
// below it and a comb row of 10 cells, and the words beside them.
void BM_ScanAndPlan(benchmark::State& state) {
  const auto rows = static_cast<int>(state.range(0));
  std::string content = "0 0 0 RG 1 w\n";
  std::vector<forms::detect::Word> words;
  for (int r = 0; r < rows; ++r) {
    const double y = 10 + 30 * r;
    content += fmt::format("20 {} 10 10 re S 40 {} m 300 {} l S\n", y, y - 4, y - 4);
    for (int c = 0; c < 10; ++c) content += fmt::format("{} {} 14 16 re S\n", 320 + 14 * c, y);
    words.push_back({"Yes", {32, y + 1, 38, y + 9}});
    words.push_back({fmt::format("Line {}", r), {0, y - 3, 38, y + 5}});
  }
  for (auto _ : state) {
    const forms::detect::Blanks blanks = forms::detect::scan_content(cos::as_bytes(content));
    const auto planned = forms::detect::plan_fields(words, blanks, {}, {});
    benchmark::DoNotOptimize(planned.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * rows);
}
BENCHMARK(BM_ScanAndPlan)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
