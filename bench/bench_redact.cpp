// Redacting one word on every page: each page shows two words and a Redact
// annotation covers the first. The whole apply runs (rewrite, overlays,
// annotations, pruning and the check of every page); the counter gives
// pages per second. In the tagged document each word is the marked content
// of its own paragraph element below one document element, the covered one
// carrying the word as /ActualText, so the structure tree clean-up of every
// page runs too; comparing 200 and 2,000 pages shows whether the work grows
// linearly with the document.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "cos/document.hpp"
#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "redact/apply.hpp"

namespace {

using namespace vexa;

// The corners go in as left, bottom, right, top in points, and nothing sorts them, so the caller
// passes the lower left corner first.
cos::Object rect(int x0, int y0, int x1, int y1) {
  return cos::Object::array({cos::Object::integer(x0), cos::Object::integer(y0), cos::Object::integer(x1),
                             cos::Object::integer(y1)});
}

// Objects: 1 catalog, 2 page tree, 3 font, 4 structure tree root, 5
// document element (the last two only when tagged); then per page: page,
// content, mark and, when tagged, two paragraphs.
cos::Document redact_source(std::size_t count, bool tagged) {
  // The document starts without objects and each number is assigned by hand. References can
  // therefore be written before their target exists, as every page does with its parent, object 2,
  // which is set only after the loop.
  cos::Document doc = cos::Document::assemble(cos::Document::Parts{});
  cos::Dictionary font;
  font.set("Type", cos::Object::name("Font"));
  font.set("Subtype", cos::Object::name("Type1"));
  font.set("BaseFont", cos::Object::name("Helvetica"));
  doc.set_object(3, 0, cos::Object::dictionary(std::move(font)));
  cos::Array kids;
  cos::Array paragraphs;
  cos::Array parent_tree;
  // Numbers 4 and 5 are held back only for the structure tree. An untagged page i takes 4 + 3i to
  // 6 + 3i; a tagged one takes five numbers from 6 + 5i, so its second page is object 11.
  std::uint32_t next = tagged ? 6 : 4;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t page = next++, content = next++, mark = next++;
    // The word differs from page to page and holds no parenthesis or backslash, so it can stand in
    // a PDF string without escaping.
    const std::string word = "SECRET" + std::to_string(i);
    const std::string shown = "BT /F1 12 Tf 72 700 Td (" + word + ") Tj ET\n";
    const std::string other = "BT /F1 12 Tf 72 600 Td (Public text) Tj ET\n";
    // MCIDs count within one page, so they restart at 0 here. 0 is the covered word and 1 the
    // public one; the /K values and the order of the parent tree entries below must agree with
    // this.
    const std::string text =
        tagged ? "/P << /MCID 0 >> BDC " + shown + "EMC\n/P << /MCID 1 >> BDC " + other + "EMC\n"
               : shown + other;
    doc.set_object(content, 0,
                   cos::Object::stream(cos::Stream::create({}, cos::Bytes(text.begin(), text.end()))));
    cos::Dictionary annotation;
    annotation.set("Type", cos::Object::name("Annot"));
    annotation.set("Subtype", cos::Object::name("Redact"));
    // The box spans y 695 to 715 around the baseline at 700 and leaves the line at 600 alone. The
    // longest word, SECRET1999, is about 75 points wide in 12-point Helvetica, so it ends near x
    // 147, well inside 200.
    annotation.set("Rect", rect(70, 695, 200, 715));
    doc.set_object(mark, 0, cos::Object::dictionary(std::move(annotation)));
    if (tagged) {
      const std::uint32_t secret = next++, open = next++;
      for (const auto& [number, mcid] : {std::pair{secret, 0}, std::pair{open, 1}}) {
        cos::Dictionary element;
        element.set("Type", cos::Object::name("StructElem"));
        element.set("S", cos::Object::name("P"));
        element.set("P", cos::Object::reference(5, 0));
        element.set("Pg", cos::Object::reference(page, 0));
        element.set("K", cos::Object::integer(mcid));
        // This puts the covered word in the document a second time, outside the page content, so
        // removing the shown text alone would leave it readable in the structure tree.
        if (mcid == 0) element.set("ActualText", cos::Object::string(word));
        doc.set_object(number, 0, cos::Object::dictionary(std::move(element)));
        paragraphs.push_back(cos::Object::reference(number, 0));
      }
      // A number tree lists key and value in turn with the keys ascending, which the loop order
      // gives. Key i is the page's /StructParents, and the value is an array indexed by MCID, so
      // the covered paragraph has to come first.
      parent_tree.push_back(cos::Object::integer(static_cast<std::int64_t>(i)));
      parent_tree.push_back(
          cos::Object::array({cos::Object::reference(secret, 0), cos::Object::reference(open, 0)}));
    }
    cos::Dictionary fonts;
    fonts.set("F1", cos::Object::reference(3, 0));
    cos::Dictionary resources;
    resources.set("Font", cos::Object::dictionary(std::move(fonts)));
    cos::Dictionary dict;
    dict.set("Type", cos::Object::name("Page"));
    dict.set("Parent", cos::Object::reference(2, 0));
    dict.set("MediaBox", rect(0, 0, 612, 792));
    dict.set("Resources", cos::Object::dictionary(std::move(resources)));
    dict.set("Contents", cos::Object::reference(content, 0));
    dict.set("Annots", cos::Object::array({cos::Object::reference(mark, 0)}));
    if (tagged) dict.set("StructParents", cos::Object::integer(static_cast<std::int64_t>(i)));
    doc.set_object(page, 0, cos::Object::dictionary(std::move(dict)));
    kids.push_back(cos::Object::reference(page, 0));
  }
  cos::Dictionary catalog;
  catalog.set("Type", cos::Object::name("Catalog"));
  catalog.set("Pages", cos::Object::reference(2, 0));
  if (tagged) {
    cos::Dictionary document_element;
    document_element.set("Type", cos::Object::name("StructElem"));
    document_element.set("S", cos::Object::name("Document"));
    document_element.set("P", cos::Object::reference(4, 0));
    // The paragraphs of all pages share this one array, 4,000 entries for 2,000 pages. Work that
    // scans it once per page would show as a falling page rate at the larger size.
    document_element.set("K", cos::Object::array(std::move(paragraphs)));
    doc.set_object(5, 0, cos::Object::dictionary(std::move(document_element)));
    cos::Dictionary numbers;
    numbers.set("Nums", cos::Object::array(std::move(parent_tree)));
    cos::Dictionary tree;
    tree.set("Type", cos::Object::name("StructTreeRoot"));
    tree.set("K", cos::Object::reference(5, 0));
    tree.set("ParentTree", cos::Object::dictionary(std::move(numbers)));
    // Keys 0 to count - 1 are taken, so count is the next free one.
    tree.set("ParentTreeNextKey", cos::Object::integer(static_cast<std::int64_t>(count)));
    doc.set_object(4, 0, cos::Object::dictionary(std::move(tree)));
    cos::Dictionary mark_info;
    mark_info.set("Marked", cos::Object::boolean(true));
    catalog.set("StructTreeRoot", cos::Object::reference(4, 0));
    catalog.set("MarkInfo", cos::Object::dictionary(std::move(mark_info)));
  }
  // The page tree comes after the loop because its /Kids list is complete only then.
  cos::Dictionary root;
  root.set("Type", cos::Object::name("Pages"));
  root.set("Kids", cos::Object::array(std::move(kids)));
  root.set("Count", cos::Object::integer(static_cast<std::int64_t>(count)));
  doc.set_object(2, 0, cos::Object::dictionary(std::move(root)));
  doc.set_object(1, 0, cos::Object::dictionary(std::move(catalog)));
  doc.trailer.set("Root", cos::Object::reference(1, 0));
  // Opened from saved bytes, as the engine opens files.
  auto bytes = cos::writer::save_full(doc, cos::SaveOptions{});
  // The function returns a document and has no way to report an error, so a failed set-up ends the
  // program.
  if (!bytes) std::abort();
  auto opened = cos::Document::open(cos::ByteBuffer::make(bytes->begin(), bytes->end()));
  if (!opened) std::abort();
  return std::move(*opened);
}

// One document per size and kind, built once.
const cos::Document& source(std::size_t count, bool tagged) {
  // References into a std::map stay valid when more entries are added, so a document handed out
  // earlier survives the building of the next one.
  static std::map<std::pair<std::size_t, bool>, cos::Document> made;
  auto found = made.find({count, tagged});
  // The look-up comes first because the argument of emplace is evaluated even when the key exists,
  // which would build the whole document again for nothing.
  if (found == made.end()) found = made.emplace(std::pair{count, tagged}, redact_source(count, tagged)).first;
  return found->second;
}

void run_apply(benchmark::State& state, bool tagged) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const cos::Document& document = source(count, tagged);
  for (auto _ : state) {
    // Applying the marks changes the document, so each iteration works on its own copy and the
    // shared source keeps its marks. The copy is made inside the timed loop and is part of the
    // measured time.
    cos::Document doc = document;
    auto applied = redact::apply_marks(doc, std::nullopt);
    if (!applied) {
      state.SkipWithError(applied.error().fmt().c_str());
      break;
    }
    benchmark::DoNotOptimize(applied->overlays.size());
  }
  // The count is multiplied by the iterations and divided by the time: 200 pages in 10 iterations
  // over 2 seconds give 1,000 pages per second.
  state.counters["pages_per_second"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RedactWordPerPage(benchmark::State& state) { run_apply(state, false); }
BENCHMARK(BM_RedactWordPerPage)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_RedactWordPerTaggedPage(benchmark::State& state) { run_apply(state, true); }
BENCHMARK(BM_RedactWordPerTaggedPage)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
