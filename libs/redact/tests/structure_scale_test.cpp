// The structure tree clean-up of many streams in one operation: the
// cleaner gives what a whole-tree walk per stream gives, at a cost that
// grows with the pages cleaned, and the apply and hidden-text passes clean
// the tags of every page they rewrite.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "redact/apply.hpp"
#include "redact/sanitize/sanitize.hpp"
#include "redact/sanitize/structure.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::redact::structure {
namespace {

// The body at index i becomes object i + 1, which the callers rely on for every reference they
// write.
cos::Document open_objects(const std::vector<std::string>& bodies) {
  auto document = cos::Document::open(testing::shared(testing::make_pdf(bodies)));
  EXPECT_TRUE(document.has_value());
  return std::move(*document);
}

// Pages are objects 10 and 11, forms 20 to 23; the catalog (1) points at
// the tree root (2) unless `tagged` is false.
cos::Document open_scaled_tree(std::map<std::uint32_t, std::string> objects, bool tagged = true) {
  // Entry 1 is overwritten whatever the caller gave, whereas try_emplace below keeps a page or
  // form the caller has described.
  objects[1] = tagged ? "<< /Type /Catalog /StructTreeRoot 2 0 R >>" : "<< /Type /Catalog >>";
  objects.try_emplace(10, "<< /Type /Page >>");
  objects.try_emplace(11, "<< /Type /Page >>");
  for (std::uint32_t form = 20; form <= 23; ++form) objects.try_emplace(form, "<< /Subtype /Form >>");
  // The map is ordered, so its last key is the highest object number and sets the size. Numbers
  // nobody described stay as null objects, which keeps the later ones in their places.
  std::vector<std::string> bodies(objects.rbegin()->first, "null");
  for (const auto& [number, body] : objects) bodies[number - 1] = body;
  return open_objects(bodies);
}

// Returns a copy, so a caller can hold it across later changes to the document. An object that is
// not a dictionary gives an empty one.
cos::Dictionary dict_of(const cos::Document& document, cos::ObjectId id) {
  const cos::ObjectPtr object = document.get_object(id.number, id.generation);
  if (const cos::Dictionary* d = object->as_dictionary()) return *d;
  return {};
}

// One call of the cleaner. `changed` lists the MCIDs whose content was altered, and `emptied`
// those with nothing left. On a paragraph with kids [0 1 2], changed {1, 2} and emptied {1} leave
// [0 2]: kid 2 stays, but the descriptions go because its text is no longer what they describe.
struct Step {
  std::uint32_t page;
  CleanedStream stream;
  McidSet changed;
  McidSet emptied;
};

// Puts success and refusal into one comparable text, so a single check covers the count, the error
// kind and the message.
std::string outcome(const Result<std::uint64_t>& result) {
  if (result) return fmt::format("count {}", *result);
  return fmt::format("refused {}: {}", static_cast<int>(result.error().kind()), result.error().fmt());
}

TEST(StructureCleanerTest, GivesWhatAWalkPerStreamGives) {
  // In each pair the first id is the form that was replaced and the second its replacement. All
  // three replace form 20, so the steps show whether references on one page are retargeted without
  // disturbing those on another.
  const FormXObject form_21{{20, 0}, {21, 0}}, form_22{{20, 0}, {22, 0}}, form_23{{20, 0}, {23, 0}};
  struct Case {
    const char* what;
    std::map<std::uint32_t, std::string> objects;
    std::vector<Step> steps;
    bool tagged = true;
  };
  // The steps of a case run in order on the same tree, so each meets what the earlier ones left.
  // In the first case, page 10 loses MCID 1 and later MCID 3; the step {0} with nothing emptied
  // keeps its kid; and MCID 7 on page 11 matches nothing.
  const std::vector<Case> cases = {
      {"descriptions of elements and ancestors over two pages",
       {{2, "<< /Type /StructTreeRoot /K 3 0 R /ParentTree << /Nums [0 [4 0 R 4 0 R] 1 [6 0 R]] >> >>"},
        {3, "<< /S /Document /P 2 0 R /K [4 0 R 6 0 R 7 0 R] /Alt (whole) /T (title) >>"},
        {4, "<< /S /P /P 3 0 R /Pg 10 0 R /K [0 1 2] /Alt (a) /ActualText (b) /T (c) /E (d) /Lang (en) >>"},
        {6, "<< /S /Figure /P 3 0 R /Pg 10 0 R /K << /Type /MCR /MCID 1 /Pg 11 0 R >> /Alt (fig) >>"},
        {7, "<< /S /Span /P 3 0 R /Pg 10 0 R /K 8 0 R /T (s) >>"},
        {8, "[3 4]"}},
       {{10, PageContent{}, {1, 2}, {1}},
        {11, PageContent{}, {1}, {1}},
        {10, PageContent{}, {3}, {3}},
        {10, PageContent{}, {0}, {}},
        {11, PageContent{}, {7}, {7}}}},
      {"form content on two pages sharing one marked-content reference",
       {{2, "<< /Type /StructTreeRoot /K [4 0 R 6 0 R] /ParentTree << /Nums [0 [4 0 R] 1 [6 0 R]] >> >>"},
        {4,
         "<< /S /P /Pg 10 0 R /Alt (a) /K [<< /Type /MCR /MCID 0 /Stm 20 0 R /StmOwn 20 0 R >> 5 0 R 0] >>"},
        {5, "<< /Type /MCR /MCID 1 /Stm 20 0 R >>"},
        {6, "<< /S /P /Pg 11 0 R /T (t) /K [5 0 R << /Type /MCR /MCID 2 /Stm 20 0 R >>] >>"}},
       {{10, form_21, {}, {}},
        {11, form_22, {2}, {2}},
        {10, form_23, {0}, {}},
        {10, PageContent{}, {0}, {0}},
        {11, form_23, {1}, {1}}}},
      {"elements found through the parent tree, pages from the /P chain",
       {{2,
         "<< /Type /StructTreeRoot /K 3 0 R /ParentTree << /Kids [7 0 R] >> /IDTree << /Names [(a) 4 0 R] "
         ">> >>"},
        {3, "<< /S /Document /Pg 10 0 R /K [4 0 R << /S /Div /Alt (x) /K [6 0 R] >>] /Alt (doc) >>"},
        {4, "<< /S /Sect /P 3 0 R /K [<< /S /Div /K [5 0 R] >>] /ActualText (sect) >>"},
        {5, "<< /S /P /P 4 0 R /K [0 1] /E (e) >>"},
        {6, "<< /S /P /Pg 11 0 R /K 0 >>"},
        {7, "<< /Nums [0 [5 0 R 8 0 R]] >>"},
        {8, "<< /S /Span /P 5 0 R /K 2 /Alt (orphan) >>"}},
       {{10, PageContent{}, {1}, {1}},
        {10, PageContent{}, {2}, {}},
        {11, PageContent{}, {0}, {0}},
        {10, PageContent{}, {0}, {0}}}},
      {"elements written in place over content of another page",
       {{2, "<< /Type /StructTreeRoot /K 4 0 R >>"},
        {4,
         "<< /S /Sect /Pg 10 0 R /K [<< /S /Span /Pg 11 0 R /K [1 << /Type /MCR /MCID 3 /Stm 20 0 R >>] >> "
         "5 0 R] >>"},
        {5, "<< /S /P /Pg 10 0 R /K [1 2] /Alt (y) >>"}},
       {{10, PageContent{}, {1}, {1}},
        {11, PageContent{}, {1}, {1}},
        {11, PageContent{}, {2}, {2}},
        {11, form_21, {}, {}},
        {10, form_21, {}, {}},
        {10, PageContent{}, {2}, {}}}},
      {"a marked-content reference that is also an element",
       {{2, "<< /Type /StructTreeRoot /K 4 0 R >>"},
        {4, "<< /S /P /Pg 10 0 R /K [5 0 R 1] >>"},
        {5, "<< /Type /MCR /S /Span /MCID 0 /K [6 0 R] >>"},
        {6, "<< /S /Span /P 5 0 R /Pg 10 0 R /K 1 /Alt (z) >>"}},
       {{10, PageContent{}, {0}, {0}}, {10, PageContent{}, {1}, {1}}}},
      {"a /P chain that comes back on itself",
       {{2, "<< /Type /StructTreeRoot /ParentTree << /Nums [0 5 0 R] >> >>"},
        {5, "<< /S /P /P 6 0 R /K 1 /Alt (y) >>"},
        {6, "<< /S /Div /P 5 0 R >>"}},
       {{10, PageContent{}, {1}, {1}}, {11, PageContent{}, {1}, {}}, {10, PageContent{}, {}, {1}}}},
      {"an untagged document",
       {{4, "<< /S /P /Pg 10 0 R /K 1 /Alt (y) >>"}},
       {{10, PageContent{}, {1}, {1}}, {10, form_21, {}, {}}},
       false},
  };
  for (const Case& c : cases) {
    // Both documents start from the same bodies. One is cleaned by a fresh walk at each step and
    // serves as the reference, the other by a single cleaner.
    cos::Document walked = open_scaled_tree(c.objects, c.tagged);
    cos::Document indexed = open_scaled_tree(c.objects, c.tagged);
    // The cleaner lives through all steps of a case, so whatever it learned from the tree early on
    // must still hold after its own edits. It is made anew per case because each case has another
    // document.
    TreeCleaner cleaner;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      const cos::ObjectId page{step.page, 0};
      // Refusals are compared as well, and a refused step does not end the case: the steps after
      // it must agree too.
      EXPECT_EQ(outcome(cleaner.clean(indexed, page, step.stream, step.changed, step.emptied)),
                outcome(clean_tree(walked, page, step.stream, step.changed, step.emptied)))
          << c.what << ", step " << i;
    }
    // Equal counts are not enough, since a step can change objects without counting them, as when
    // only /Stm is retargeted. The stored objects themselves are therefore compared once all steps
    // are done.
    for (std::uint32_t number : walked.object_numbers()) {
      EXPECT_TRUE(cos::Object::equals(*walked.get_object(number, 0), *indexed.get_object(number, 0)))
          << c.what << ", object " << number;
    }
  }
}

// A tagged document of `count` pages. Object 5 is the document element;
// page i is object 6 + 5i and shows MCID 0 with `secret_y` as its baseline
// and MCID 1 below it; the paragraph of MCID 0 (object 9 + 5i) carries the
// word as /ActualText, that of MCID 1 is object 10 + 5i. With `marks`, a
// Redact annotation (8 + 5i) covers MCID 0.
std::vector<std::string> tagged_pages(std::size_t count, int secret_y = 700, bool marks = false) {
  // The empty bodies hold places 2, 4 and 5 for the page tree, the tag tree root and the document
  // element. Their kid lists are known only after the loop, but their numbers are needed inside
  // it.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 4 0 R >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", "", ""};
  std::string kids, paragraphs, numbers;
  for (std::size_t i = 0; i < count; ++i) {
    // Taken before anything is pushed, so it is the number the page is about to get: 6 for the
    // first page, 11 for the second.
    const std::size_t page = objects.size() + 1;
    const std::string word = fmt::format("SECRET{}", i);
    objects.push_back(fmt::format(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
        "/Contents {} 0 R {}/StructParents {} >>",
        page + 1, marks ? fmt::format("/Annots [{} 0 R] ", page + 2) : "", i));
    objects.push_back(
        testing::stream(fmt::format("/P << /MCID 0 >> BDC BT /F1 12 Tf 72 {} Td ({}) Tj ET EMC\n"
                                    "/P << /MCID 1 >> BDC BT /F1 12 Tf 72 600 Td (Public text) Tj ET EMC",
                                    secret_y, word)));
    // Without marks a null object still takes this place, because the numbering depends on exactly
    // five objects per page.
    objects.push_back(marks ? "<< /Type /Annot /Subtype /Redact /Rect [70 695 200 715] >>" : "null");
    objects.push_back(fmt::format("<< /S /P /P 5 0 R /Pg {} 0 R /K 0 /ActualText ({}) >>", page, word));
    objects.push_back(fmt::format("<< /S /P /P 5 0 R /Pg {} 0 R /K 1 >>", page));
    kids += fmt::format("{} 0 R ", page);
    paragraphs += fmt::format("{} 0 R {} 0 R ", page + 3, page + 4);
    // The key equals the page's /StructParents, and the position in the array is the MCID. Page 3
    // gives "3 [24 0 R 25 0 R]", with 24 for MCID 0 and 25 for MCID 1.
    numbers += fmt::format("{} [{} 0 R {} 0 R] ", i, page + 3, page + 4);
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, count);
  objects[3] = fmt::format("<< /Type /StructTreeRoot /K 5 0 R /ParentTree << /Nums [{}] >> >>", numbers);
  objects[4] = fmt::format("<< /S /Document /P 4 0 R /K [{}] >>", paragraphs);
  return objects;
}

// These three functions repeat the numbering of tagged_pages and must change with it. For i = 3
// they give 21, 24 and 25.
cos::ObjectId page_of(std::size_t i) { return {static_cast<std::uint32_t>(6 + 5 * i), 0}; }
cos::ObjectId secret_of(std::size_t i) { return {static_cast<std::uint32_t>(9 + 5 * i), 0}; }
cos::ObjectId public_of(std::size_t i) { return {static_cast<std::uint32_t>(10 + 5 * i), 0}; }

// Whether page i's tags are as the removal of MCID 0 leaves them: its
// paragraph without kids and description, the other paragraph untouched.
void expect_secret_gone(const cos::Document& document, std::size_t i) {
  const cos::Dictionary secret = dict_of(document, secret_of(i));
  // The element itself must survive. This check also rules out the empty dictionary that dict_of
  // can return, which would pass the two checks below.
  EXPECT_EQ(secret.get_name("S"), "P") << "page " << i;
  EXPECT_FALSE(secret.contains("K")) << "page " << i;
  EXPECT_FALSE(secret.contains("ActualText")) << "page " << i;
  EXPECT_EQ(dict_of(document, public_of(i)).get_integer("K"), 1) << "page " << i;
}

TEST(StructureCleanerTest, CostGrowsWithThePagesCleaned) {
  std::map<std::size_t, double> reads_per_page;
  for (const std::size_t count : {200u, 2000u}) {
    cos::Document document = open_objects(tagged_pages(count));
    // One cleaner serves all pages, so work done once for the whole tree is spread over them.
    TreeCleaner cleaner;
    for (std::size_t i = 0; i < count; ++i) {
      auto cleaned = cleaner.clean(document, page_of(i), PageContent{}, {0}, {0});
      ASSERT_TRUE(cleaned.has_value()) << cleaned.error().fmt();
      // Only the paragraph counts: the document element above it has no description to lose.
      ASSERT_EQ(*cleaned, 1u) << "page " << i;
    }
    expect_secret_gone(document, 0);
    expect_secret_gone(document, count - 1);
    // Counting the objects read, not the time taken, keeps the result independent of the machine.
    reads_per_page[count] = static_cast<double>(cleaner.objects_read()) / static_cast<double>(count);
  }
  // A walk of the whole tree per page reads ten times as much per page at
  // ten times the pages.
  EXPECT_LT(reads_per_page[2000], 1.25 * reads_per_page[200])
      << reads_per_page[200] << " objects per page at 200 pages, " << reads_per_page[2000] << " at 2,000";
}

TEST(StructureCleanerTest, ApplyAndHiddenTextCleanTheTagsOfEveryPage) {
  // Keep this at 10 or less: the glyph count below relies on page numbers of one digit.
  constexpr std::size_t kPages = 4;
  {
    // The baseline at 700 lies within the mark's height of 695 to 715, while the public line at
    // 600 lies outside it.
    cos::Document document = open_objects(tagged_pages(kPages, 700, true));
    auto applied = apply_marks(document, std::nullopt);
    ASSERT_TRUE(applied.has_value()) << applied.error().fmt();
    for (std::size_t i = 0; i < kPages; ++i) expect_secret_gone(document, i);
  }
  {
    // The first line of every page lies above its media box.
    cos::Document document = open_objects(tagged_pages(kPages, 900));
    auto removed = sanitize::remove_hidden_text(document, true, false, true);
    ASSERT_TRUE(removed.has_value()) << removed.error().fmt();
    // Each word is the six letters of SECRET and one digit, so four pages give 28 glyphs. A larger
    // count would mean that public text was taken as well.
    EXPECT_EQ(removed->count, kPages * 7) << "the glyphs of SECRETn";
    for (std::size_t i = 0; i < kPages; ++i) expect_secret_gone(document, i);
  }
}

}  // namespace
}  // namespace vexa::redact::structure
