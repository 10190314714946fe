// Applying the values XFA scripts set (engine::scripts::apply_values) in a
// form whose root subform holds N text fields side by side (f0 .. fN-1,
// each with a data value), laid out into its document, with the batch's
// script model built: each value reaches the field, the XFA data and the
// model. One iteration is 1,000 values, each on another field and each a
// change, so every call takes the whole path (the data path, the bound
// fields, the data lookup and edit, and the model refresh).
//
// - Xfa/ApplyValues/1000 and Xfa/ApplyValues/10000: the same work on 1,000
//   and 10,000 sibling fields.
//
// The items per second are values applied per second. On a shared 15-core
// machine: when every single lookup indexed all the siblings it passed,
// 0.62 ms a value at 1,000 fields and 8.8 ms at 10,000; with lookups that
// scan a list for the one name, 41 us and 430 us. What is left grows with
// the siblings only through those scans (the template's list five times,
// the data's four times and the model's once a value), mostly name compares.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "cos/document.hpp"
#include "engine/scripts/script_batch.hpp"
#include "xfa/layout_form.hpp"
#include "xfa/model/packets.hpp"
#include "xfa_forms.hpp"

namespace {

using namespace vexa;

constexpr std::size_t kValuesPerIteration = 1'000;

std::string template_text(std::size_t fields) {
  std::string body;
  for (std::size_t i = 0; i < fields; ++i)
    body += fmt::format("<field name=\"f{}\" w=\"100pt\" h=\"20pt\"><ui><textEdit/></ui></field>", i);
  return fmt::format(
      "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\" layout=\"tb\">"
      "<pageSet><pageArea name=\"Page1\"><contentArea x=\"36pt\" y=\"36pt\" w=\"540pt\" h=\"720pt\"/>"
      "<medium short=\"612pt\" long=\"792pt\"/></pageArea></pageSet>{}</subform></template>",
      body);
}

std::string data_text(std::size_t fields) {
  std::string out = "<xfa:datasets xmlns:xfa='http://www.xfa.org/schema/xfa-data/1.0/'><xfa:data><form1>";
  for (std::size_t i = 0; i < fields; ++i) out += fmt::format("<f{0}>value {0}</f{0}>", i);
  out += "</form1></xfa:data></xfa:datasets>";
  return out;
}

// The form as a PDF asks for it: an XFA array of XDP packets and
// NeedsRendering in the catalog.
cos::Document form_document(std::size_t fields) {
  return bench::xfa_packet_document(template_text(fields), data_text(fields));
}

void BM_XfaApplyValues(benchmark::State& state) {
  const auto fields = static_cast<std::size_t>(state.range(0));
  cos::Document document = form_document(fields);
  if (auto laid_out = xfa::layout_form(document); !laid_out) {
    state.SkipWithError(laid_out.error().fmt().c_str());
    return;
  }
  auto parsed = xfa::read_template(document);
  if (!parsed) {
    state.SkipWithError(parsed.error().fmt().c_str());
    return;
  }
  auto form = std::make_shared<const xfa::Template>(std::move(*parsed));
  engine::scripts::ScriptContext context;
  engine::scripts::ScriptBatch batch = engine::scripts::open_batch(std::move(document), form, context, 0);
  engine::scripts::ensure_script_state(batch);
  engine::scripts::som_field_index(batch);
  engine::scripts::field_list(batch);

  // Paths made beforehand, visited in a spread order (7,919 is prime, so
  // every field comes in turn).
  std::vector<std::string> paths;
  paths.reserve(fields);
  for (std::size_t i = 0; i < fields; ++i)
    paths.push_back(fmt::format("form1[0].f{}[0]", i * 7'919 % fields));
  std::size_t next = 0;
  std::uint64_t round = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kValuesPerIteration; ++i) {
      const std::string value = fmt::format("set {}", round++);
      engine::scripts::apply_values(batch, paths[next], value);
      next = (next + 1) % fields;
    }
    // Changes pile up in the batch as a run of scripts leaves them; keep
    // them from growing without bound over the iterations.
    state.PauseTiming();
    batch.data_changes.clear();
    batch.pending_fields.clear();
    state.ResumeTiming();
  }
  if (!batch.model) state.SkipWithError("the model was dropped: a value did not reach it");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kValuesPerIteration));
}
BENCHMARK(BM_XfaApplyValues)->Name("Xfa/ApplyValues")->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
