/*
 * Builds small source documents, joins them through combine_sources, combine, combine_grouped or a
 * Combiner, and compares short text summaries of the result with expected strings. Page widths
 * serve as page identities: a recipe with base 500 and two pages gives widths 500 and 501, so "500
 * 501 600" shows both origin and order. The local helpers reduce bookmarks, attachments and form
 * fields to strings or counts. Sources are passed by pointer and stay alive as locals while the
 * calls run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assemble_fixture.hpp"
#include "organize/import/assemble.hpp"
#include "organize/attachments.hpp"
#include "organize/catalog.hpp"
#include "organize/outline/outline.hpp"
#include "organize/xmp.hpp"
#include "outline_fixture.hpp"

namespace vexa::organize {
namespace {

using fixture::source_document;
using fixture::SourceRecipe;

// The top-level bookmarks as "title->page width".
std::string top_bookmarks(const cos::Document& doc) {
  // A missing outline gives its own text, so it can't be mistaken for an outline without items,
  // which gives an empty string.
  const auto root = outline::outline_root(doc);
  if (!root) return "no outline";
  std::string out;
  for (const cos::ObjectId top : outline::children_of(doc, *root)) {
    const cos::Dictionary item = fixture::dict(doc, top.number, top.generation);
    const cos::Object* dest = item.get("Dest");
    // "?" stays when /Dest is absent, is not a direct array, is empty, or does not start with a
    // page reference.
    std::string width = "?";
    if (dest != nullptr && dest->as_array() != nullptr && !dest->as_array()->empty()) {
      if (const auto page = dest->as_array()->front().as_reference()) {
        const cos::Dictionary page_dict = fixture::dict(doc, page->number, page->generation);
        // Element 2 of the box is the right edge, which equals the width when the left edge is 0.
        // The page must hold its own direct /MediaBox; an inherited one is not looked up.
        width = fixture::text((*page_dict.get("MediaBox")->as_array())[2]);
      }
    }
    if (!out.empty()) out += ' ';
    out += outline::fixture::stored_title(doc, top) + "->" + width;
  }
  return out;
}

std::string attachment_names(const cos::Document& doc) {
  std::string out;
  for (const auto& [key, value] : attachment_entries(doc)) out += (out.empty() ? "" : ", ") + key;
  return out;
}

// Counts only the entries at the top of the field tree, not their kids. Each missing step yields
// 0, so 0 does not tell a missing form from an empty one.
std::size_t root_field_count(const cos::Document& doc) {
  const auto catalog = catalog_copy(doc);
  if (!catalog) return 0;
  const cos::Object* form = catalog->second.get("AcroForm");
  if (form == nullptr) return 0;
  const auto form_dict = doc.resolve_dictionary(*form);
  if (!form_dict || form_dict->get("Fields") == nullptr) return 0;
  // /Fields may be direct or a reference; resolving handles both before the array is measured.
  const cos::ObjectPtr fields = doc.resolve(*form_dict->get("Fields"));
  return fields->as_array() ? fields->as_array()->size() : 0;
}

TEST(Combine, AppendsSourcesInOrderWithOneBookmarkEach) {
  const cos::Document a = source_document({.base = 500, .pages = 2, .attachment = "report.pdf"});
  const cos::Document b =
      source_document({.base = 600, .pages = 3, .bookmarks = {"B0", "B2"}, .attachment = "report.pdf"});
  // The final false asks for clashing field names to be renamed rather than merged, as
  // FieldNamesMergeOrRename shows.
  auto combined = combine_sources({{"a.pdf", &a}, {"b.pdf", &b}}, false);
  ASSERT_TRUE(combined) << combined.error().fmt();
  const cos::Document& doc = combined->document;
  EXPECT_EQ(fixture::page_widths(doc), "500 501 600 601 602");
  // Each source's own bookmarks hang below the one made for that source. The -2 follows the PDF
  // rule that a closed item has a negative count: b.pdf holds two hidden children, while a.pdf has
  // none.
  EXPECT_EQ(outline::fixture::shape(doc), "{2}:a.pdf b.pdf{-2}(B0 B2)");
  EXPECT_EQ(top_bookmarks(doc), "a.pdf->500 b.pdf->600");
  EXPECT_EQ(outline::fixture::link_faults(doc), "");
  EXPECT_EQ(fixture::text(*catalog_copy(doc)->second.get("PageMode")), "/UseOutlines");
  // Both sources attach a file under the same name, so the second gets a suffix and neither
  // replaces the other.
  EXPECT_EQ(attachment_names(doc), "report.pdf, report.pdf (2)");
  EXPECT_EQ(fixture::dangling_references(doc), "");
  // The font both sources use is stored once.
  EXPECT_EQ(
      fixture::count_equal(doc, fixture::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")),
      1u);
  EXPECT_TRUE(combined->renamed_fields.empty());
  // The sources are not changed.
  EXPECT_EQ(fixture::page_widths(a), "500 501");
}

TEST(Combine, PageLists) {
  const cos::Document a = source_document({.base = 500, .pages = 3, .bookmarks = {"A0", "A1"}});
  const cos::Document b = source_document({.base = 600, .pages = 1, .attachment = "b.txt"});
  // Indexes count from 0, and both order and repeats matter: {2, 0, 2} over widths 500 to 502
  // gives 502 500 502. An empty list means no pages, unlike std::nullopt, which takes them all.
  auto combined = combine(
      {{"a", &a, std::vector<std::uint64_t>{2, 0, 2}}, {"b", &b, std::vector<std::uint64_t>{}}}, false);
  ASSERT_TRUE(combined) << combined.error().fmt();
  EXPECT_EQ(fixture::page_widths(combined->document), "502 500 502");
  // The empty list adds no page and no bookmark; its attachment comes.
  EXPECT_EQ(top_bookmarks(combined->document), "a->502");
  // Bookmarks are not pruned in a combine: A1's page was not copied, so it
  // stays without a destination.
  EXPECT_EQ(outline::fixture::shape(combined->document), "{1}:a{-2}(A0 A1)");
  EXPECT_EQ(attachment_names(combined->document), "b.txt");
  EXPECT_EQ(fixture::dangling_references(combined->document), "");

  // Index 3 is one past the last of three pages. The message counts pages from 1, hence "page 4".
  const auto refused = combine({{"a", &a, std::vector<std::uint64_t>{0, 3}}}, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), Error::Kind::PageDoesNotExist);
  EXPECT_EQ(refused.error().fmt(), "page 4 does not exist");

  // One source without a page tree fails the whole call, even though the source before it is good.
  const cos::Document no_tree = fixture::document({{1, "<< /Type /Catalog >>"}});
  const auto broken = combine_sources({{"a", &a}, {"x", &no_tree}}, false);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().fmt(), "the document has no page tree");
}

TEST(Combine, CombinerCanBeDrivenDirectly) {
  const cos::Document a = source_document({.base = 500, .pages = 2});
  Combiner combiner(false);
  ASSERT_TRUE(combiner.append("a", a, std::nullopt));
  // Index 5 is outside the two pages of the source, so this append must fail without spoiling the
  // one already done.
  const auto refused = combiner.append("a again", a, std::vector<std::uint64_t>{5});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().fmt(), "page 6 does not exist");
  // The refused append copied nothing, so the combiner can still finish.
  ASSERT_TRUE(combiner.append("a first", a, std::vector<std::uint64_t>{0}));
  // finish is called on an rvalue, so it comes last and the combiner is not used after it.
  auto result = std::move(combiner).finish();
  ASSERT_TRUE(result) << result.error().fmt();
  // The same document may be appended more than once. Its first page appears again as the third
  // page, and each successful append has its own bookmark.
  EXPECT_EQ(fixture::page_widths(result->document), "500 501 500");
  EXPECT_EQ(top_bookmarks(result->document), "a->500 a first->500");
}

TEST(Combine, FieldNamesMergeOrRename) {
  const cos::Document a = source_document({.base = 500, .pages = 1, .field = "name"});
  const cos::Document b = source_document({.base = 600, .pages = 1, .field = "name"});
  auto renamed = combine_sources({{"a", &a}, {"b", &b}}, false);
  ASSERT_TRUE(renamed) << renamed.error().fmt();
  ASSERT_EQ(renamed->renamed_fields.size(), 1u);
  EXPECT_EQ(renamed->renamed_fields[0].before, "name");
  // Only the fact that the name changed is checked, so the scheme for new names can change without
  // touching this test.
  EXPECT_NE(renamed->renamed_fields[0].after, "name");
  // After renaming, both fields remain separate entries at the top of the form.
  EXPECT_EQ(root_field_count(renamed->document), 2u);

  auto merged = combine_sources({{"a", &a}, {"b", &b}}, true);
  ASSERT_TRUE(merged) << merged.error().fmt();
  EXPECT_TRUE(merged->renamed_fields.empty());
}

TEST(Combine, GroupedSourcesCopyEachFileOnce) {
  const cos::Document a = source_document({.base = 500, .pages = 2, .bookmarks = {"A0"}, .field = "name"});
  const cos::Document b = source_document({.base = 600, .pages = 2});
  // The number after the pointer is the file's group. Both entries with 1 come from the same file,
  // so they share one copy of its fields and outline although B's pages lie between them.
  auto combined = combine_grouped({{"A", &a, 1, std::vector<std::uint64_t>{0}},
                                   {"B", &b, 2, std::nullopt},
                                   {"A again", &a, 1, std::vector<std::uint64_t>{1}}},
                                  false);
  ASSERT_TRUE(combined) << combined.error().fmt();
  const cos::Document& doc = combined->document;
  EXPECT_EQ(fixture::page_widths(doc), "500 600 601 501");
  // Only the first entry of a group gets a bookmark, so "A again" has none.
  EXPECT_EQ(top_bookmarks(doc), "A->500 B->600");
  EXPECT_EQ(outline::fixture::shape(doc), "{2}:A{-1}(A0) B");
  // The field with a widget on both of A's pages stays one field.
  EXPECT_EQ(root_field_count(doc), 1u);
  EXPECT_TRUE(combined->renamed_fields.empty());
  EXPECT_EQ(fixture::dangling_references(doc), "");

  // A bad index in a later source stops the call before anything is made.
  const auto refused =
      combine_grouped({{"A", &a, 1, std::nullopt}, {"B", &b, 2, std::vector<std::uint64_t>{1, 2}}}, false);
  // Index 1 of the second source is valid and index 2 is not, so one bad entry is enough to refuse
  // the call.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().fmt(), "page 3 does not exist");
}

TEST(Combine, OutputIntentsOnlyWhenAllSourcesAgree) {
  struct Case {
    std::string name;
    SourceRecipe second;
    // Whether both the output intent and the PDF/X version key are expected in the result; the
    // loop checks the two against this one flag.
    bool kept;
  };
  // The first case matches the baseline below; each later one differs from it in a single respect,
  // so a failure points at the value that was not compared.
  const std::vector<Case> cases = {
      {"same intent", {.base = 600, .intent = "FOGRA39", .info = "/GTS_PDFXVersion (PDF/X-3:2002)"}, true},
      {"other intent", {.base = 600, .intent = "FOGRA51", .info = "/GTS_PDFXVersion (PDF/X-3:2002)"}, false},
      {"other version", {.base = 600, .intent = "FOGRA39", .info = "/GTS_PDFXVersion (PDF/X-4)"}, false},
      {"trapped only in the second",
       {.base = 600, .intent = "FOGRA39", .info = "/GTS_PDFXVersion (PDF/X-3:2002) /Trapped /True"},
       false},
  };
  const cos::Document first =
      source_document({.base = 500, .intent = "FOGRA39", .info = "/GTS_PDFXVersion (PDF/X-3:2002)"});
  for (const Case& c : cases) {
    const cos::Document second = source_document(c.second);
    auto combined = combine_sources({{"1", &first}, {"2", &second}}, false);
    ASSERT_TRUE(combined) << c.name << ": " << combined.error().fmt();
    const cos::Document& doc = combined->document;
    const cos::Dictionary catalog = catalog_copy(doc)->second;
    EXPECT_EQ(catalog.contains("OutputIntents"), c.kept) << c.name;
    EXPECT_EQ(read_metadata(doc, "GTS_PDFXVersion").has_value(), c.kept) << c.name;
    if (c.kept) {
      const cos::ObjectPtr intents = doc.resolve(*catalog.get("OutputIntents"));
      // Two equal intents must be folded into one entry, not listed twice.
      ASSERT_TRUE(intents->as_array() && intents->as_array()->size() == 1) << c.name;
      const auto intent = doc.resolve_dictionary(intents->as_array()->front());
      ASSERT_TRUE(intent) << c.name;
      EXPECT_EQ(fixture::text(*intent->get("OutputConditionIdentifier")), "(FOGRA39)") << c.name;
    }
    EXPECT_EQ(fixture::dangling_references(doc), "") << c.name;
  }
}

}  // namespace
}  // namespace vexa::organize
