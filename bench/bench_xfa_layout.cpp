// Laying XFA forms out into pages: a generated form of 20 repeated
// sections, each a title and a table of 50 data rows (1,000 rows of three
// bordered fields, with a header row repeated at the top of every page the
// table runs on to), bound to a data packet with a value for every field.
//
// - Xfa/LayoutTable: the page driver alone (template and data parsed once
//   beforehand): measuring, pagination, fields, text and borders.
// - Xfa/LayoutWrite: the whole first layout of the same form carried in a
//   PDF (packets collected, template and data parsed, pages laid out and
//   written with their content, fields and widgets, the AcroForm completed)
//   into a copy of the document; Xfa/LayoutWriteSave adds a full save of the
//   laid-out document.
//
// The counter pages_per_second is laid-out pages per second of wall time;
// pages is the page count of one layout. On a shared 15-core machine (means
// of three): 28.9 ms a layout of 40 pages, 1,390 pages (34,600 rows) a
// second; the time is spread over text measuring, field records and
// allocation, with no single step above 6%. The whole first layout written
// into the document (Xfa/LayoutWrite: 40 pages, 3,000 fields and widgets)
// takes about 100 ms, 400 pages a second, and about 128 ms with the full
// save of a 1 MB file (310 pages a second); the writing spreads over number
// and name formatting, dictionary building and allocation.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstddef>
#include <optional>
#include <string>

#include "cos/document.hpp"
#include "cos/save_writer.hpp"
#include "xfa/data/tree.hpp"
#include "xfa/layout/pages.hpp"
#include "xfa/layout_form.hpp"
#include "xfa/parse/template_parser.hpp"
#include "xfa_forms.hpp"

namespace {

using namespace vexa;

constexpr std::size_t kSections = 20;
constexpr std::size_t kRowsPerSection = 50;

std::string cell(std::string_view name, std::string_view caption) {
  return fmt::format(
      "<field name='{}' h='26pt'><ui><textEdit/></ui><font typeface='Arial' size='9pt'/>"
      "<margin topInset='1pt' bottomInset='1pt' leftInset='2pt' rightInset='2pt'/>"
      "<border><edge thickness='0.5pt'/></border>"
      "<caption placement='top' reserve='9pt'><font typeface='Arial' size='6pt'/>"
      "<value><text>{}</text></value></caption></field>",
      name, caption);
}

std::string template_text() {
  return fmt::format(
      "<template xmlns='http://www.xfa.org/schema/xfa-template/3.3/'>"
      "<subform name='form1' layout='tb'>"
      "<pageSet><pageArea name='Page1'><contentArea x='36pt' y='36pt' w='540pt' h='700pt'/>"
      "<medium short='612pt' long='792pt'/>"
      "<draw name='footer' x='36pt' y='750pt' w='540pt' h='14pt'><font typeface='Arial' size='8pt'/>"
      "<value><text>Generated report</text></value></draw></pageArea></pageSet>"
      "<subform name='section' layout='tb'><occur min='0' max='-1'/>"
      "<draw name='title' w='540pt' h='24pt'><font typeface='Arial' size='14pt' weight='bold'/>"
      "<value><text>Section of the report</text></value></draw>"
      "<subform name='items' layout='table' columnWidths='120pt 300pt 120pt'><overflow leader='head'/>"
      "<subform name='head' layout='row'>"
      "<draw name='h1' h='16pt'><value><text>Number</text></value></draw>"
      "<draw name='h2' h='16pt'><value><text>Description</text></value></draw>"
      "<draw name='h3' h='16pt'><value><text>Amount</text></value></draw></subform>"
      "<subform name='row' layout='row'><occur min='0' max='-1'/>{}{}{}</subform>"
      "</subform></subform></subform></template>",
      cell("number", "No."), cell("description", "Description"), cell("amount", "Amount"));
}

std::string data_text() {
  std::string out = "<xfa:datasets xmlns:xfa='http://www.xfa.org/schema/xfa-data/1.0/'><xfa:data><form1>";
  for (std::size_t s = 0; s < kSections; ++s) {
    out += "<section><items>";
    for (std::size_t r = 0; r < kRowsPerSection; ++r) {
      out += fmt::format(
          "<row><number>{0}</number><description>Item {0} of section {1}, a line of text</description>"
          "<amount>{2}.50</amount></row>",
          s * kRowsPerSection + r, s, r * 7);
    }
    out += "</items></section>";
  }
  out += "</form1></xfa:data></xfa:datasets>";
  return out;
}

void BM_XfaLayoutTable(benchmark::State& state) {
  auto form = xfa::parse::parse_template(template_text());
  std::optional<xfa::DataTree> data = xfa::data::parse_datasets(data_text());
  if (!form || !data) {
    state.SkipWithError("the benchmark form does not parse");
    return;
  }
  std::size_t pages = 0;
  for (auto _ : state) {
    auto result = xfa::layout::lay_out_pages(*form, &*data);
    if (!result) {
      state.SkipWithError(result.error().fmt().c_str());
      return;
    }
    pages = result->pages.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["pages_per_second"] =
      benchmark::Counter(static_cast<double>(pages * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_XfaLayoutTable)->Name("Xfa/LayoutTable")->Unit(benchmark::kMillisecond);

// The table form as a PDF asks for it: an XFA array of XDP packets and
// NeedsRendering in the catalog.
cos::Document form_document() { return bench::xfa_packet_document(template_text(), data_text()); }

void lay_out_and_write(benchmark::State& state, bool save) {
  const cos::Document document = form_document();
  std::uint64_t pages = 0, fields = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    cos::Document copy = document;
    auto outcome = xfa::layout_form(copy);
    if (!outcome) {
      state.SkipWithError(outcome.error().fmt().c_str());
      return;
    }
    pages = outcome->pages;
    fields = outcome->fields;
    if (save) {
      auto saved = cos::writer::save_full(copy, cos::SaveOptions{});
      if (!saved) {
        state.SkipWithError(saved.error().fmt().c_str());
        return;
      }
      bytes = saved->size();
      benchmark::DoNotOptimize(saved);
    }
    benchmark::DoNotOptimize(copy);
  }
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["fields"] = static_cast<double>(fields);
  if (save) state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["pages_per_second"] =
      benchmark::Counter(static_cast<double>(pages * state.iterations()), benchmark::Counter::kIsRate);
}

void BM_XfaLayoutWrite(benchmark::State& state) { lay_out_and_write(state, false); }
BENCHMARK(BM_XfaLayoutWrite)->Name("Xfa/LayoutWrite")->Unit(benchmark::kMillisecond);

void BM_XfaLayoutWriteSave(benchmark::State& state) { lay_out_and_write(state, true); }
BENCHMARK(BM_XfaLayoutWriteSave)->Name("Xfa/LayoutWriteSave")->Unit(benchmark::kMillisecond);

}  // namespace
