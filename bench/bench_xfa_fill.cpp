// Filling a large dynamic XFA form field by field through the document
// session, as the tool form_fill does one call at a time: a generated form
// of 1,000 rows in 20 repeating groups of 50 (each row a repeating subform
// of qty, price and an amount that a JavaScript calculate script computes),
// a FormCalc subtotal per group over its rows' amounts, and datasets
// holding the 1,000 rows; it has no layout yet, so the
// opening lays it out (with JavaScript on and the opening scripts asked
// for).
//
// - Xfa/FillRows: 100 "Fill in" edits of one qty field each, on a freshly
//   opened document (the opening itself is not timed); every edit writes
//   the value into the data, runs the field's events and the form's
//   calculations, and lays the form out again where needed. The counter
//   fills_per_second is the number of edits a second.
// - Xfa/OpenRows: opening the same form (the first layout and the opening
//   scripts), for scale.
//
// The scripts run on the script thread, so the times are wall-clock times.
// On a shared 15-core machine under a load of about 25 (one run): 100 fills
// in 330 s, 0.30 fills a second (58 s of it on the calling thread); an
// opening 3.5 s. Every fill runs all 1,020 calculate scripts of the form.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cos/object.hpp"
#include "engine/edit_op.hpp"
#include "engine/session.hpp"
#include "engine/xfa/xfa_forms.hpp"
#include "forms/fields/model.hpp"

namespace {

using namespace vexa;

// The layout lays out at most 50 instances of one repeating subform, so
// the rows come in 20 groups of 50.
constexpr std::size_t kGroups = 20;
constexpr std::size_t kRowsPerGroup = 50;
constexpr std::size_t kFills = 100;

std::string rows_template() {
  const auto numeric = [](std::string_view name, std::string_view extra) {
    return fmt::format(
        "<field name=\"{}\" w=\"100pt\" "
        "h=\"14pt\"><ui><numericEdit/></ui><value><decimal/></value>{}</field>",
        name, extra);
  };
  std::string body = "<subform name=\"group\" layout=\"tb\" w=\"540pt\"><occur min=\"1\" max=\"-1\"/>";
  body += "<subform name=\"row\" layout=\"lr-tb\" w=\"540pt\"><occur min=\"1\" max=\"-1\"/>";
  body += numeric("qty", "");
  body += numeric("price", "");
  body += numeric("amount",
                  "<calculate><script contentType=\"application/x-javascript\">"
                  "this.parent.qty.rawValue * this.parent.price.rawValue</script></calculate>");
  body += "</subform>";
  body += numeric("subtotal", "<calculate><script>Sum(row[*].amount)</script></calculate>");
  body += "</subform>";
  return fmt::format(
      "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\" layout=\"tb\">"
      "<pageSet><pageArea name=\"Page1\"><occur max=\"-1\"/><contentArea x=\"36pt\" y=\"36pt\" w=\"540pt\" "
      "h=\"720pt\"/>"
      "<medium short=\"612pt\" long=\"792pt\"/></pageArea></pageSet>{}</subform></template>",
      body);
}

std::string rows_data() {
  std::string groups;
  for (std::size_t g = 0; g < kGroups; ++g) {
    groups += "<group>";
    for (std::size_t i = 0; i < kRowsPerGroup; ++i)
      groups +=
          fmt::format("<row><qty>{}</qty><price>{}</price><amount/></row>", 1 + i % 7, 2 + (g + i) % 11);
    groups += "<subtotal/></group>";
  }
  return fmt::format(
      "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1>{}</form1>"
      "</xfa:data></xfa:datasets>",
      groups);
}

// A PDF of objects 1..n given as their bodies, with its cross-reference
// table.
std::string pdf_of(const std::vector<std::string>& objects) {
  std::string out = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
  }
  const std::size_t xref = out.size();
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
  for (const std::size_t offset : offsets) out += fmt::format("{:010} 00000 n \n", offset);
  out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, xref);
  return out;
}

std::string stream_of(const std::string& data) {
  return fmt::format("<< /Length {} >>\nstream\n{}\nendstream", data.size(), data);
}

const cos::SharedBuffer& form_bytes() {
  static const cos::SharedBuffer bytes = [] {
    std::string pdf = pdf_of({
        "<< /Type /Catalog /Pages 5 0 R /AcroForm 2 0 R /NeedsRendering true >>",
        "<< /Fields [] /DA (/Helv 0 Tf 0 g) /XFA [(preamble) 7 0 R (template) 3 0 R (datasets) 4 0 R "
        "(postamble) 8 0 R] >>",
        stream_of(rows_template()),
        stream_of(rows_data()),
        "<< /Type /Pages /Kids [6 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 5 0 R /MediaBox [0 0 612 792] >>",
        stream_of("<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">"),
        stream_of("</xdp:xdp>"),
    });
    return cos::ByteBuffer::adopt(std::vector<std::uint8_t>(pdf.begin(), pdf.end()));
  }();
  return bytes;
}

std::optional<std::uint64_t> open_rows(engine::Session& session) {
  session.javascript_off = false;
  auto id = session.open_document("rows.pdf", std::nullopt, form_bytes());
  if (!id) return std::nullopt;
  return *id;
}

// The field names of `count` qty fields spread over the form: every tenth
// row of every group.
std::vector<std::string> qty_fields(const engine::OpenDocument& document, std::size_t count) {
  std::unordered_map<std::string, std::string> by_som;
  for (const forms::Field& field : document.form()->fields) {
    if (auto som = engine::forms::field_som(*document.object_model, field.object.id()))
      by_som.emplace(std::move(*som), field.name);
  }
  constexpr std::size_t kPerGroup = kFills / kGroups;
  std::vector<std::string> names;
  for (std::size_t k = 0; k < count; ++k) {
    const std::string som = fmt::format("form1[0].group[{}].row[{}].qty[0]", k / kPerGroup,
                                        (k % kPerGroup) * (kRowsPerGroup / kPerGroup));
    if (auto found = by_som.find(som); found != by_som.end()) names.push_back(found->second);
  }
  return names;
}

void BM_XfaFillRows(benchmark::State& state) {
  std::int64_t fills = 0;
  for (auto _ : state) {
    state.PauseTiming();
    engine::Session session;
    const std::optional<std::uint64_t> id = open_rows(session);
    if (!id) {
      state.SkipWithError("the form did not open");
      break;
    }
    const std::vector<std::string> names = qty_fields(*session.find(*id), kFills);
    if (names.size() != kFills) {
      state.SkipWithError("the form was not laid out with its rows");
      break;
    }
    state.ResumeTiming();
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (!session.apply_edit(
              *id, engine::EditOp::FillField{names[i], forms::value::Text{std::to_string(9 + i)}})) {
        state.SkipWithError("a fill failed");
        break;
      }
      ++fills;
    }
  }
  state.counters["fills_per_second"] =
      benchmark::Counter(static_cast<double>(fills), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_XfaFillRows)->Name("Xfa/FillRows")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_XfaOpenRows(benchmark::State& state) {
  for (auto _ : state) {
    engine::Session session;
    if (!open_rows(session)) {
      state.SkipWithError("the form did not open");
      break;
    }
  }
}
BENCHMARK(BM_XfaOpenRows)->Name("Xfa/OpenRows")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
