// The scan clean-up of a document of 50 scanned pages: every page draws its
// own grey picture of 1275 x 1650 pixels (150 dpi US Letter) of yellowed,
// unevenly lit paper with lines of dark strokes and specks. Measured: the
// cleaning job on the plan's snapshot (decode, clean at the tool's
// defaults with despeckle on, encode), in pages per second.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <random>
#include <string>
#include <vector>

#include "engine/scan/scan_cleanup.hpp"
#include "engine/session.hpp"

namespace {

constexpr int kPages = 50;
constexpr int kWidth = 1275;
constexpr int kHeight = 1650;

std::string scanned_samples(int seed) {
  std::mt19937 random(static_cast<unsigned>(seed));
  std::string out(static_cast<std::size_t>(kWidth) * kHeight, '\0');
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Paper darker towards the left edge (a gutter shadow) and the bottom.
      int v = 214 - (x < 120 ? (120 - x) / 2 : 0) - y / 60 + static_cast<int>(random() % 7);
      if ((y % 30) < 4 && (x % 40) < 30 && x > 150 && x < kWidth - 150) v = 40;
      out[static_cast<std::size_t>(y) * kWidth + x] = static_cast<char>(v);
    }
  }
  for (int k = 0; k < 300; ++k)
    out[static_cast<std::size_t>(random() % kHeight) * kWidth + random() % kWidth] = '\x10';
  return out;
}

std::string scan_document() {
  std::string text = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  auto add = [&](const std::string& body) {
    offsets.push_back(text.size());
    text += fmt::format("{} 0 obj\n{}\nendobj\n", offsets.size(), body);
  };
  std::string kids;
  for (int i = 0; i < kPages; ++i) kids += fmt::format("{} 0 R ", 3 + 3 * i);
  add("<< /Type /Catalog /Pages 2 0 R >>");
  add(fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, kPages));
  const std::string content = "q 612 0 0 792 0 0 cm /Im0 Do Q";
  for (int i = 0; i < kPages; ++i) {
    add(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 {} 0 R >> >> "
                    "/Contents {} 0 R >>",
                    5 + 3 * i, 4 + 3 * i));
    add(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
    const std::string samples = scanned_samples(i);
    add(fmt::format("<< /Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /DeviceGray "
                    "/BitsPerComponent 8 /Length {} >>\nstream\n{}\nendstream",
                    kWidth, kHeight, samples.size(), samples));
  }
  const std::size_t xref = text.size();
  text += fmt::format("xref\n0 {}\n0000000000 65535 f \n", offsets.size() + 1);
  for (std::size_t offset : offsets) text += fmt::format("{:010} 00000 n \n", offset);
  text += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", offsets.size() + 1, xref);
  return text;
}

void BM_ScanCleanup50Pages(benchmark::State& state) {
  using namespace vexa;
  const std::string pdf = scan_document();
  engine::Session session;
  auto opened = session.open_document("scans.pdf", std::nullopt, cos::ByteBuffer::make(pdf.begin(), pdf.end()));
  if (!opened) {
    state.SkipWithError("the document did not open");
    return;
  }
  // Level 60: edge shadows, normalisation and despeckle all on.
  const std::uint32_t options = 0x3C0101;
  auto plan = engine::scan::plan_images(session, *opened, {}, options);
  if (!plan || plan->candidates.size() != kPages) {
    state.SkipWithError("the plan does not hold every page");
    return;
  }
  for (auto _ : state) {
    auto done = engine::scan::clean_images(*plan, {});
    if (!done || done->cleaned.size() != kPages) state.SkipWithError("not every page was cleaned");
    benchmark::DoNotOptimize(done);
  }
  state.SetItemsProcessed(state.iterations() * kPages);
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations() * kPages),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScanCleanup50Pages)->Unit(benchmark::kSecond)->Iterations(2);

}  // namespace
