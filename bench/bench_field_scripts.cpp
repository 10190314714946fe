// Custom calculate scripts through the engine's JavaScript host: a form of
// 100 calculated text fields, each `event.value = this.getField("in").value
// * k`, recalculated 100 times (10,000 script runs), each recalculation
// with a fresh hook over a fresh copy of the form, as one edit of the
// session makes them. Every run starts its own script thread and engine
// context, whose time the calling thread spends waiting, so the time is
// wall time; items per second are script runs per second.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "bench_objects.hpp"
#include "cos/document.hpp"
#include "cos/parser.hpp"
#include "engine/forms/form_script_host.hpp"
#include "forms/fill/recalc.hpp"

namespace {

using namespace vexa;

constexpr std::size_t kCalculated = 100;
constexpr std::int64_t kRecalculations = 100;

using bench::parse;

// Field "in" (object 100) and the calculated fields "out.0" ... after it,
// all listed in /CO.
cos::Document scripted_form() {
  cos::Document doc = cos::Document::assemble(cos::Document::Parts{});
  std::string refs = "100 0 R ";
  std::string order;
  doc.set_object(
      100, 0,
      parse("<< /Type /Annot /Subtype /Widget /P 3 0 R /FT /Tx /T (in) /V (3) /Rect [20 760 70 775] >>"));
  for (std::size_t k = 0; k < kCalculated; ++k) {
    const auto number = static_cast<std::uint32_t>(101 + k);
    const double x = 20.0 + 55.0 * static_cast<double>(k % 10);
    const double y = 20.0 + 20.0 * static_cast<double>(k / 10);
    refs += fmt::format("{} 0 R ", number);
    order += fmt::format("{} 0 R ", number);
    doc.set_object(number, 0,
                   parse(fmt::format("<< /Type /Annot /Subtype /Widget /P 3 0 R /FT /Tx /T (out.{}) "
                                     "/Rect [{} {} {} {}] /AA << /C << /S /JavaScript "
                                     "/JS (event.value = this.getField\\(\"in\"\\).value * {};) >> >> >>",
                                     k, x, y, x + 50, y + 15, k + 1)));
  }
  doc.set_object(1, 0,
                 parse(fmt::format("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [{}] /CO [{}] "
                                   "/DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 4 0 R >> >> >> >>",
                                   refs, order)));
  doc.set_object(2, 0, parse("<< /Type /Pages /Kids [3 0 R] /Count 1 >>"));
  doc.set_object(
      3, 0, parse(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [{}] >>", refs)));
  doc.set_object(4, 0,
                 parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
  doc.trailer.set("Root", cos::Object::reference(1, 0));
  return doc;
}

void BM_RecalculateCustomScripts(benchmark::State& state) {
  const cos::Document base = scripted_form();
  std::uint64_t changed = 0;
  for (auto _ : state) {
    cos::Document working = base;
    engine::scripts::ScriptHook hook = engine::forms::form_facts(working, "scripted.pdf");
    auto recalculated = forms::recalculate(working, hook);
    if (!recalculated || !hook.errors.empty()) {
      state.SkipWithError("a calculate script failed");
      break;
    }
    changed += *recalculated;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kCalculated));
  state.counters["changed_per_recalc"] =
      benchmark::Counter(static_cast<double>(changed), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RecalculateCustomScripts)
    ->Iterations(kRecalculations)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
