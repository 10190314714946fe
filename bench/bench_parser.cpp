// Throughput of the object parser over generated PDF object syntax: bare
// values, indirect objects with streams read through a shared file buffer,
// and the endstream index.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cos/parser.hpp"

namespace {

using namespace vexa::cos;

// A small deterministic generator, so that every run parses the same bytes.
struct Rng {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::uint32_t next(std::uint32_t bound) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>((state >> 33) % bound);
  }
};

// One value of the kind found in page, font and annotation dictionaries.
void append_value(std::string& out, Rng& rng) {
  static const char* const names[] = {"Type",     "Page",           "Font",      "Subtype", "Type1",
                                      "BaseFont", "Helvetica-Bold", "Resources", "ProcSet", "FlateDecode"};
  fmt::format_to(std::back_inserter(out), "<</Type/{} /Parent {} 0 R /MediaBox [0 0 612 792.5]",
                 names[rng.next(10)], rng.next(5000));
  out += " /Widths [";
  for (int i = 0, n = 8 + static_cast<int>(rng.next(24)); i < n; ++i) {
    fmt::format_to(std::back_inserter(out), "{} ", 200 + rng.next(800));
  }
  out += "]";
  fmt::format_to(std::back_inserter(out), " /Matrix [0.001 0 0 -0.001 {}.25 {}.5]", rng.next(100),
                 rng.next(100));
  fmt::format_to(std::back_inserter(out), " /T (Annotation \\(no. {}\\) text\\n) /ID <{:08x}{:08x}>",
                 rng.next(1000), rng.next(0xFFFFFFFF), rng.next(0xFFFFFFFF));
  fmt::format_to(std::back_inserter(out), " /Name#20With#23Escapes /{} /Flag true /Opt null",
                 names[rng.next(10)]);
  out += " /Kids [";
  for (int i = 0, n = static_cast<int>(rng.next(6)); i < n; ++i)
    fmt::format_to(std::back_inserter(out), "{} 0 R ", rng.next(9000));
  out += "]>>";
}

// About `size` bytes of values separated by line ends.
std::string make_values(std::size_t size) {
  Rng rng;
  std::string out;
  out.reserve(size + 1024);
  while (out.size() < size) {
    append_value(out, rng);
    out += '\n';
  }
  return out;
}

// A file body of indirect objects, one in four a stream; fills the offsets.
std::string make_objects(std::size_t size, std::vector<std::uint64_t>& offsets) {
  Rng rng;
  std::string out = "%PDF-1.7\n";
  out.reserve(size + 4096);
  for (std::uint32_t number = 1; out.size() < size; ++number) {
    offsets.push_back(out.size());
    fmt::format_to(std::back_inserter(out), "{} 0 obj\n", number);
    if (number % 4 == 0) {
      const std::size_t length = 200 + rng.next(2000);
      fmt::format_to(std::back_inserter(out), "<</Length {} /Filter/FlateDecode>>\nstream\n", length);
      for (std::size_t i = 0; i < length; ++i) out += static_cast<char>(rng.next(256));
      out += "\nendstream\n";
    } else {
      append_value(out, rng);
      out += '\n';
    }
    out += "endobj\n";
  }
  return out;
}

constexpr std::size_t kSize = 4 << 20;

void BM_ParseValues(benchmark::State& state) {
  const std::string text = make_values(kSize);
  for (auto _ : state) {
    parser::Lexer lx(as_bytes(text));
    std::size_t count = 0;
    for (;;) {
      parser::skip_space(lx);
      if (lx.at_end()) break;
      lx.values = 0;
      auto value = parser::parse_object(lx);
      if (!value) {
        state.SkipWithError(value.error().fmt().c_str());
        return;
      }
      benchmark::DoNotOptimize(value);
      ++count;
    }
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseValues)->Unit(benchmark::kMillisecond);

void BM_ReadIndirectObjects(benchmark::State& state) {
  std::vector<std::uint64_t> offsets;
  const std::string text = make_objects(kSize, offsets);
  const auto buffer = ByteBuffer::make(text.begin(), text.end());
  const BytesView data(*buffer);
  for (auto _ : state) {
    for (std::uint64_t offset : offsets) {
      auto object = parser::read_indirect_object(data, &buffer, offset);
      if (!object) {
        state.SkipWithError(object.error().fmt().c_str());
        return;
      }
      benchmark::DoNotOptimize(object);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["objects"] = static_cast<double>(offsets.size());
}
BENCHMARK(BM_ReadIndirectObjects)->Unit(benchmark::kMillisecond);

// The small dictionaries a form of many pages is made of, read one at a
// time as opening it reads them: a page and its widget whole, and a page
// for the few keys a page tree walk keeps.
void BM_ParseSmallDictionaries(benchmark::State& state) {
  static const std::string kPage =
      "<< /Annots [ 8333 0 R ] /Contents 28335 0 R /MediaBox 20006 0 R /Parent 3 0 R "
      "/Resources << /Font << /F1 20007 0 R >> >> /Type /Page >>";
  static const std::string kWidget =
      "<< /DA (/Helv 10 Tf 0 g) /FT /Tx /P 18333 0 R /Rect [ 72 700 272 724 ] /Subtype /Widget "
      "/T (p8329) /Type /Annot >>";
  static constexpr std::string_view kWalkKeys[] = {"Type", "Kids", "Count"};
  const int kind = static_cast<int>(state.range(0));
  const std::string& text = kind == 1 ? kWidget : kPage;
  for (auto _ : state) {
    parser::Lexer lx(as_bytes(text));
    auto value = kind == 2 ? parser::parse_object_keeping(lx, kWalkKeys) : parser::parse_object(lx);
    if (!value) {
      state.SkipWithError(value.error().fmt().c_str());
      return;
    }
    benchmark::DoNotOptimize(value);
  }
  state.SetLabel(kind == 0 ? "page" : kind == 1 ? "widget" : "page, walk keys");
}
BENCHMARK(BM_ParseSmallDictionaries)->Arg(0)->Arg(1)->Arg(2);

// The objects a first look at a book of many pages reads, as it reads them:
// pages for the keys of the page walk and the report, link annotations for
// the keys that tell a link, and their actions whole. Arg 1 reads them whole.
void BM_ParseBookObjects(benchmark::State& state) {
  static const std::string kPage =
      "<< /Annots [ 254 0 R ] /Contents 22556 0 R /CropBox [ 41.759995 41.759995 438.23999 636.23999 ] "
      "/MediaBox [ 0 0 480 678 ] /Parent 3 0 R /Resources << /ExtGState << /GS0 54 0 R /GS1 59 0 R >> "
      "/Font << /T1_0 52 0 R /T1_1 57 0 R /T1_2 51 0 R /T1_3 55 0 R /T1_4 53 0 R >> /ProcSet [ /PDF /Text ] "
      "/XObject << /Fm0 22468 0 R >> >> /Rotate 0 /TrimBox [ 42 42 438 636 ] /Type /Page >>";
  static const std::string kLink =
      "<< /A 18 0 R /BS << /S /S /Type /Border /W 0 >> /Border [ 0 0 0 ] /H /I /Rect [ 209.0 595.0 401.0 "
      "665.0 ] /Subtype /Link /Type /Annot >>";
  static const std::string kAction = "<< /D [ 80 0 R /Fit ] /S /GoTo >>";
  static constexpr std::string_view kPageKeys[] = {"Annots", "Trans", "Dur", "Type"};
  static constexpr std::string_view kLinkKeys[] = {"Subtype", "T", "Contents", "M", "NM", "IRT", "A", "Dest"};
  static constexpr std::string_view kActionKeys[] = {"S",         "D", "URI",   "F",         "Win",
                                                     "NewWindow", "N", "State", "PreserveRB"};
  const bool whole = state.range(0) == 1;
  const auto read = [&](const std::string& text, std::span<const std::string_view> keys) {
    parser::Lexer lx(as_bytes(text));
    auto value = whole ? parser::parse_object(lx) : parser::parse_object_keeping(lx, keys);
    if (!value) state.SkipWithError(value.error().fmt().c_str());
    benchmark::DoNotOptimize(value);
  };
  for (auto _ : state) {
    read(kPage, kPageKeys);
    read(kLink, kLinkKeys);
    read(kAction, kActionKeys);
  }
  state.SetLabel(whole ? "whole" : "kept keys");
}
BENCHMARK(BM_ParseBookObjects)->Arg(0)->Arg(1);

void BM_BuildEndstreamIndex(benchmark::State& state) {
  std::vector<std::uint64_t> offsets;
  const std::string text = make_objects(kSize, offsets);
  for (auto _ : state) {
    auto index = parser::build_endstream_index(as_bytes(text));
    benchmark::DoNotOptimize(index);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BuildEndstreamIndex)->Unit(benchmark::kMillisecond);

}  // namespace
