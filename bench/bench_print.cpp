// Imposition of a 352-page book into print-ready PDFs: 2-up and 4-up sheets
// and a booklet, each a complete file (plan, page forms, sheet pages, full
// save). Sheets per second are the items per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "cos/document.hpp"
#include "flat_pages.hpp"
#include "print/impose.hpp"
#include "print/settings.hpp"

namespace {

using namespace vexa;

constexpr std::size_t kBookPages = 352;

const cos::Document& book() {
  static const cos::Document doc = bench::flat_text_pages_document(kBookPages);
  return doc;
}

void impose_book(benchmark::State& state, print::Layout layout, std::int64_t sheets) {
  print::PrintSettings settings;
  settings.pages.resize(kBookPages);
  std::iota(settings.pages.begin(), settings.pages.end(), 0);
  settings.layout = layout;
  settings.paper = print::named_paper(4);
  for (auto _ : state) {
    auto bytes = print::impose(book(), settings);
    if (!bytes) {
      state.SkipWithError(bytes.error().fmt().c_str());
      return;
    }
    benchmark::DoNotOptimize(bytes->pdf.data());
  }
  state.SetItemsProcessed(state.iterations() * sheets);
}

void BM_ImposeTwoUp(benchmark::State& state) { impose_book(state, print::nup_grid(2), kBookPages / 2); }
void BM_ImposeFourUp(benchmark::State& state) { impose_book(state, print::nup_grid(4), kBookPages / 4); }
void BM_ImposeBooklet(benchmark::State& state) { impose_book(state, print::Booklet{}, kBookPages / 2); }

BENCHMARK(BM_ImposeTwoUp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImposeFourUp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImposeBooklet)->Unit(benchmark::kMillisecond);

}  // namespace
