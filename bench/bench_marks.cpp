// One mark on the first page of documents of 1, 100 and 10,000 pages, each
// page holding a short content stream of its own: placing the mark stream
// (the page's content wrapped first), and the whole watermark edit of that
// one page. The documents are opened from saved bytes, as the engine opens
// files, so that a copy of one costs what its changes cost. Placing a mark
// reads only the page it goes on: the time per mark should not grow with
// the page count. The second argument 1 gives the first page content that
// stops in an open array, which the closing wrapper then closes.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cos/document.hpp"
#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "edit/marks/place.hpp"
#include "edit/marks/watermark.hpp"
#include "flat_pages.hpp"
#include "pages/page_tree.hpp"

namespace {

using namespace vexa;

const cos::Document& marked_source(std::size_t count, bool broken) {
  static std::map<std::pair<std::size_t, bool>, cos::Document> made;
  auto found = made.find({count, broken});
  if (found != made.end()) return found->second;
  cos::Document d = bench::flat_text_pages_document(count, broken ? " [ /oops" : "");
  auto bytes = cos::writer::save_full(d, cos::SaveOptions{});
  if (!bytes) std::abort();
  auto opened = cos::Document::open(cos::ByteBuffer::make(bytes->begin(), bytes->end()));
  if (!opened) std::abort();
  return made.emplace(std::pair{count, broken}, std::move(*opened)).first->second;
}

constexpr std::string_view kMark = "q 1 0 0 rg 500 700 40 40 re f Q";

void BM_PlaceMarkOnFirstPage(benchmark::State& state) {
  const cos::Document& source = marked_source(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  const std::optional<pages::PageEntry> page = pages::entry_at(source, 0);
  if (!page) std::abort();
  for (auto _ : state) {
    cos::Document doc = source;
    auto placed = edit::place::place_on_top(doc, *page, edit::place::kAdded, cos::as_bytes(kMark), false);
    if (!placed) state.SkipWithError("placing failed");
    benchmark::DoNotOptimize(doc);
  }
}
BENCHMARK(BM_PlaceMarkOnFirstPage)->ArgsProduct({{1, 100, 10000}, {0, 1}})->Unit(benchmark::kMicrosecond);

void BM_WatermarkFirstPage(benchmark::State& state) {
  const cos::Document& source = marked_source(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  edit::apply::WatermarkSpec spec;
  spec.text = "DRAFT";
  const std::array<std::size_t, 1> first{0};
  for (auto _ : state) {
    cos::Document doc = source;
    auto marked = edit::apply::apply_watermark(doc, first, spec, false);
    if (!marked) state.SkipWithError("watermarking failed");
    benchmark::DoNotOptimize(doc);
  }
}
BENCHMARK(BM_WatermarkFirstPage)->ArgsProduct({{1, 100, 10000}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace
