// Changing the properties of many form fields at once, on a generated form
// of 1,000 text fields and 100 totals (each the AFSimple_Calculate sum of
// ten of the fields, all listed in /CO), every field a merged field and
// widget on one page:
//
// - Session/Batch: one undoable edit of 1,000 "Change field properties"
//   operations (a tooltip, read-only and a font size for every text field),
//   as the tool form_set_props sends a list of fields, through the document
//   session, working copy and all;
// - Session/Batch with calculations: the same plus a new calculation for
//   each of the 100 totals, recalculated once after the last change;
// - Forms/Many: the same 1,000 changes through the form module alone
//   (forms::author::set_many_field_properties);
// - Forms/OneAtATime: the peer of Forms/Many, the changes one call each
//   (forms::author::set_field_properties), which reads the whole form per
//   field; 100 fields of the same form, so that the run stays short.
//
// The items per second are fields changed per second. On a shared 15-core
// machine (medians of three): Session/Batch 60 ms for the 1,000 fields,
// with the 100 calculations 96 ms; Forms/Many 51 ms (51 us a field, most
// of it drawing the field's new appearance); Forms/OneAtATime 2.43 ms a
// field, 48x the batch's cost per field, as each call reads the 1,100
// fields of the form again.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench_objects.hpp"
#include "cos/document.hpp"
#include "cos/parser.hpp"
#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "engine/edit_op.hpp"
#include "engine/session.hpp"
#include "forms/author/properties.hpp"

namespace {

using namespace vexa;
namespace author = forms::author;

constexpr std::size_t kInputs = 1000;
constexpr std::size_t kTotals = 100;

using bench::parse;

// Inputs "in.0" ... as objects 100..., totals "total.0" ... after them.
cos::Document props_form() {
  cos::Document doc = cos::Document::assemble(cos::Document::Parts{});
  std::string refs;
  std::string totals;
  const auto place = [](std::size_t i) {
    const double x = 20.0 + 55.0 * static_cast<double>(i % 10);
    const double y = 20.0 + 6.5 * static_cast<double>(i / 10);
    return fmt::format("/Rect [{} {} {} {}]", x, y, x + 50, y + 6);
  };
  for (std::size_t i = 0; i < kInputs; ++i) {
    const auto number = static_cast<std::uint32_t>(100 + i);
    refs += fmt::format("{} 0 R ", number);
    doc.set_object(number, 0,
                   parse(fmt::format("<< /Type /Annot /Subtype /Widget /P 3 0 R /FT /Tx /T (in.{}) /V ({}) "
                                     "/DA (/Helv 5 Tf 0 g) {} >>",
                                     i, i % 97, place(i))));
  }
  for (std::size_t k = 0; k < kTotals; ++k) {
    const auto number = static_cast<std::uint32_t>(100 + kInputs + k);
    refs += fmt::format("{} 0 R ", number);
    totals += fmt::format("{} 0 R ", number);
    std::string names;
    for (std::size_t j = 0; j < 10; ++j) names += fmt::format("{}in.{}", j ? ", " : "", 10 * k + j);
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

const cos::SharedBuffer& form_bytes() {
  static const cos::SharedBuffer bytes = [] {
    auto saved = cos::writer::save_full(props_form(), cos::SaveOptions{});
    if (!saved) std::abort();
    return cos::ByteBuffer::adopt(std::move(*saved));
  }();
  return bytes;
}

author::FieldChanges input_change() {
  author::FieldChanges changes;
  changes.tooltip = "Amount";
  changes.read_only = true;
  changes.font_size = 7;
  return changes;
}

std::vector<std::pair<std::string, author::FieldChanges>> changes(std::size_t inputs, bool calculations) {
  std::vector<std::pair<std::string, author::FieldChanges>> out;
  out.reserve(inputs + kTotals);
  for (std::size_t i = 0; i < inputs; ++i) out.emplace_back(fmt::format("in.{}", i), input_change());
  if (calculations) {
    for (std::size_t k = 0; k < kTotals; ++k) {
      author::FieldChanges average;
      average.calculate = forms::af::calc::Simple{
          forms::af::CalcOp::Average, {fmt::format("in.{}", 10 * k), fmt::format("in.{}", 10 * k + 1)}};
      out.emplace_back(fmt::format("total.{}", k), std::move(average));
    }
  }
  return out;
}

// Through the session: the changes as one batch edit of a freshly opened
// document.
void BM_FieldPropsSessionBatch(benchmark::State& state) {
  const bool calculations = state.range(0) != 0;
  const auto list = changes(kInputs, calculations);
  for (auto _ : state) {
    state.PauseTiming();
    engine::Session session;
    auto id = session.open_document("form.pdf", std::nullopt, form_bytes());
    std::vector<engine::EditOp> ops;
    ops.reserve(list.size());
    for (const auto& [name, record] : list)
      ops.emplace_back(engine::EditOp::SetFieldProperties{name, record});
    state.ResumeTiming();
    if (!id || !session.apply_edit(*id, engine::EditOp::Batch{"Change field properties", std::move(ops)})) {
      state.SkipWithError("the batch failed");
      break;
    }
    state.PauseTiming();
    // The first total now averages in.0 and in.1, values 0 and 1.
    if (calculations) {
      const auto& fields = session.find(*id)->form()->fields;
      if (fields.at(kInputs).values != std::vector<std::string>{"0.5"}) state.SkipWithError("wrong total");
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * list.size()));
}
BENCHMARK(BM_FieldPropsSessionBatch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The form module alone, all changes with one reading of the form.
void BM_FieldPropsFormsMany(benchmark::State& state) {
  const cos::Document base = props_form();
  const auto list = changes(kInputs, false);
  for (auto _ : state) {
    state.PauseTiming();
    cos::Document doc = base;
    state.ResumeTiming();
    if (!author::set_many_field_properties(doc, list)) state.SkipWithError("the changes failed");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * list.size()));
}
BENCHMARK(BM_FieldPropsFormsMany)->Unit(benchmark::kMillisecond);

// The peer: one call per field, each reading the form.
void BM_FieldPropsFormsOneAtATime(benchmark::State& state) {
  const cos::Document base = props_form();
  const auto list = changes(100, false);
  for (auto _ : state) {
    state.PauseTiming();
    cos::Document doc = base;
    state.ResumeTiming();
    for (const auto& [name, record] : list) {
      if (!author::set_field_properties(doc, name, record)) state.SkipWithError("a change failed");
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * list.size()));
}
BENCHMARK(BM_FieldPropsFormsOneAtATime)->Unit(benchmark::kMillisecond);

}  // namespace
