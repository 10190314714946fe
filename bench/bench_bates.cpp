// Bates numbers stamped on a 10,000-page document: each page holds a short
// content stream of its own, so every page is wrapped and gets one footer
// mark. Pages per second are the items per second; a second run saves the
// stamped document as well.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "cos/document.hpp"
#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "edit/apply.hpp"
#include "flat_pages.hpp"

namespace {

using namespace vexa;

constexpr std::size_t kPages = 10000;

// The flat document with one text-drawing content stream per page.
const cos::Document& stamped_source() {
  static const cos::Document doc = bench::flat_text_pages_document(kPages);
  return doc;
}

edit::apply::HeaderFooterSpec bates_footer() {
  edit::apply::HeaderFooterSpec spec;
  spec.footer_right = "<<Bates Number#6#1>>";
  spec.footer_left = "Page <<1>> of <<n>>";
  return spec;
}

std::vector<std::size_t> all_pages() {
  std::vector<std::size_t> pages(kPages);
  std::iota(pages.begin(), pages.end(), std::size_t{0});
  return pages;
}

void BM_BatesStamp10kPages(benchmark::State& state) {
  const auto pages = all_pages();
  const auto spec = bates_footer();
  const edit::marks::MarkDate date{2026, 12, 18};
  for (auto _ : state) {
    cos::Document doc = stamped_source();
    auto stamped = edit::apply::apply_header_footer(doc, pages, spec, false, date);
    if (!stamped) state.SkipWithError("stamping failed");
    benchmark::DoNotOptimize(doc);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPages));
}
BENCHMARK(BM_BatesStamp10kPages)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BatesStampAndSave10kPages(benchmark::State& state) {
  const auto pages = all_pages();
  const auto spec = bates_footer();
  const edit::marks::MarkDate date{2026, 12, 18};
  for (auto _ : state) {
    cos::Document doc = stamped_source();
    auto stamped = edit::apply::apply_header_footer(doc, pages, spec, false, date);
    if (!stamped) state.SkipWithError("stamping failed");
    auto saved = cos::writer::save_full(doc, cos::SaveOptions{});
    if (!saved) state.SkipWithError("saving failed");
    benchmark::DoNotOptimize(saved);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPages));
}
BENCHMARK(BM_BatesStampAndSave10kPages)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
