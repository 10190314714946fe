// The office export of a 352-page book: every page a heading across the
// page over two columns of 45 lines of body text, so the columns' reading
// order, the line joining and the paragraph headings all run. The whole
// export runs per iteration (page contents from the open document, layout,
// the writer); the counter gives pages per second for Markdown, HTML, RTF,
// DOCX, ODT and PPTX.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "engine/export/office_export.hpp"
#include "engine/session.hpp"
#include "flat_pages.hpp"

namespace {

using namespace vexa;

constexpr std::size_t kBookPages = 352;
// With a 12-point leading from y = 700, the 45 lines of a column run from y = 688 down to y = 160,
// so they stay on the page and below the heading at y = 740.
constexpr int kColumnLines = 45;

std::string book_page_content(std::size_t page) {
  std::string text = "BT /F1 18 Tf 72 740 Td (Chapter " + std::to_string(page + 1) + ") Tj ET\n";
  for (int column = 0; column < 2; ++column) {
    const int x = column == 0 ? 72 : 320;
    // TL sets the leading that the ' operator below moves down by before it shows its string.
    // Without it the leading is 0 and all the lines of a column would land on one baseline.
    text += "BT /F1 10 Tf 12 TL " + std::to_string(x) + " 700 Td\n";
    for (int line = 0; line < kColumnLines; ++line)
      text += "(Line " + std::to_string(line + 1) + " of column " + std::to_string(column + 1) +
              " reads on and on.) '\n";
    text += "ET\n";
  }
  return text;
}

// Built on the first call and kept for the rest of the run, so the formats export the same bytes.
// A failure while building aborts the whole run.
const cos::SharedBuffer& book_bytes() {
  static const cos::SharedBuffer bytes = [] {
    cos::Document doc = bench::flat_pages_document(kBookPages);
    // Object numbers are computed, not looked up: with 352 pages, the pages are 3 to 354, their
    // contents 355 to 706 and the shared font 707. This relies on flat_pages_document numbering
    // its pages from 3 in order.
    const auto font_number = static_cast<std::uint32_t>(3 + 2 * kBookPages);
    cos::Dictionary font;
    font.set("Type", cos::Object::name("Font"));
    font.set("Subtype", cos::Object::name("Type1"));
    font.set("BaseFont", cos::Object::name("Helvetica"));
    doc.set_object(font_number, 0, cos::Object::dictionary(std::move(font)));
    for (std::size_t i = 0; i < kBookPages; ++i) {
      const auto page_number = static_cast<std::uint32_t>(3 + i);
      const auto content_number = static_cast<std::uint32_t>(3 + kBookPages + i);
      const std::string text = book_page_content(i);
      doc.set_object(content_number, 0,
                     cos::Object::stream(cos::Stream::create({}, cos::Bytes(text.begin(), text.end()))));
      auto page = doc.resolve_dictionary(cos::Object::reference(page_number, 0));
      if (!page) std::abort();
      // Work on a copy of the page's dictionary, so that entries other than Resources and Contents
      // carry over when the object is set again.
      cos::Dictionary updated = *page;
      cos::Dictionary fonts;
      fonts.set("F1", cos::Object::reference(font_number, 0));
      cos::Dictionary resources;
      resources.set("Font", cos::Object::dictionary(std::move(fonts)));
      updated.set("Resources", cos::Object::dictionary(std::move(resources)));
      updated.set("Contents", cos::Object::reference(content_number, 0));
      doc.set_object(page_number, 0, cos::Object::dictionary(std::move(updated)));
    }
    auto saved = cos::writer::save_full(doc, cos::SaveOptions{});
    if (!saved) std::abort();
    return cos::ByteBuffer::adopt(std::move(*saved));
  }();
  return bytes;
}

// Building and opening the book happen before the loop, so their cost stays out of the timing.
void BM_ExportOffice(benchmark::State& state, engine::export_::OfficeFormat format) {
  engine::Session session;
  const auto id = session.open_document("book.pdf", std::nullopt, book_bytes());
  if (!id) {
    state.SkipWithError("the book did not open");
    return;
  }
  const engine::OpenDocument& document = *session.find(*id);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto exported = engine::export_::export_office(document, format, {});
    if (!exported || exported->bytes.empty()) {
      state.SkipWithError("the export failed");
      return;
    }
    // Keeps the size of the latest export, not a sum over the iterations.
    bytes = exported->bytes.size();
    benchmark::DoNotOptimize(exported->bytes.data());
  }
  // The library multiplies this value by the iterations and divides by the measured time: exports
  // taking 0.5 s each give 352 / 0.5 = 704 pages per second.
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(kBookPages), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes"] = static_cast<double>(bytes);
}

// The second argument becomes the suffix of the benchmark's name, as in BM_ExportOffice/markdown,
// and the third is passed as format.
BENCHMARK_CAPTURE(BM_ExportOffice, markdown, engine::export_::OfficeFormat::Markdown)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportOffice, html, engine::export_::OfficeFormat::Html)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportOffice, rtf, engine::export_::OfficeFormat::Rtf)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportOffice, docx, engine::export_::OfficeFormat::Docx)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportOffice, odt, engine::export_::OfficeFormat::Odt)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportOffice, pptx, engine::export_::OfficeFormat::Pptx)->Unit(benchmark::kMillisecond);

}  // namespace
