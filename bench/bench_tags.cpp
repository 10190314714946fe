// Listing the structure tags of a document of 100 pages and 10,000 tags
// (a Document element, 99 sections of 100 paragraphs and figures each,
// every paragraph with its marked content on the section's page), built in
// memory and saved and opened again; and one tag edit on it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "a11y/tags.hpp"
#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "flat_pages.hpp"

namespace {

using namespace vexa;

constexpr std::size_t kTagPages = 100;
constexpr std::size_t kSections = 99;
constexpr std::size_t kKidsPerSection = 100;
// 1 Document + 99 sections + 9,900 paragraphs and figures: 10,000 tags.
constexpr std::size_t kTags = 1 + kSections * (1 + kKidsPerSection);

// Sets only the type and the parent; the caller adds /K and whatever else the element needs.
cos::Dictionary element(std::string_view type, cos::ObjectId parent) {
  cos::Dictionary dict;
  dict.set("S", cos::Object::name(type));
  dict.set("P", cos::Object::reference(parent));
  return dict;
}

const cos::Document& built_tags() {
  static const cos::Document doc = [] {
    cos::Document d = bench::flat_text_pages_document(kTagPages);
    // Parents and children refer to each other, so null objects reserve the numbers first. Each is
    // replaced through set_object once its list of kids is complete.
    const cos::ObjectId root = d.add_object(cos::Object::null());
    const cos::ObjectId document = d.add_object(cos::Object::null());
    cos::Array sections;
    for (std::size_t s = 0; s < kSections; ++s) {
      const cos::ObjectId section = d.add_object(cos::Object::null());
      // This relies on the page objects being numbered from 3 without gaps. Section 0 lies on
      // object 3 and section 98 on object 101; with fewer sections than pages the remainder never
      // wraps, so no two sections share a page.
      const cos::ObjectId page{static_cast<std::uint32_t>(3 + s % kTagPages), 0};
      cos::Array kids;
      for (std::size_t k = 0; k < kKidsPerSection; ++k) {
        // Every tenth kid is a figure, which makes 10 figures and 90 paragraphs in a section.
        cos::Dictionary kid = element(k % 10 == 9 ? "Figure" : "P", section);
        kid.set("Pg", cos::Object::reference(page));
        // The kid's index serves as its MCID, unique on the page because the page belongs to one
        // section.
        kid.set("K", cos::Object::integer(static_cast<std::int64_t>(k)));
        if (k % 10 == 9) kid.set("Alt", cos::Object::string("A figure"));
        kids.push_back(cos::Object::reference(d.add_dictionary(std::move(kid))));
      }
      cos::Dictionary dict = element("Sect", document);
      dict.set("K", cos::Object::array(std::move(kids)));
      d.set_object(section.number, 0, cos::Object::dictionary(std::move(dict)));
      sections.push_back(cos::Object::reference(section));
    }
    cos::Dictionary dict = element("Document", root);
    dict.set("K", cos::Object::array(std::move(sections)));
    d.set_object(document.number, 0, cos::Object::dictionary(std::move(dict)));
    cos::Dictionary tree;
    tree.set("Type", cos::Object::name("StructTreeRoot"));
    tree.set("K", cos::Object::reference(document));
    d.set_object(root.number, 0, cos::Object::dictionary(std::move(tree)));
    // The catalog, taken to be object 1, is copied, extended and written back, so its other
    // entries are kept.
    cos::Dictionary catalog = *d.resolve_dictionary(cos::Object::reference(1, 0));
    catalog.set("StructTreeRoot", cos::Object::reference(root));
    d.set_object(1, 0, cos::Object::dictionary(std::move(catalog)));
    return d;
  }();
  return doc;
}

// The same tree after a full save with object streams and a fresh open, so the two sources differ
// in how the document came about and not in its tags.
const cos::Document& reopened_tags() {
  static const cos::Document doc = [] {
    cos::SaveOptions options;
    options.object_streams = true;
    auto bytes = cos::writer::save_full(built_tags(), options);
    if (!bytes) std::abort();
    auto opened = cos::Document::open(cos::ByteBuffer::adopt(std::move(*bytes)));
    if (!opened) std::abort();
    return *opened;
  }();
  return doc;
}

// Argument 0 picks the document as built and 1 the reopened one. Both are made on first use, which
// the callers trigger before their timed loops.
const cos::Document& tags_source(const benchmark::State& state) {
  return state.range(0) == 0 ? built_tags() : reopened_tags();
}

void BM_ListTags(benchmark::State& state) {
  const cos::Document& doc = tags_source(state);
  for (auto _ : state) {
    auto tags = a11y::list_tags(doc);
    // A listing that drops or repeats tags would give a meaningless time, so a wrong count marks
    // the run as failed.
    if (tags.size() != kTags) state.SkipWithError("wrong tag count");
    benchmark::DoNotOptimize(tags);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kTags));
}
BENCHMARK(BM_ListTags)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One move among the 10,000 tags: the edit walks the tree, changes one kid
// array and reads it back.
void BM_MoveTag(benchmark::State& state) {
  const cos::Document& doc = tags_source(state);
  const auto tags = a11y::list_tags(doc);
  // With parents listed before their kids, entries 0 and 1 are the Document and its first section,
  // so 2 and 3 are neighbouring paragraphs of that section.
  const cos::ObjectId first = tags[2].id;
  const cos::ObjectId second = tags[3].id;
  for (auto _ : state) {
    // The move changes the document, so each iteration starts from a new copy with the original
    // order; the copy counts towards the time.
    cos::Document work = doc;
    auto moved = a11y::move_tag(work, first, second, a11y::Placement::After);
    if (!moved) state.SkipWithError(moved.error().text().c_str());
    benchmark::DoNotOptimize(work);
  }
}
BENCHMARK(BM_MoveTag)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
