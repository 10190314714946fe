// Speed and size of the PNG writer on page rasters at 150 dpi: a generated
// page of black text, the same text in colour, and a photograph-like raster
// (a gradient with noise). VEXA_BENCH_PNG_PAGE=FILE:PAGE adds a page of a
// real document (1-based page number). Rates are in raster bytes per
// second; the counter "bytes" is the size of the file written.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/export/export_raster.hpp"
#include "render/session.hpp"
#include "testing/pdf_builder.hpp"

namespace {

using vexa::render::Raster;

constexpr float kScale = 150.0f / 72.0f;

Raster render_page(vexa::render::SharedFile bytes, std::uint64_t page) {
  vexa::render::RenderSession session(std::move(bytes), vexa::render::RenderSource{});
  vexa::render::PageRequest request;
  request.page = page;
  request.scale = kScale;
  vexa::render::PageResult result = session.render(request);
  return result.raster.value_or(Raster{});
}

// A letter-size page of 50 lines of 10-point Helvetica in the given colour.
Raster text_page(const char* colour) {
  std::string content = fmt::format("BT /F1 10 Tf 12 TL {} rg 56 740 Td ", colour);
  for (int line = 0; line < 50; ++line) {
    content += fmt::format(
        "(Line {} of a page set in ten-point type, words of several lengths, 0123456789.) '", line + 1);
  }
  content += " ET";
  const std::string pdf =
      vexa::testing::one_page(content, "/MediaBox [0 0 612 792]", "<< /Font << /F1 5 0 R >> >>",
                              {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  return render_page(vexa::testing::shared(pdf), 0);
}

// A raster of the page's size whose colours vary smoothly, with noise of
// its own in each channel on top, as a photograph's do.
Raster photo_page() {
  Raster raster;
  raster.width = 1275;
  raster.height = 1650;
  raster.pixels.reserve(std::size_t{raster.width} * raster.height * 4);
  std::uint32_t seed = 12345;
  for (std::uint32_t y = 0; y < raster.height; ++y) {
    for (std::uint32_t x = 0; x < raster.width; ++x) {
      for (const std::uint32_t base : {x / 5, y / 7, (x + y) / 12}) {
        seed = seed * 1103515245u + 12345u;
        const int noise = static_cast<int>((seed >> 16) & 0x0F) - 8;
        raster.pixels.push_back(
            static_cast<std::uint8_t>(std::clamp<int>(static_cast<int>(base % 256) + noise, 0, 255)));
      }
      raster.pixels.push_back(255);
    }
  }
  return raster;
}

Raster named_page() {
  const char* named = std::getenv("VEXA_BENCH_PNG_PAGE");
  if (!named) return {};
  const std::string text = named;
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) return {};
  std::ifstream in(text.substr(0, colon), std::ios::binary);
  auto bytes =
      vexa::cos::ByteBuffer::make(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  const std::uint64_t page = std::strtoull(text.c_str() + colon + 1, nullptr, 10);
  return page == 0 ? Raster{} : render_page(bytes, page - 1);
}

void encode(benchmark::State& state, const Raster& raster) {
  if (raster.pixels.empty()) {
    state.SkipWithError("no raster");
    return;
  }
  std::size_t size = 0;
  for (auto _ : state) {
    auto png = vexa::engine::export_::encode_png(raster.width, raster.height, raster.pixels);
    if (!png) {
      state.SkipWithError(png.error().c_str());
      return;
    }
    size = png->size();
    benchmark::DoNotOptimize(png->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raster.pixels.size()));
  state.counters["bytes"] = static_cast<double>(size);
}

void BM_PngBlackText(benchmark::State& state) {
  static const Raster raster = text_page("0 0 0");
  encode(state, raster);
}
BENCHMARK(BM_PngBlackText)->Unit(benchmark::kMillisecond);

void BM_PngColourText(benchmark::State& state) {
  static const Raster raster = text_page("0.1 0.3 0.7");
  encode(state, raster);
}
BENCHMARK(BM_PngColourText)->Unit(benchmark::kMillisecond);

void BM_PngPhoto(benchmark::State& state) {
  static const Raster raster = photo_page();
  encode(state, raster);
}
BENCHMARK(BM_PngPhoto)->Unit(benchmark::kMillisecond);

void BM_PngNamedPage(benchmark::State& state) {
  static const Raster raster = named_page();
  encode(state, raster);
}
BENCHMARK(BM_PngNamedPage)->Unit(benchmark::kMillisecond);

}  // namespace
