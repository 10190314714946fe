// Form field detection through the engine on generated forms whose blanks
// are known: how long a run takes, and how well the preview matches the
// blanks (counters precision, recall and names: the share of the found
// candidates that are blanks, of the blanks that were found, and of the
// blanks found under their label's name). A candidate matches a blank of
// its kind (comb cells counted) whose rectangle it overlaps by at least
// half of their union.
//
//   vexa_bench --benchmark_filter=DetectFields
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/forms/form_detect.hpp"
#include "engine/session.hpp"
#include "testing/form_pages.hpp"
#include "testing/pdf_builder.hpp"

namespace {

using namespace vexa;
namespace fp = testing::form_pages;

double overlap_share(const fp::Rect& a, const fp::Rect& b) {
  const double w = std::min(a[2], b[2]) - std::max(a[0], b[0]);
  const double h = std::min(a[3], b[3]) - std::max(a[1], b[1]);
  if (w <= 0 || h <= 0) return 0;
  const double both = w * h;
  const double area_a = (a[2] - a[0]) * (a[3] - a[1]);
  const double area_b = (b[2] - b[0]) * (b[3] - b[1]);
  return both / (area_a + area_b - both);
}

struct Score {
  std::size_t found = 0;
  std::size_t blanks = 0;
  std::size_t matched = 0;
  std::size_t named = 0;
};

// Greedy one-to-one matching, candidates in detection order.
Score score(const std::vector<engine::forms::FieldCandidate>& found,
            const std::vector<std::vector<fp::Blank>>& pages) {
  Score s;
  s.found = found.size();
  std::vector<std::vector<bool>> used(pages.size());
  for (std::size_t p = 0; p < pages.size(); ++p) {
    used[p].assign(pages[p].size(), false);
    s.blanks += pages[p].size();
  }
  for (const engine::forms::FieldCandidate& c : found) {
    const std::vector<fp::Blank>& blanks = pages[c.page];
    for (std::size_t i = 0; i < blanks.size(); ++i) {
      const fp::Blank& b = blanks[i];
      if (used[c.page][i] || b.kind != c.kind || b.cells != c.cells) continue;
      if (overlap_share(b.rect, c.rect) < 0.5) continue;
      used[c.page][i] = true;
      ++s.matched;
      if (b.name == c.name) ++s.named;
      break;
    }
  }
  return s;
}

struct Sample {
  const char* name;
  fp::Page page;
};

std::vector<Sample> samples() {
  const auto scan = [](fp::Sketch sketch, std::size_t specks, bool text_layer = true) {
    fp::Page page{std::move(sketch), fp::Drawing::Scan, 2, specks};
    page.text_layer = text_layer;
    return page;
  };
  return {
      {"underscores as text", {fp::underscore_form(), fp::Drawing::Vector}},
      {"drawn boxes, combs, squares, rule", {fp::drawn_form(), fp::Drawing::Vector}},
      {"scan of the drawn form, text layer", scan(fp::drawn_form(), 0)},
      {"scan of the drawn form, specks, text layer", scan(fp::drawn_form(), 4000)},
      {"scan of the underscore form, specks, text layer", scan(fp::underscore_form(), 4000)},
      {"scan turned 90, text layer", scan(fp::drawn_form(612, 792, 90), 0)},
      {"scan without text layer", scan(fp::drawn_form(), 0, false)},
      {"vector form turned 90", {fp::drawn_form(612, 792, 90), fp::Drawing::Vector}},
  };
}

// The blanks of `copies` copies of a page: the copies' names go on with 2,
// 3, ... as each name is taken by then.
std::vector<std::vector<fp::Blank>> copied_blanks(const std::vector<fp::Blank>& blanks, std::size_t copies) {
  std::vector<std::vector<fp::Blank>> out(copies, blanks);
  for (std::size_t k = 1; k < copies; ++k) {
    for (fp::Blank& b : out[k]) b.name += std::to_string(k + 1);
  }
  return out;
}

// One page of each sample, `copies` times over: the run's time per page
// should not grow with the page count.
void BM_DetectFields(benchmark::State& state) {
  const Sample sample = samples().at(static_cast<std::size_t>(state.range(0)));
  const auto copies = static_cast<std::size_t>(state.range(1));
  state.SetLabel(sample.name);
  const std::vector<fp::Page> pages(copies, sample.page);
  engine::Session session;
  const auto id = session.open_document("form.pdf", std::nullopt, testing::shared(fp::document(pages)));
  if (!id) {
    state.SkipWithError(id.error().text().c_str());
    return;
  }
  std::vector<engine::forms::FieldCandidate> found;
  for (auto _ : state) {
    found = engine::forms::find_field_candidates(session, *id, {});
    benchmark::DoNotOptimize(found.data());
  }
  const Score s = score(found, copied_blanks(sample.page.sketch.blanks(), copies));
  state.counters["blanks"] = static_cast<double>(s.blanks);
  state.counters["found"] = static_cast<double>(s.found);
  state.counters["precision"] = s.found ? static_cast<double>(s.matched) / s.found : 1.0;
  state.counters["recall"] = s.blanks ? static_cast<double>(s.matched) / s.blanks : 1.0;
  state.counters["names"] = s.blanks ? static_cast<double>(s.named) / s.blanks : 1.0;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * copies));
}
BENCHMARK(BM_DetectFields)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7}, {1}})
    ->Args({1, 50})
    ->Args({1, 1000})
    ->Args({2, 10})
    ->Unit(benchmark::kMillisecond);

}  // namespace
