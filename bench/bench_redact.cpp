// Redacting one word on every page of a 1,000-page document: each page
// shows two words and a Redact annotation covers the first. The whole
// apply runs (rewrite, overlays, annotations, pruning and the check of
// every page); the counter gives pages per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "cos/document.hpp"
#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "redact/apply.hpp"

namespace {

using namespace vexa;

const cos::Document& redact_source(std::size_t count) {
  static cos::Document made = [count] {
    cos::Document doc = cos::Document::assemble(cos::Document::Parts{});
    cos::Dictionary font;
    font.set("Type", cos::Object::name("Font"));
    font.set("Subtype", cos::Object::name("Type1"));
    font.set("BaseFont", cos::Object::name("Helvetica"));
    doc.set_object(3, 0, cos::Object::dictionary(std::move(font)));
    cos::Array kids;
    std::uint32_t next = 4;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t page = next++, content = next++, mark = next++;
      const std::string text = "BT /F1 12 Tf 72 700 Td (SECRET" + std::to_string(i) +
                               ") Tj ET\nBT /F1 12 Tf 72 600 Td (Public text) Tj ET\n";
      doc.set_object(content, 0,
                     cos::Object::stream(cos::Stream::create({}, cos::Bytes(text.begin(), text.end()))));
      cos::Dictionary annotation;
      annotation.set("Type", cos::Object::name("Annot"));
      annotation.set("Subtype", cos::Object::name("Redact"));
      annotation.set("Rect", cos::Object::array({cos::Object::integer(70), cos::Object::integer(695),
                                                 cos::Object::integer(200), cos::Object::integer(715)}));
      doc.set_object(mark, 0, cos::Object::dictionary(std::move(annotation)));
      cos::Dictionary fonts;
      fonts.set("F1", cos::Object::reference(3, 0));
      cos::Dictionary resources;
      resources.set("Font", cos::Object::dictionary(std::move(fonts)));
      cos::Dictionary dict;
      dict.set("Type", cos::Object::name("Page"));
      dict.set("Parent", cos::Object::reference(2, 0));
      dict.set("MediaBox", cos::Object::array({cos::Object::integer(0), cos::Object::integer(0),
                                               cos::Object::integer(612), cos::Object::integer(792)}));
      dict.set("Resources", cos::Object::dictionary(std::move(resources)));
      dict.set("Contents", cos::Object::reference(content, 0));
      dict.set("Annots", cos::Object::array({cos::Object::reference(mark, 0)}));
      doc.set_object(page, 0, cos::Object::dictionary(std::move(dict)));
      kids.push_back(cos::Object::reference(page, 0));
    }
    cos::Dictionary root;
    root.set("Type", cos::Object::name("Pages"));
    root.set("Kids", cos::Object::array(std::move(kids)));
    root.set("Count", cos::Object::integer(static_cast<std::int64_t>(count)));
    doc.set_object(2, 0, cos::Object::dictionary(std::move(root)));
    cos::Dictionary catalog;
    catalog.set("Type", cos::Object::name("Catalog"));
    catalog.set("Pages", cos::Object::reference(2, 0));
    doc.set_object(1, 0, cos::Object::dictionary(std::move(catalog)));
    doc.trailer.set("Root", cos::Object::reference(1, 0));
    // Opened from saved bytes, as the engine opens files.
    auto bytes = cos::writer::save_full(doc, cos::SaveOptions{});
    if (!bytes) std::abort();
    auto opened = cos::Document::open(cos::ByteBuffer::make(bytes->begin(), bytes->end()));
    if (!opened) std::abort();
    return std::move(*opened);
  }();
  return made;
}

void BM_RedactWordPerPage(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const cos::Document& source = redact_source(count);
  for (auto _ : state) {
    cos::Document doc = source;
    auto applied = redact::apply_marks(doc, std::nullopt);
    if (!applied) {
      state.SkipWithError(applied.error().fmt().c_str());
      break;
    }
    benchmark::DoNotOptimize(applied->overlays.size());
  }
  state.counters["pages_per_second"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RedactWordPerPage)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
