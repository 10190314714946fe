// Fonts for new text: subsetting the built-in Inter face for a text of
// 2,000 characters (Latin, Cyrillic and Greek), and the whole embedding of
// that text (checks, subset, widths, ToUnicode map and the font objects).
// Rates are in characters of text per second.
#include <benchmark/benchmark.h>
#include <hb.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cos/document.hpp"
#include "cos/utf8.hpp"
#include "fonts/builtin_faces.hpp"
#include "fonts/embed.hpp"
#include "fonts/subset.hpp"

namespace {

constexpr std::size_t kTextChars = 2000;

// The lookup runs once, and its static result lives until the program ends, so the returned span
// does not outlast it. A face that is not found gives an empty span.
std::span<const std::uint8_t> inter() {
  static const auto face = vexa::fonts::builtin_face("Inter", "Regular");
  return face ? face->program : std::span<const std::uint8_t>{};
}

// Running text in three scripts, cut to kTextChars characters.
const std::u32string& sample_chars() {
  static const std::u32string text = [] {
    const std::u32string phrases[] = {
        U"The quick brown fox jumps over the lazy dog, 1234567890. ",
        U"Съешь же ещё этих мягких французских булок, да выпей чаю. ",
        U"Ξεσκεπάζω την ψυχοφθόρα βδελυγμία, γρήγορα! ",
    };
    std::u32string out;
    // Whole phrases are added in turn until the text is long enough, then the surplus is cut. In
    // UTF-32 one element is one code point, so the cut cannot split a character.
    for (std::size_t i = 0; out.size() < kTextChars; ++i) out += phrases[i % 3];
    out.resize(kTextChars);
    return out;
  }();
  return text;
}

std::string sample_text() {
  std::string out;
  // The UTF-8 text has more than kTextChars bytes, as Cyrillic and Greek letters take two each;
  // the rates still count characters.
  for (const char32_t c : sample_chars()) vexa::cos::append_utf8(out, c);
  return out;
}

void BM_SubsetInter(benchmark::State& state) {
  const auto program = inter();
  // The blob only borrows the program's bytes, with no destroy callback, so they must outlive it.
  hb_blob_t* blob =
      hb_blob_create(reinterpret_cast<const char*>(program.data()), static_cast<unsigned>(program.size()),
                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  std::vector<std::uint32_t> glyphs;
  for (const char32_t c : sample_chars()) {
    hb_codepoint_t g = 0;
    // Characters without a glyph are left out, while repeated ones stay in the list as often as
    // they occur.
    if (hb_font_get_nominal_glyph(font, c, &g)) glyphs.push_back(g);
  }
  // The glyph numbers are plain integers, so the HarfBuzz objects can go before timing starts.
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  const std::u32string& chars = sample_chars();
  std::size_t size = 0;
  for (auto _ : state) {
    auto subset = vexa::fonts::subset_program(program, {glyphs, {chars.data(), chars.size()}});
    if (!subset) state.SkipWithError(subset.error().c_str());
    size = subset ? subset->size() : 0;
    benchmark::DoNotOptimize(subset);
  }
  state.counters["subset_bytes"] = static_cast<double>(size);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kTextChars));
}
BENCHMARK(BM_SubsetInter)->Unit(benchmark::kMillisecond);

void BM_EmbedInterForAddedText(benchmark::State& state) {
  const std::string text = sample_text();
  for (auto _ : state) {
    // A new document for each pass keeps font objects from piling up from one pass to the next;
    // creating it is part of the measured time.
    vexa::cos::Document doc = vexa::cos::Document::create();
    auto added = vexa::fonts::embed_for_added_text(doc, {}, inter(), text);
    if (!added) state.SkipWithError(added.error().c_str());
    benchmark::DoNotOptimize(added);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kTextChars));
}
BENCHMARK(BM_EmbedInterForAddedText)->Unit(benchmark::kMillisecond);

}  // namespace
