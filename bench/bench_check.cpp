// The accessibility checker with every rule on a tagged document of 1,000
// pages, built in memory: each page draws a heading, a paragraph, a figure,
// a two-row table and a one-item list, each in marked content that a Sect
// element of its own reaches; the parent tree maps each page to its six
// content elements. Items processed are pages. The structure rules all
// pass on it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "a11y/check.hpp"
#include "flat_pages.hpp"

namespace {

using namespace vexa;

constexpr std::size_t kCheckPages = 1000;

// Adds one structure element and returns its id. The kids argument becomes /K: an integer is the
// number of a marked-content sequence on the given page, while null is a placeholder for a
// container whose kids do not exist yet and are set by check_bench_set_kids.
cos::ObjectId check_bench_element(cos::Document& d, std::string_view type, cos::ObjectId parent, cos::Object kids,
                                  std::optional<cos::ObjectId> page = std::nullopt) {
  cos::Dictionary dict;
  dict.set("S", cos::Object::name(type));
  dict.set("P", cos::Object::reference(parent));
  if (page) dict.set("Pg", cos::Object::reference(*page));
  dict.set("K", std::move(kids));
  if (type == "Figure") dict.set("Alt", cos::Object::string("A chart"));
  cos::Dictionary attributes;
  attributes.set("O", cos::Object::name("Table"));
  if (type == "TH") attributes.set("Scope", cos::Object::name("Column"));
  if (type == "Table") attributes.set("Summary", cos::Object::string("Names and values"));
  // Only header cells and tables get the attributes; for other types the dictionary built above is
  // dropped.
  if (type == "TH" || type == "Table") dict.set("A", cos::Object::dictionary(std::move(attributes)));
  return d.add_dictionary(std::move(dict));
}

// Sets an element's /K once its kids exist.
void check_bench_set_kids(cos::Document& d, cos::ObjectId element, std::vector<cos::ObjectId> kids) {
  // Works on a copy of the element's dictionary, so its other entries survive, and stores it under
  // the same number, so references to the element that its kids already hold in /P stay valid.
  cos::Dictionary dict = *d.resolve_dictionary(cos::Object::reference(element));
  cos::Array items;
  for (cos::ObjectId kid : kids) items.push_back(cos::Object::reference(kid));
  dict.set("K", cos::Object::array(std::move(items)));
  d.set_object(element.number, element.generation, cos::Object::dictionary(std::move(dict)));
}

// Built once, on the first call, and then shared by both benchmarks. They call it ahead of their
// timing loops, so building is not measured.
const cos::Document& checked_document() {
  static const cos::Document doc = [] {
    cos::Document d = bench::flat_pages_document(kCheckPages);
    // Root and document element refer to each other, and the sections need the document's id as
    // their parent. Both numbers are therefore reserved with null objects here and filled in after
    // the loop, once the lists of sections and owners are complete.
    const cos::ObjectId root = d.add_object(cos::Object::null());
    const cos::ObjectId document = d.add_object(cos::Object::null());
    cos::Array sections;
    cos::Array nums;
    for (std::size_t i = 0; i < kCheckPages; ++i) {
      // Relies on flat_pages_document numbering its pages consecutively from object 3 with
      // generation 0: page index 0 is object 3, index 999 is object 1002.
      const cos::ObjectId page{static_cast<std::uint32_t>(3 + i), 0};
      // The MCIDs 0 to 5 must agree with the mcid arguments of the elements below and with the
      // order of the owners array.
      const std::string content =
          "/H1 <</MCID 0>> BDC BT /F1 18 Tf 72 720 Td (Section " + std::to_string(i + 1) +
          ") Tj ET EMC /P <</MCID 1>> BDC BT /F1 12 Tf 72 690 Td (A paragraph of text.) Tj ET EMC "
          "/Figure <</MCID 2>> BDC 72 500 100 100 re f EMC "
          "/TH <</MCID 3>> BDC BT /F1 12 Tf 72 450 Td (Name) Tj ET EMC "
          "/TD <</MCID 4>> BDC BT /F1 12 Tf 72 430 Td (Value) Tj ET EMC "
          "/LBody <</MCID 5>> BDC BT /F1 12 Tf 72 400 Td (An item) Tj ET EMC";
      const cos::ObjectId stream = d.add_object(
          cos::Object::stream(cos::Stream::create(cos::Dictionary{}, cos::Bytes(content.begin(), content.end()))));
      cos::Dictionary page_dict = *d.resolve_dictionary(cos::Object::reference(page));
      page_dict.set("Contents", cos::Object::reference(stream));
      // The key under which the parent tree lists this page's owners; it must equal the integer
      // pushed to nums for the same page.
      page_dict.set("StructParents", cos::Object::integer(static_cast<std::int64_t>(i)));
      d.set_object(page.number, 0, cos::Object::dictionary(std::move(page_dict)));

      // Elements are created from the parent down, because each one needs its parent's id for /P.
      // The kid lists follow afterwards, because they need the ids of the kids.
      const cos::ObjectId section = check_bench_element(d, "Sect", document, cos::Object::null(), page);
      auto mcid = [](int n) { return cos::Object::integer(n); };
      const cos::ObjectId heading = check_bench_element(d, "H1", section, mcid(0), page);
      const cos::ObjectId paragraph = check_bench_element(d, "P", section, mcid(1), page);
      const cos::ObjectId figure = check_bench_element(d, "Figure", section, mcid(2), page);
      const cos::ObjectId table = check_bench_element(d, "Table", section, cos::Object::null(), page);
      const cos::ObjectId row1 = check_bench_element(d, "TR", table, cos::Object::null(), page);
      const cos::ObjectId row2 = check_bench_element(d, "TR", table, cos::Object::null(), page);
      const cos::ObjectId header = check_bench_element(d, "TH", row1, mcid(3), page);
      const cos::ObjectId cell = check_bench_element(d, "TD", row2, mcid(4), page);
      const cos::ObjectId list = check_bench_element(d, "L", section, cos::Object::null(), page);
      const cos::ObjectId item = check_bench_element(d, "LI", list, cos::Object::null(), page);
      const cos::ObjectId body = check_bench_element(d, "LBody", item, mcid(5), page);
      check_bench_set_kids(d, row1, {header});
      check_bench_set_kids(d, row2, {cell});
      check_bench_set_kids(d, table, {row1, row2});
      check_bench_set_kids(d, item, {body});
      check_bench_set_kids(d, list, {item});
      check_bench_set_kids(d, section, {heading, paragraph, figure, table, list});
      sections.push_back(cos::Object::reference(section));
      cos::Array owners;
      // The position in this array is the MCID: entry 3 is the header cell, which owns the content
      // marked with MCID 3. Section, table, rows, list and list item are left out, since they hold
      // other elements and no marked content of their own.
      for (cos::ObjectId owner : {heading, paragraph, figure, header, cell, body}) {
        owners.push_back(cos::Object::reference(owner));
      }
      // A number tree's /Nums array alternates key and value with the keys ascending, which the
      // loop over i provides: 0, owners of page 0, 1, owners of page 1, and so on.
      nums.push_back(cos::Object::integer(static_cast<std::int64_t>(i)));
      nums.push_back(cos::Object::array(std::move(owners)));
    }
    cos::Dictionary dict;
    dict.set("S", cos::Object::name("Document"));
    dict.set("P", cos::Object::reference(root));
    dict.set("K", cos::Object::array(std::move(sections)));
    d.set_object(document.number, 0, cos::Object::dictionary(std::move(dict)));
    cos::Dictionary parent_tree;
    parent_tree.set("Nums", cos::Object::array(std::move(nums)));
    cos::Dictionary tree;
    tree.set("Type", cos::Object::name("StructTreeRoot"));
    tree.set("K", cos::Object::reference(document));
    tree.set("ParentTree", cos::Object::reference(d.add_dictionary(std::move(parent_tree))));
    d.set_object(root.number, 0, cos::Object::dictionary(std::move(tree)));
    // The catalog is taken to be object 1. It is copied, extended and stored back, so the entries
    // it already has, such as the one for the page tree, are kept.
    cos::Dictionary catalog = *d.resolve_dictionary(cos::Object::reference(1, 0));
    catalog.set("StructTreeRoot", cos::Object::reference(root));
    cos::Dictionary mark_info;
    mark_info.set("Marked", cos::Object::boolean(true));
    catalog.set("MarkInfo", cos::Object::dictionary(std::move(mark_info)));
    catalog.set("Lang", cos::Object::string("en"));
    d.set_object(1, 0, cos::Object::dictionary(std::move(catalog)));
    return d;
  }();
  return doc;
}

void BM_CheckEveryRule(benchmark::State& state) {
  const cos::Document& doc = checked_document();
  a11y::CheckOptions options;
  // Rules are selected by index, so 0 to kCount - 1 selects every one.
  for (std::size_t i = 0; i < a11y::Rule::kCount; ++i) options.rules.insert(i);
  for (auto _ : state) {
    auto results = a11y::check_document(doc, options);
    // Only the number of results is checked here, one per rule; the outcomes are checked in
    // BM_CheckStructureRules.
    if (!results || results->size() != a11y::Rule::kCount) state.SkipWithError("no results");
    benchmark::DoNotOptimize(results);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCheckPages));
}
BENCHMARK(BM_CheckEveryRule)->Unit(benchmark::kMillisecond);

// The structure rules alone (alternate text, tables, lists, headings).
void BM_CheckStructureRules(benchmark::State& state) {
  const cos::Document& doc = checked_document();
  a11y::CheckOptions options;
  // Depends on the order of the rules: everything from FiguresAltText to the last index is taken
  // as a structure rule, so a rule added at the end joins this benchmark and has to pass on the
  // document too.
  for (std::size_t i = a11y::Rule(a11y::Rule::FiguresAltText).index(); i < a11y::Rule::kCount; ++i) {
    options.rules.insert(i);
  }
  for (auto _ : state) {
    auto results = a11y::check_document(doc, options);
    if (!results) state.SkipWithError("no results");
    for (const a11y::RuleResult& result : *results) {
      // Any outcome but Passed marks the run as failed and names the rule, so a change to the
      // generated document that breaks its structure shows up here instead of as a shifted timing.
      if (result.outcome != a11y::Outcome::Passed) {
        state.SkipWithError(("rule " + std::string(result.rule.id()) + " did not pass").c_str());
      }
    }
    benchmark::DoNotOptimize(results);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCheckPages));
}
BENCHMARK(BM_CheckStructureRules)->Unit(benchmark::kMillisecond);

}  // namespace
