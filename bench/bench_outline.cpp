// Listing and reading an outline of 100,000 bookmarks: the whole flat list,
// one page of it from the middle, and the tree read for export; each on the
// document as built in memory and on the same document saved and opened
// again (objects parsed from the file through the object cache).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "cos/document.hpp"
#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "flat_pages.hpp"
#include "organize/outline/outline.hpp"

namespace {

using namespace vexa;

// Equal to kChapters, so every chapter gets a page of its own; the c % kPages in generated_tree
// keeps the targets in range if there are ever more chapters than pages.
constexpr std::size_t kPages = 1000;
constexpr std::size_t kChapters = 1000;
constexpr std::size_t kSectionsPerChapter = 9;
constexpr std::size_t kItemsPerSection = 10;
// 1000 chapters, each with 9 sections of 10 items: 100,000 bookmarks.
constexpr std::size_t kBookmarks = kChapters * (1 + kSectionsPerChapter * (1 + kItemsPerSection));
// One chapter is 1 + 9 * (1 + 10) = 100 bookmarks. The assertion stops a changed constant from
// passing silently, as the offset of 50,000 in BM_OutlineListPage is a bare number that counts on
// this total.
static_assert(kBookmarks == 100'000);

// A flat document of kPages pages.
cos::Document pages_document() { return bench::flat_pages_document(kPages); }

std::vector<organize::outline::BookmarkNode> generated_tree() {
  using organize::outline::BookmarkNode;
  // Each level is sized in full before references into it are taken, so chapter and section stay
  // valid while their children are filled in.
  std::vector<BookmarkNode> chapters(kChapters);
  for (std::size_t c = 0; c < kChapters; ++c) {
    BookmarkNode& chapter = chapters[c];
    chapter.title = "Chapter " + std::to_string(c + 1);
    chapter.page = c % kPages;
    // Chapters at even indexes are open and those at odd ones closed, so the outline holds both
    // states; sections and items keep the default.
    chapter.open = c % 2 == 0;
    chapter.children.resize(kSectionsPerChapter);
    for (std::size_t s = 0; s < kSectionsPerChapter; ++s) {
      BookmarkNode& section = chapter.children[s];
      section.title = "Section " + std::to_string(s + 1);
      section.page = c % kPages;
      section.view = "XYZ";
      // Left and zoom stay unset, only the top is given: 700 for the first section, down by 50
      // each, to 300 for the ninth.
      section.values = {std::nullopt, 700.0 - static_cast<double>(s) * 50, std::nullopt};
      section.children.resize(kItemsPerSection);
      for (std::size_t i = 0; i < kItemsPerSection; ++i) {
        section.children[i].title = "Item " + std::to_string(i + 1);
        section.children[i].page = c % kPages;
      }
    }
  }
  return chapters;
}

// Built once, on first use, and then shared by reference, so a benchmark must not change it.
const cos::Document& built() {
  static const cos::Document doc = [] {
    cos::Document d = pages_document();
    auto imported = organize::outline::import_bookmarks(d, {}, 0, generated_tree(), false);
    if (!imported) std::abort();
    return d;
  }();
  return doc;
}

// Made from built() by a full save and reopen, so its first use also builds that document if no
// benchmark has yet.
const cos::Document& reopened() {
  static const cos::Document doc = [] {
    cos::SaveOptions options;
    options.object_streams = true;
    auto bytes = cos::writer::save_full(built(), options);
    if (!bytes) std::abort();
    auto opened = cos::Document::open(cos::ByteBuffer::adopt(std::move(*bytes)));
    if (!opened) std::abort();
    return *opened;
  }();
  return doc;
}

// Arg 0 picks the document in memory, 1 the reopened one. Callers ask for it before their timed
// loop, which keeps the building and saving out of the measurement.
const cos::Document& source(const benchmark::State& state) {
  return state.range(0) == 0 ? built() : reopened();
}

void BM_OutlineFlattenAll(benchmark::State& state) {
  const cos::Document& doc = source(state);
  for (auto _ : state) {
    auto flat = organize::outline::flatten_outline(doc, 32, 0, std::numeric_limits<std::size_t>::max());
    if (flat.bookmarks.size() != kBookmarks) state.SkipWithError("wrong bookmark count");
    benchmark::DoNotOptimize(flat);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBookmarks));
}
BENCHMARK(BM_OutlineFlattenAll)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One page of 100 entries from the middle: the walk skips 50,000 items.
void BM_OutlineListPage(benchmark::State& state) {
  const cos::Document& doc = source(state);
  for (auto _ : state) {
    auto flat = organize::outline::flatten_outline(doc, 32, 50'000, 100);
    // 50,000 is 500 whole chapters of 100, and 49,900 bookmarks remain after this page, so a
    // continuation must be reported.
    if (flat.bookmarks.size() != 100 || !flat.next) state.SkipWithError("wrong page");
    benchmark::DoNotOptimize(flat);
  }
}
BENCHMARK(BM_OutlineListPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_OutlineReadTree(benchmark::State& state) {
  const cos::Document& doc = source(state);
  for (auto _ : state) {
    auto tree = organize::outline::read_bookmarks(doc, {});
    // Counts the top level only: 1,000 chapters, not the bookmarks below them.
    if (!tree || tree->roots.size() != kChapters) state.SkipWithError("wrong tree");
    benchmark::DoNotOptimize(tree);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBookmarks));
}
BENCHMARK(BM_OutlineReadTree)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_OutlineImport(benchmark::State& state) {
  const auto tree = generated_tree();
  const cos::Document base = pages_document();
  for (auto _ : state) {
    // A fresh copy gives every import a document without an outline; making the copy is part of
    // the time measured.
    cos::Document doc = base;
    auto imported = organize::outline::import_bookmarks(doc, {}, 0, tree, false);
    if (!imported) state.SkipWithError("import failed");
    benchmark::DoNotOptimize(doc);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBookmarks));
}
BENCHMARK(BM_OutlineImport)->Unit(benchmark::kMillisecond);

}  // namespace
