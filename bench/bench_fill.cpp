// Form filling on a generated form of 1,000 text fields and 200 totals,
// each total the AFSimple_Calculate sum of five of the fields, all totals
// listed in /CO: one import of a value into every field (one
// recalculation of all the totals), and one fill of a single field (its
// recalculation runs every total again, and only one changes).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "bench_objects.hpp"
#include "cos/document.hpp"
#include "cos/parser.hpp"
#include "forms/fields/read.hpp"
#include "forms/fill/recalc.hpp"
#include "forms/fields/values.hpp"

namespace {

using namespace vexa;

constexpr std::size_t kInputs = 1000;
constexpr std::size_t kTotals = 200;

using bench::parse;

// Inputs "in.0" ... as objects 100..., totals "total.0" ... after them,
// all merged field and widget dictionaries on one page.
cos::Document totals_form() {
  cos::Document doc = cos::Document::assemble(cos::Document::Parts{});
  std::string refs;
  std::string totals;
  const auto place = [](std::size_t i) {
    const double x = 20.0 + 55.0 * static_cast<double>(i % 10);
    const double y = 20.0 + 6.0 * static_cast<double>(i / 10);
    return fmt::format("/Rect [{} {} {} {}]", x, y, x + 50, y + 5);
  };
  for (std::size_t i = 0; i < kInputs; ++i) {
    const auto number = static_cast<std::uint32_t>(100 + i);
    refs += fmt::format("{} 0 R ", number);
    doc.set_object(number, 0,
                   parse(fmt::format("<< /Type /Annot /Subtype /Widget /P 3 0 R /FT /Tx /T (in.{}) {} >>", i,
                                     place(i))));
  }
  for (std::size_t k = 0; k < kTotals; ++k) {
    const auto number = static_cast<std::uint32_t>(100 + kInputs + k);
    refs += fmt::format("{} 0 R ", number);
    totals += fmt::format("{} 0 R ", number);
    std::string names;
    for (std::size_t j = 0; j < 5; ++j) names += fmt::format("{}in.{}", j ? ", " : "", 5 * k + j);
    doc.set_object(number, 0,
                   parse(fmt::format(
                       "<< /Type /Annot /Subtype /Widget /P 3 0 R /FT /Tx /T (total.{}) {} "
                       "/AA << /C << /S /JavaScript /JS (AFSimple_Calculate\\(\"SUM\", \"{}\"\\);) >> >> >>",
                       k, place(kInputs + k), names)));
  }
  doc.set_object(1, 0,
                 parse(fmt::format("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [{}] /CO [{}] "
                                   "/DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 4 0 R >> >> >> >>",
                                   refs, totals)));
  doc.set_object(2, 0, parse("<< /Type /Pages /Kids [3 0 R] /Count 1 >>"));
  doc.set_object(
      3, 0, parse(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [{}] >>", refs)));
  doc.set_object(4, 0,
                 parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
  doc.trailer.set("Root", cos::Object::reference(1, 0));
  return doc;
}

void BM_ImportThousandValues(benchmark::State& state) {
  const cos::Document base = totals_form();
  std::vector<std::pair<std::string, forms::FieldValue>> pairs;
  for (std::size_t i = 0; i < kInputs; ++i) {
    pairs.emplace_back(fmt::format("in.{}", i), forms::value::Text{std::to_string(i % 97)});
  }
  {
    // The totals come out right: total.0 sums in.0 to in.4.
    cos::Document doc = base;
    (void)forms::import_values(doc, pairs);
    for (const forms::Field& field : forms::read_form(doc).fields) {
      if (field.name == "total.0" && field.values != std::vector<std::string>{"10"}) {
        state.SkipWithError("wrong total");
        return;
      }
    }
  }
  for (auto _ : state) {
    state.PauseTiming();
    cos::Document doc = base;
    state.ResumeTiming();
    auto results = forms::import_values(doc, pairs);
    if (!results) state.SkipWithError("import failed");
    benchmark::DoNotOptimize(results);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kInputs);
}
BENCHMARK(BM_ImportThousandValues)->Unit(benchmark::kMillisecond);

void BM_FillOneOfThousand(benchmark::State& state) {
  const cos::Document base = totals_form();
  forms::NoScripts none;
  for (auto _ : state) {
    state.PauseTiming();
    cos::Document doc = base;
    state.ResumeTiming();
    auto filled = forms::set_field_values(doc, "in.7", forms::value::Text{"12"}, none);
    if (!filled) state.SkipWithError("fill failed");
  }
}
BENCHMARK(BM_FillOneOfThousand)->Unit(benchmark::kMillisecond);

}  // namespace
