// Binding the data of a generated XFA form of 20,000 fields
// (bench/xfa_forms.hpp) to its AcroForm fields, and writing every field's
// value back, on a PDF whose XFA is one stream and whose AcroForm lists one
// field per template field with its SVSom path:
//
// - Xfa/BindData: collecting the packets, reading the data tree and finding
//   every field's value (xfa::data::apply_to_form with the parsed template);
// - Xfa/WriteData: every value changed and merged into the datasets text,
//   checked and stored back (xfa::data::refresh_from_document).
//
// The items per second are the XML nodes of the XFA text (640,826). On a
// shared 15-core machine (means of three): BindData 959 ms, 0.67 million
// nodes a second, 48 us a field, most of it reading the packets and parsing
// the whole XFA text for its data (the XML reader alone takes 480 ms of it);
// WriteData 1,451 ms, 0.44 million nodes a second, which parses the text
// twice (merge and check) and compresses the 15 MB packet. Peak resident
// memory of a run of one of them alone (/usr/bin/time -v): 221 MB and 237 MB.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstddef>
#include <string>
#include <vector>

#include "cos/document.hpp"
#include "xfa/data/values/binding.hpp"
#include "xfa/data/values/field_values.hpp"
#include "xfa/model/packets.hpp"
#include "xfa/xml.hpp"
#include "xfa_forms.hpp"

namespace {

using namespace vexa;

constexpr std::size_t kFields = 20'000;

// The form as a PDF: catalog 1, AcroForm 2, the XFA stream 3, fields from 4.
struct Form {
  std::string xfa;
  cos::Document document = cos::Document::create();
  std::vector<xfa::data::FieldSlot> slots;
  xfa::Template form;
};

const Form& form() {
  static const Form built = [] {
    Form f;
    f.xfa = bench::xfa_form_text(kFields);
    std::string pdf = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    auto add = [&](const std::string& body) {
      offsets.push_back(pdf.size());
      pdf += fmt::format("{} 0 obj\n{}\nendobj\n", offsets.size(), body);
    };
    std::string kids;
    for (std::size_t i = 0; i < kFields; ++i) kids += fmt::format("{} 0 R ", i + 4);
    add("<< /Type /Catalog /AcroForm 2 0 R >>");
    add(fmt::format("<< /Fields [{}] /XFA 3 0 R >>", kids));
    add(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", f.xfa.size(), f.xfa));
    for (std::size_t i = 0; i < kFields; ++i) {
      const std::size_t row = i / bench::kXfaFieldsPerSubform;
      const std::size_t column = i % bench::kXfaFieldsPerSubform;
      const std::string som = fmt::format("form1[0].row[{}].f{}[0]", row, column);
      xfa::data::SlotKind kind = xfa::data::SlotKind::Text;
      std::string extra;
      if (i % 5 == 2) extra = "/AA << /F << /S /JavaScript /JS (AFDate_FormatEx\\(\"mm/dd/yyyy\"\\);) >> >>";
      if (i % 5 == 3) {
        kind = xfa::data::SlotKind::Check;
        extra = "/SVItems [(1) (0)]";
      }
      add(fmt::format("<< /FT /Tx /T (f{}) /SVSom ({}) {} >>", i, som, extra));
      f.slots.push_back(
          {fmt::format("f{}", i), kind, false, std::nullopt, {static_cast<std::uint32_t>(i + 4), 0}});
    }
    const std::size_t xref = pdf.size();
    pdf += fmt::format("xref\n0 {}\n0000000000 65535 f \n", offsets.size() + 1);
    for (std::size_t offset : offsets) pdf += fmt::format("{:010} 00000 n \n", offset);
    pdf +=
        fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", offsets.size() + 1, xref);
    f.document = *cos::Document::open(cos::ByteBuffer::make(pdf.begin(), pdf.end()));
    f.form = *xfa::read_template(f.document);
    return f;
  }();
  return built;
}

std::size_t node_count(const std::string& text) {
  auto doc = xfa::xml::parse(text, {.max_nodes = xfa::xml::kTemplateNodeLimit});
  return doc ? doc->node_count() - 1 : 0;
}

void BM_XfaBindData(benchmark::State& state) {
  const Form& f = form();
  const std::size_t nodes = node_count(f.xfa);
  std::size_t bound = 0;
  for (auto _ : state) {
    auto values = xfa::data::apply_to_form(f.document, &f.form, f.slots);
    bound = values.size();
    benchmark::DoNotOptimize(values);
  }
  if (bound != kFields) state.SkipWithError(fmt::format("{} of {} fields bound", bound, kFields).c_str());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * nodes));
  state.counters["fields"] = static_cast<double>(bound);
}
BENCHMARK(BM_XfaBindData)->Name("Xfa/BindData")->Unit(benchmark::kMillisecond);

void BM_XfaWriteData(benchmark::State& state) {
  const Form& f = form();
  const std::size_t nodes = node_count(f.xfa);
  std::vector<xfa::data::FieldSlot> slots = f.slots;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    slots[i].value = fmt::format("changed {}", i);
    slots[i].checked = i % 2 == 0;
  }
  for (auto _ : state) {
    cos::Document document = f.document;
    auto outcome = xfa::data::refresh_from_document(document, &f.form, slots, std::nullopt);
    if (!outcome || !outcome->written || !outcome->notices.empty())
      state.SkipWithError(outcome ? (outcome->notices.empty() ? "not written" : outcome->notices[0].c_str())
                                  : outcome.error().fmt().c_str());
    benchmark::DoNotOptimize(document);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * nodes));
}
BENCHMARK(BM_XfaWriteData)->Name("Xfa/WriteData")->Unit(benchmark::kMillisecond);

}  // namespace
