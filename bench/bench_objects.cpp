// Page objects of a 1,000-page document: every page draws one image (all
// pages share one image XObject) beside a line of text and a filled box.
// The first benchmark lists the objects of every page (the page list read
// once, as a caller walking the document does); the second moves the image
// of every page, one group move per page, on one working document.
// Pages per second are the items per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "cos/document.hpp"
#include "edit/objects/object_move.hpp"
#include "edit/objects/selection.hpp"
#include "flat_pages.hpp"
#include "pages/page_tree.hpp"

namespace {

using namespace vexa;

constexpr std::size_t kPages = 1000;

const cos::Document& objects_source() {
  static const cos::Document doc = [] {
    cos::Document d = bench::flat_pages_document(kPages);
    const auto image_number = static_cast<std::uint32_t>(3 + 2 * kPages);
    cos::Dictionary image;
    image.set("Type", cos::Object::name("XObject"));
    image.set("Subtype", cos::Object::name("Image"));
    image.set("Width", cos::Object::integer(2));
    image.set("Height", cos::Object::integer(2));
    image.set("ColorSpace", cos::Object::name("DeviceRGB"));
    image.set("BitsPerComponent", cos::Object::integer(8));
    const cos::Bytes pixels{255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0};
    d.set_object(image_number, 0, cos::Object::stream(cos::Stream::create(std::move(image), pixels)));
    for (std::size_t i = 0; i < kPages; ++i) {
      const auto page_number = static_cast<std::uint32_t>(3 + i);
      const auto content_number = static_cast<std::uint32_t>(3 + kPages + i);
      const std::string text = "q 0.8 g 300 500 120 80 re f Q\nq 100 0 0 80 72 600 cm /Im0 Do Q\n"
                               "BT /F1 12 Tf 72 720 Td (Page " +
                               std::to_string(i + 1) + ") Tj ET";
      d.set_object(
          content_number, 0,
          cos::Object::stream(cos::Stream::create(cos::Dictionary{}, cos::Bytes(text.begin(), text.end()))));
      auto page = d.resolve_dictionary(cos::Object::reference(page_number, 0));
      if (!page) std::abort();
      cos::Dictionary xobjects;
      xobjects.set("Im0", cos::Object::reference(image_number, 0));
      cos::Dictionary resources;
      resources.set("XObject", cos::Object::dictionary(std::move(xobjects)));
      cos::Dictionary updated = *page;
      updated.set("Contents", cos::Object::reference(content_number, 0));
      updated.set("Resources", cos::Object::dictionary(std::move(resources)));
      d.set_object(page_number, 0, cos::Object::dictionary(std::move(updated)));
    }
    return d;
  }();
  return doc;
}

void BM_ListObjectsOfEveryPage(benchmark::State& state) {
  const cos::Document& doc = objects_source();
  std::size_t listed = 0;
  for (auto _ : state) {
    const std::vector<pages::PageEntry> list = pages::list(doc);
    for (std::size_t page = 0; page < kPages; ++page) {
      auto objects = edit::select_objects(doc, list[page], page);
      if (!objects || objects->empty()) std::abort();
      listed += objects->size();
    }
  }
  benchmark::DoNotOptimize(listed);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPages));
}
BENCHMARK(BM_ListObjectsOfEveryPage)->Unit(benchmark::kMillisecond);

void BM_MoveOneImageOnEveryPage(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    cos::Document doc = objects_source();
    state.ResumeTiming();
    for (std::size_t page = 0; page < kPages; ++page) {
      const edit::ObjectRef image{0, edit::ObjectKind::Image};
      if (!edit::move_objects(doc, page, std::span(&image, 1), 10, -5)) std::abort();
    }
    benchmark::DoNotOptimize(doc);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPages));
}
BENCHMARK(BM_MoveOneImageOnEveryPage)->Unit(benchmark::kMillisecond);

}  // namespace
