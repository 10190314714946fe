// The form module over a generated form of N fields, ten to a page: reading
// the form (forms::read_form), drawing every missing appearance with an empty
// cache, and drawing them again with the cache the first pass filled, in
// fields per second. The fields are text boxes, check boxes, combo boxes and
// list boxes in turn, each a merged field and widget listed by its page's
// /Annots and by the form's /Fields, with its value set and no appearance.
//
// N is 1,000 and 10,000; VEXA_BENCH_LARGE_FORMS=1 adds 100,000. Reading is
// linear in its work: 10,000 fields take 10.5x the instructions of 1,000
// (counted under callgrind). In time, 10,000 fields take 12x to 13.5x the
// 1,000-field time on a shared 15-core machine (medians 4.45 ms and 53.6 ms,
// 233k and 187k fields per second; 100,000 fields 639 ms, 12x again): the
// rest is memory, as the records, sets and indexes of the larger read no
// longer fit in the core's own cache.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cos/document.hpp"
#include "flat_pages.hpp"
#include "forms/appearance/missing.hpp"
#include "forms/fields/model.hpp"
#include "forms/fields/read.hpp"

namespace {

using namespace vexa;

constexpr std::size_t kFieldsPerPage = 10;

cos::Object numbers(std::initializer_list<double> values) {
  cos::Array items;
  for (double v : values) items.push_back(cos::Object::real(v));
  return cos::Object::array(std::move(items));
}

cos::Object text(std::string value) { return cos::Object::string(std::move(value)); }

// Field `i` as a merged field and widget on page `page`, in slot `slot` of
// the page's column of fields.
cos::Dictionary field_widget(std::size_t i, std::uint32_t page, std::size_t slot) {
  cos::Dictionary d;
  d.set("Type", cos::Object::name("Annot"));
  d.set("Subtype", cos::Object::name("Widget"));
  d.set("P", cos::Object::reference(page, 0));
  d.set("F", cos::Object::integer(4));
  const double top = 740.0 - 70.0 * static_cast<double>(slot);
  cos::Dictionary mk;
  mk.set("BC", numbers({0}));
  switch (i % 4) {
    case 0:  // a text box
      d.set("FT", cos::Object::name("Tx"));
      d.set("T", text(fmt::format("text{}", i)));
      d.set("V", text(fmt::format("Value of field {}", i)));
      d.set("DA", text("/Helv 10 Tf 0 g"));
      d.set("Rect", numbers({72, top - 20, 300, top}));
      break;
    case 1: {  // a check box, on in every other one
      const char* state = (i / 4) % 2 == 0 ? "Yes" : "Off";
      d.set("FT", cos::Object::name("Btn"));
      d.set("T", text(fmt::format("check{}", i)));
      d.set("V", cos::Object::name(state));
      d.set("AS", cos::Object::name(state));
      d.set("Rect", numbers({72, top - 14, 86, top}));
      mk.set("CA", text("4"));
      break;
    }
    default: {  // a combo box, then a list box
      d.set("FT", cos::Object::name("Ch"));
      d.set("T", text(fmt::format("choice{}", i)));
      if (i % 4 == 2) d.set("Ff", cos::Object::integer(forms::flag::Combo));
      d.set("Opt", cos::Object::array({text("North"), text("East"), text("South"), text("West")}));
      d.set("V", text("East"));
      d.set("DA", text("/Helv 9 Tf 0 g"));
      d.set("Rect", i % 4 == 2 ? numbers({72, top - 20, 240, top}) : numbers({72, top - 56, 240, top}));
      break;
    }
  }
  d.set("MK", cos::Object::dictionary(std::move(mk)));
  return d;
}

// `count` fields over count / 10 pages (rounded up): pages from object 3
// as flat_pages_document numbers them, then Helvetica for the form's default
// resources, the AcroForm dictionary and the fields.
cos::Document form_document(std::size_t count) {
  const std::size_t pages = std::max<std::size_t>(1, (count + kFieldsPerPage - 1) / kFieldsPerPage);
  cos::Document doc = bench::flat_pages_document(pages);
  const auto font = static_cast<std::uint32_t>(3 + pages);
  const auto acroform = font + 1;
  const auto first_field = acroform + 1;

  cos::Dictionary helv;
  helv.set("Type", cos::Object::name("Font"));
  helv.set("Subtype", cos::Object::name("Type1"));
  helv.set("BaseFont", cos::Object::name("Helvetica"));
  helv.set("Encoding", cos::Object::name("WinAnsiEncoding"));
  doc.set_object(font, 0, cos::Object::dictionary(std::move(helv)));

  cos::Array fields;
  for (std::size_t p = 0; p < pages; ++p) {
    const auto page = static_cast<std::uint32_t>(3 + p);
    cos::Array annots;
    for (std::size_t slot = 0; slot < kFieldsPerPage; ++slot) {
      const std::size_t i = p * kFieldsPerPage + slot;
      if (i >= count) break;
      const auto number = static_cast<std::uint32_t>(first_field + i);
      doc.set_object(number, 0, cos::Object::dictionary(field_widget(i, page, slot)));
      annots.push_back(cos::Object::reference(number, 0));
      fields.push_back(cos::Object::reference(number, 0));
    }
    auto dict = doc.resolve_dictionary(cos::Object::reference(page, 0));
    if (!dict) std::abort();
    cos::Dictionary updated = *dict;
    updated.set("Annots", cos::Object::array(std::move(annots)));
    doc.set_object(page, 0, cos::Object::dictionary(std::move(updated)));
  }

  cos::Dictionary fonts;
  fonts.set("Helv", cos::Object::reference(font, 0));
  cos::Dictionary resources;
  resources.set("Font", cos::Object::dictionary(std::move(fonts)));
  cos::Dictionary form;
  form.set("Fields", cos::Object::array(std::move(fields)));
  form.set("DA", text("/Helv 0 Tf 0 g"));
  form.set("DR", cos::Object::dictionary(std::move(resources)));
  doc.set_object(acroform, 0, cos::Object::dictionary(std::move(form)));

  auto catalog = doc.resolve_dictionary(cos::Object::reference(1, 0));
  if (!catalog) std::abort();
  cos::Dictionary updated = *catalog;
  updated.set("AcroForm", cos::Object::reference(acroform, 0));
  doc.set_object(1, 0, cos::Object::dictionary(std::move(updated)));
  return doc;
}

// Copies of each form, built apart so that they share no object, and taken
// in turn, one per pass: together they hold about 40,000 fields (tens of
// MiB), more than the processor's caches, so that every pass meets a
// document that is out of cache, as a read after opening a file does. With
// a single small form read again and again, the 1,000 fields would stay in
// the core's own cache between passes and look faster per field than any
// form ever read once.
constexpr std::size_t kFieldsInTurn = 40'000;

const std::vector<cos::Document>& forms_of(std::size_t count) {
  static std::unordered_map<std::size_t, std::vector<cos::Document>> made;
  auto it = made.find(count);
  if (it == made.end()) {
    std::vector<cos::Document> copies;
    const std::size_t n = std::max<std::size_t>(1, kFieldsInTurn / count);
    for (std::size_t i = 0; i < n; ++i) copies.push_back(form_document(count));
    it = made.emplace(count, std::move(copies)).first;
  }
  return it->second;
}

void fields_per_second(benchmark::State& state, std::size_t count) {
  state.counters["fields"] =
      benchmark::Counter(static_cast<double>(count * state.iterations()), benchmark::Counter::kIsRate);
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1'000)->Arg(10'000);
  const char* large = std::getenv("VEXA_BENCH_LARGE_FORMS");
  if (large && *large && std::string_view(large) != "0") b->Arg(100'000);
}

void BM_ReadForm(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const std::vector<cos::Document>& docs = forms_of(count);
  std::size_t pass = 0;
  for (auto _ : state) {
    const forms::Form form = forms::read_form(docs[pass++ % docs.size()]);
    if (form.fields.size() != count) {
      state.SkipWithError(fmt::format("read {} fields of {}", form.fields.size(), count).c_str());
      return;
    }
    benchmark::DoNotOptimize(form.fields.data());
  }
  fields_per_second(state, count);
}
BENCHMARK(BM_ReadForm)->Apply(sizes)->Unit(benchmark::kMillisecond);

// Every pass starts from an empty cache and draws every widget.
void BM_DrawMissingCold(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const std::vector<cos::Document>& docs = forms_of(count);
  std::size_t pass = 0;
  for (auto _ : state) {
    forms::appearance::AppearanceCache cache;
    std::optional<cos::Document> drawn = forms::appearance::draw_missing(docs[pass++ % docs.size()], cache);
    if (!drawn || cache.misses != count || cache.hits != 0) {
      state.SkipWithError(fmt::format("drew {} of {} widgets", cache.misses, count).c_str());
      return;
    }
    benchmark::DoNotOptimize(drawn->next_number);
  }
  fields_per_second(state, count);
}
BENCHMARK(BM_DrawMissingCold)->Apply(sizes)->Unit(benchmark::kMillisecond);

// Each copy's cache holds every widget's appearance from a first pass: each
// pass fingerprints every widget, takes its appearance from the cache and
// wires it into the copy.
void BM_DrawMissingWarm(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const std::vector<cos::Document>& docs = forms_of(count);
  std::vector<forms::appearance::AppearanceCache> caches(docs.size());
  for (std::size_t i = 0; i < docs.size(); ++i) {
    if (!forms::appearance::draw_missing(docs[i], caches[i]) || caches[i].misses != count) {
      state.SkipWithError("the first pass did not draw every widget");
      return;
    }
  }
  std::size_t pass = 0;
  for (auto _ : state) {
    const std::size_t i = pass++ % docs.size();
    forms::appearance::AppearanceCache& cache = caches[i];
    const std::uint64_t hits = cache.hits;
    std::optional<cos::Document> drawn = forms::appearance::draw_missing(docs[i], cache);
    if (!drawn || cache.hits - hits != count || cache.misses != count) {
      state.SkipWithError(
          fmt::format("took {} of {} widgets from the cache", cache.hits - hits, count).c_str());
      return;
    }
    benchmark::DoNotOptimize(drawn->next_number);
  }
  state.counters["cached_kib"] = static_cast<double>(caches[0].total_bytes) / 1024;
  fields_per_second(state, count);
}
BENCHMARK(BM_DrawMissingWarm)->Apply(sizes)->Unit(benchmark::kMillisecond);

}  // namespace
