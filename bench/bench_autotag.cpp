// Automatic tagging of generated text documents: every page draws three
// paragraphs of eight lines and a rule between them, so the work per page
// stays the same and the time should grow with the page count alone.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <vector>

#include "a11y/tags.hpp"
#include "cos/document.hpp"

namespace {

// Writes the PDF by hand with fixed object numbers: 1 is the catalog, 2 the page tree, 3 the font
// and 4 a null object. Page i is object 5 + 2i and its content 6 + 2i, so page 0 takes 5 and 6.
// The order of the add calls must match these numbers.
std::string autotag_bench_pdf(int pages) {
  std::string page_content;
  double y = 740;
  for (int paragraph = 0; paragraph < 3; ++paragraph) {
    page_content += fmt::format("BT /F1 11 Tf 13 TL 72 {} Td\n", y);
    for (int line = 0; line < 8; ++line)
      page_content += fmt::format("(Paragraph {} line {} of generated body text for tagging.) Tj T*\n", paragraph, line);
    page_content += "ET\n";
    // Eight lines of 13 plus a gap of 20 put the paragraphs at 740, 616 and 492. The first rule,
    // at 626, falls between the last baseline above it, 649, and the next paragraph.
    y -= 8 * 13 + 20;
    page_content += fmt::format("q 0.5 w 72 {} m 540 {} l S Q\n", y + 10, y + 10);
  }
  std::string text = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  auto add = [&](const std::string& body) {
    // Recorded before the text grows, so it is where the object begins; the new count is then its
    // number.
    offsets.push_back(text.size());
    text += fmt::format("{} 0 obj\n{}\nendobj\n", offsets.size(), body);
  };
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += fmt::format("{} 0 R ", 5 + 2 * i);
  add("<< /Type /Catalog /Pages 2 0 R >>");
  add(fmt::format("<< /Type /Pages /Kids [{}] /Count {} /Resources << /Font << /F1 3 0 R >> >> >>", kids, pages));
  add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  // Occupies number 4, so that the pages start at 5.
  add("null");
  for (int i = 0; i < pages; ++i) {
    add(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents {} 0 R >>", 6 + 2 * i));
    add(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", page_content.size(), page_content));
  }
  const std::size_t xref = text.size();
  text += fmt::format("xref\n0 {}\n0000000000 65535 f \n", offsets.size() + 1);
  // A cross-reference entry must be exactly 20 bytes long, which is why the offset is padded to
  // ten digits and a space precedes the line feed.
  for (std::size_t offset : offsets) text += fmt::format("{:010} 00000 n \n", offset);
  text += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", offsets.size() + 1, xref);
  return text;
}

void BM_Autotag(benchmark::State& state) {
  const std::string pdf = autotag_bench_pdf(static_cast<int>(state.range(0)));
  const auto bytes = vexa::cos::ByteBuffer::make(pdf.begin(), pdf.end());
  auto opened = vexa::cos::Document::open(bytes);
  if (!opened) {
    state.SkipWithError("the generated document does not open");
    return;
  }
  for (auto _ : state) {
    // Each iteration tags its own Document, so no run starts from the previous run's tags. Parsing
    // stays outside the timing; this copy is inside it.
    vexa::cos::Document doc = *opened;
    auto outcome = vexa::a11y::autotag(doc);
    if (!outcome) {
      state.SkipWithError(outcome.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(outcome->tags);
  }
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Autotag)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
