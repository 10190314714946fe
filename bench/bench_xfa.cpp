// Reading XFA forms: a generated form of 20,000 fields (bench/xfa_forms.hpp:
// 14.8 million bytes of XDP, 640,826 XML nodes with its datasets packet)
// read by
//
// - Xfa/ReadXml: the XML reader alone, building the tree with the byte
//   range of every node;
// - Xfa/ParseTemplate: the whole template parser (nesting check, XML tree,
//   form model, saved state and page-number passes).
//
// The items per second are XML nodes (elements, texts, comments) read per
// second. On a shared 15-core machine (means of three): ReadXml 472 ms,
// 1.36 million nodes (30 MB) a second, of which Expat's own pass over the
// text with no handlers takes about half; ParseTemplate 699 ms, 0.92
// million nodes (20 MB) a second, 35 us a field.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "xfa/parse/template_parser.hpp"
#include "xfa/xml.hpp"
#include "xfa_forms.hpp"

namespace {

using namespace vexa;

constexpr std::size_t kFields = 20'000;

const std::string& form_text() {
  static const std::string text = bench::xfa_form_text(kFields);
  return text;
}

std::size_t node_count(const std::string& text) {
  auto doc = xfa::xml::parse(text, {.max_nodes = xfa::xml::kTemplateNodeLimit});
  return doc ? doc->node_count() - 1 : 0;
}

void BM_XfaReadXml(benchmark::State& state) {
  const std::string& text = form_text();
  const std::size_t nodes = node_count(text);
  for (auto _ : state) {
    auto doc = xfa::xml::parse(text, {.max_nodes = xfa::xml::kTemplateNodeLimit});
    if (!doc) state.SkipWithError(doc.error().text.c_str());
    benchmark::DoNotOptimize(doc);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * nodes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_XfaReadXml)->Name("Xfa/ReadXml")->Unit(benchmark::kMillisecond);

void BM_XfaParseTemplate(benchmark::State& state) {
  const std::string& text = form_text();
  const std::size_t nodes = node_count(text);
  for (auto _ : state) {
    auto parsed = xfa::parse::parse_template(text);
    if (!parsed) state.SkipWithError(parsed.error().fmt().c_str());
    benchmark::DoNotOptimize(parsed);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * nodes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_XfaParseTemplate)->Name("Xfa/ParseTemplate")->Unit(benchmark::kMillisecond);

}  // namespace
