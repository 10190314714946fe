// The page operations: argument checks before any change, turning, moving,
// reversing, deleting (with the label shift), inserting, duplicating and
// replacing, the refusal to rewrite an incomplete page list, and the time
// they take on a document of 10,000 pages.
#include "organize/page_ops.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "organize/labels.hpp"
#include "organize/page_list.hpp"
#include "organize/tests/organize_fixture.hpp"
#include "testing/cpu_time.hpp"

namespace vexa::organize {
namespace {

using fixture::Obj;

// The pages of flat_document(5) by letter: A is 3 0 R ... E is 7 0 R.
std::string letters(const cos::Document& doc) {
  std::string out;
  for (const std::uint32_t number : fixture::page_numbers(doc)) {
    // Holds for the original pages alone. A page added under a new object number would come out as
    // some other character, so the insertion test builds its own string.
    out += static_cast<char>('A' + (number - fixture::kFirstPageNumber));
  }
  return out;
}

// Each operation is given index 5, one past the last of five pages. Some lists put a valid index
// first, so an operation that worked through its list as it checked would already have changed
// page 1. Deleting also passes 9, and the message names the first bad index.
TEST(PageOps, ChecksIndexesBeforeAnyChange) {
  using Op = std::function<std::expected<void, Error>(cos::Document&)>;
  struct Case {
    std::string name;
    Op op;
  };
  const std::vector<Case> cases = {
      {"rotate",
       [](cos::Document& d) {
         return rotate_pages(d, {0, 5}, 90);
       }},
      {"delete",
       [](cos::Document& d) {
         return delete_pages(d, {1, 5, 9});
       }},
      {"move", [](cos::Document& d) { return move_pages(d, {5}, 0); }},
      {"reverse",
       [](cos::Document& d) {
         return reverse_pages(d, {0, 5});
       }},
      {"duplicate",
       [](cos::Document& d) {
         return duplicate_pages(d, {0, 5});
       }},
      {"replace", [](cos::Document& d) { return replace_pages(d, {5}, fixture::flat_document(1), {0}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cos::Document doc = fixture::flat_document(5);
    const auto result = c.op(doc);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().fmt(), "page 6 does not exist");
    EXPECT_EQ(letters(doc), "ABCDE");
    // The page has no /MediaBox of its own. Had the tree been rewritten, the root's would have
    // been copied in, so this catches even a rewrite that keeps the order.
    EXPECT_EQ(fixture::text(doc, 3), "<</Type /Page/Parent 2 0 R>>");

    // A tree that lists no pages is reported as damage.
    cos::Document empty = fixture::document({{1, "<< /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [] >>"}});
    // The empty tree is reported before the indexes are checked; otherwise the message would be
    // about page 6 again.
    const auto damaged = c.op(empty);
    ASSERT_FALSE(damaged.has_value());
    EXPECT_EQ(damaged.error().fmt(), "the document's page tree lists no pages: the file is damaged");
  }
}

// The turn is added to the value in force and brought into 0 to 359: 270 + 90 = 360 is written as
// 0, and 450 as 90.
TEST(PageOps, TurnsPagesByQuarterTurns) {
  struct Case {
    std::string name;
    std::string parent_rotate;  // entries of the root
    std::string page_rotate;    // entries of the first page
    PageIndexes indexes;
    std::int64_t degrees;
    std::string written;  // the first page's /Rotate afterwards
  };
  // In the first case the 0 has to be written out: leaving /Rotate off would let the root's 90
  // apply again. A value with a fraction counts as 0, so 270.5 turned by 90 gives 90, while a
  // whole 45 is kept and gives 135.
  const std::vector<Case> cases = {
      {"inherited 90 turned by -90 is written as 0", "/Rotate 90", "", {0}, -90, "0"},
      {"450 turns by 90", "", "", {0}, 450, "90"},
      {"an index listed twice turns twice", "", "", {0, 0}, 90, "180"},
      {"a real without fraction is read as an integer", "", "/Rotate 270.0", {0}, 90, "0"},
      {"a real with a fraction counts as 0", "", "/Rotate 270.5", {0}, 90, "90"},
      {"a turn off the quarter turns stays off them", "", "/Rotate 45", {0}, 90, "135"},
      {"a reference is followed", "", "/Rotate 9 0 R", {0}, -180, "90"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cos::Document doc = fixture::document({
        {1, "<< /Pages 2 0 R >>"},
        {2, fmt::format("<< /Type /Pages /Kids [3 0 R 4 0 R] {} >>", c.parent_rotate)},
        {3, fmt::format("<< /Type /Page /Parent 2 0 R {} >>", c.page_rotate)},
        {4, "<< /Type /Page /Parent 2 0 R >>"},
        {9, "270"},
    });
    ASSERT_TRUE(rotate_pages(doc, c.indexes, c.degrees).has_value());
    EXPECT_EQ(fixture::text(*fixture::dict(doc, 3).get("Rotate")), c.written);
    // The second page was not listed and gets no /Rotate of its own, so turning does not push the
    // root's value down into other pages.
    EXPECT_EQ(fixture::dict(doc, 4).get("Rotate"), nullptr);
    // Reading back gives the stored value as it is, 135 included.
    EXPECT_EQ(page_rotation(doc, 0), std::stoll(c.written));
  }
}

TEST(PageOps, RefusesTurnsOffTheQuarterTurnsFirst) {
  // With no page tree at all, the message shows which check runs first: 45 degrees is refused for
  // the angle, and 90 gets as far as the missing tree.
  cos::Document doc = fixture::document({}, "<< >>");
  EXPECT_EQ(rotate_pages(doc, {0}, 45).error().fmt(), "rotation must be a multiple of 90 degrees");
  EXPECT_EQ(rotate_pages(doc, {0}, 90).error().fmt(), "the document has no page tree");
  const cos::Document two = fixture::flat_document(2);
  EXPECT_EQ(page_rotation(two, 2).error().fmt(), "page 3 does not exist");
}

TEST(PageOps, MovesAndReversesPages) {
  struct Case {
    std::string name;
    std::function<std::expected<void, Error>(cos::Document&)> op;
    std::string order;
  };
  // Moved pages keep their document order, whatever the order of the list, and the position counts
  // among the pages that stay. Moving [3, 1] to 2 takes out B and D, leaves ACE and puts them in
  // after two pages: ACBDE. A position past the end means the end, and a repeated index counts
  // once. Reversing exchanges the listed pages among their own places: A, C and E swap ends while
  // B and D stay, giving EBCDA.
  const std::vector<Case> cases = {
      {"move [3, 1] to 0",
       [](cos::Document& d) {
         return move_pages(d, {3, 1}, 0);
       },
       "BDACE"},
      {"move [3, 1] to 2",
       [](cos::Document& d) {
         return move_pages(d, {3, 1}, 2);
       },
       "ACBDE"},
      {"move [3, 1] to 99",
       [](cos::Document& d) {
         return move_pages(d, {3, 1}, 99);
       },
       "ACEBD"},
      {"move repeated indexes",
       [](cos::Document& d) {
         return move_pages(d, {4, 4, 0}, 1);
       },
       "BAECD"},
      {"move nothing", [](cos::Document& d) { return move_pages(d, {}, 0); }, "ABCDE"},
      {"reverse [4, 0, 2]",
       [](cos::Document& d) {
         return reverse_pages(d, {4, 0, 2});
       },
       "EBCDA"},
      {"reverse all",
       [](cos::Document& d) {
         return reverse_pages(d, {0, 1, 2, 3, 4});
       },
       "EDCBA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cos::Document doc = fixture::flat_document(5);
    ASSERT_TRUE(c.op(doc).has_value());
    EXPECT_EQ(letters(doc), c.order);
    // The tree was written back flat, the root's attributes into the pages.
    EXPECT_EQ(fixture::text(doc, 3), "<</Type /Page/Parent 2 0 R/MediaBox [0 0 612 792]>>");
    // Holds for the case that moves nothing too: an empty list still writes the tree back.
    EXPECT_EQ(fixture::dict(doc, 2).get("MediaBox"), nullptr);
  }
  // Repeats are dropped before the pages are counted, so [2, 2] is a single page.
  cos::Document doc = fixture::flat_document(5);
  EXPECT_EQ(reverse_pages(doc, {2, 2}).error().fmt(), "reversing needs at least two pages");
}

// Indexes may come unsorted and repeated: [3, 1, 3] deletes B and D once each.
TEST(PageOps, DeletesPagesAndFreesTheirObjects) {
  cos::Document doc = fixture::flat_document(5);
  ASSERT_TRUE(delete_pages(doc, {3, 1, 3}).has_value());
  EXPECT_EQ(letters(doc), "ACE");
  EXPECT_EQ(fixture::text(doc, 2), "<</Type /Pages/Kids [3 0 R 5 0 R 7 0 R]/Count 3>>");
  // The freed objects have to be gone from the saved file, which the operation asks for through
  // this flag.
  EXPECT_TRUE(doc.needs_full_save);
  EXPECT_FALSE(doc.has_object(4, 0));
  // A freed number moves on to generation 1, so an old reference 4 0 R cannot match a later object
  // that takes the number.
  EXPECT_EQ(doc.overlay_generation(4), 1);
  EXPECT_EQ(doc.overlay_generation(6), 1);

  // Naming all the pages is refused before anything changes, so the flag stays unset and the root
  // reads as in a fresh document.
  cos::Document all = fixture::flat_document(3);
  const auto refused = delete_pages(all, {0, 1, 2});
  EXPECT_EQ(refused.error().kind(), Error::Kind::MustKeepOnePage);
  EXPECT_EQ(refused.error().fmt(), "a document must keep at least one page");
  EXPECT_FALSE(all.needs_full_save);
  EXPECT_EQ(fixture::text(all, 2), fixture::text(fixture::flat_document(3), 2));

  // Deleting nothing succeeds but still rewrites the tree, as the /MediaBox copied into the page
  // shows.
  cos::Document none = fixture::flat_document(3);
  ASSERT_TRUE(delete_pages(none, {}).has_value());
  EXPECT_EQ(fixture::text(none, 3), "<</Type /Page/Parent 2 0 R/MediaBox [0 0 612 792]>>");
}

// Label ranges as (start, style letter) pairs for short expectations.
std::vector<std::pair<std::uint64_t, LabelStyle>> starts(const cos::Document& doc) {
  std::vector<std::pair<std::uint64_t, LabelStyle>> out;
  auto ranges = current_page_labels(doc);
  // No case expects a range that starts at 999, so labels that can't be read show up as a failed
  // comparison.
  if (!ranges) return {{999, LabelStyle::Decimal}};
  for (const LabelRange& r : *ranges) out.emplace_back(r.start, r.style);
  return out;
}

// A range's new start is its old start less the number of deleted pages before it. With a range at
// 3, deleting pages 1 and 2 gives 3 - 2 = 1.
TEST(PageOps, DeletingShiftsThePageLabels) {
  using R = std::vector<std::pair<std::uint64_t, LabelStyle>>;
  struct Case {
    std::string name;
    std::string nums;
    PageIndexes deleted;
    R after;
  };
  const auto roman = LabelStyle::LowerRoman;
  const auto decimal = LabelStyle::Decimal;
  // Deleting 2 and 3 takes one page from before the range at 3, so it starts at 2, where the old
  // page 4 now is. Deleting page 2 from ranges at 0, 2 and 3 puts the last two both on 2, and the
  // later one is kept because it labelled the page that is there now. Deleting 2, 3 and 4 leaves
  // two pages and a range at 2, just past the end, which is not removed.
  const std::vector<Case> cases = {
      {"ranges after the deleted pages move down",
       "0 << /S /r >> 3 << /S /D >>",
       {1, 2},
       {{0, roman}, {1, decimal}}},
      {"a range on a deleted page starts on the next page",
       "0 << /S /r >> 3 << /S /D >>",
       {2, 3},
       {{0, roman}, {2, decimal}}},
      {"ranges that keep distinct starts stay",
       "0 << /S /r >> 3 << /S /D >>",
       {1, 2, 3},
       {{0, roman}, {1, decimal}}},
      {"the later of two ranges on one start wins",
       "0 << /S /D >> 2 << /S /r >> 3 << /S /D >>",
       {2},
       {{0, decimal}, {2, decimal}}},
      {"a range whose pages are all gone starts past the last page",
       "0 << /S /r >> 3 << /S /D >>",
       {2, 3, 4},
       {{0, roman}, {2, decimal}}},
      {"labels before the deleted pages are left alone",
       "0 << /S /r >> 1 << /S /D >>",
       {4},
       {{0, roman}, {1, decimal}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cos::Document doc = fixture::flat_document(5, fmt::format("/PageLabels << /Nums [{}] >>", c.nums));
    ASSERT_TRUE(delete_pages(doc, c.deleted).has_value());
    EXPECT_EQ(starts(doc), c.after);
    // Shifting readable labels is silent; the warning is kept for labels that can't be read.
    EXPECT_TRUE(doc.warnings().empty());
  }
}

TEST(PageOps, DeletingWithUnreadableLabelsLeavesThemAndWarns) {
  cos::Document doc = fixture::flat_document(5, "/PageLabels 20 0 R");
  // The label tree names itself as its own kid, a cycle that reading has to refuse rather than
  // follow.
  doc.set_object(20, 0, fixture::parse("<< /Kids [20 0 R] >>"));
  // Checks the setup: if these labels could be read, the rest of the test would prove nothing.
  ASSERT_FALSE(current_page_labels(doc).has_value());
  // Labels that can't be read do not stop the deletion. They are left as they were, and a single
  // warning tells the caller that they no longer match the pages.
  ASSERT_TRUE(delete_pages(doc, {0}).has_value());
  EXPECT_EQ(letters(doc), "BCDE");
  EXPECT_EQ(fixture::text(doc, 20), "<</Kids [20 0 R]>>");
  EXPECT_EQ(fixture::text(*fixture::dict(doc, 1).get("PageLabels")), "20 0 R");
  ASSERT_EQ(doc.warnings().size(), 1u);
  EXPECT_TRUE(
      doc.warnings()[0].starts_with("the page labels could not be read, so they were left unshifted: "))
      << doc.warnings()[0];
}

TEST(PageOps, InsertsABlankPage) {
  struct Case {
    // The index the new page gets, counted from 0; beyond the last page it means the end, so 3 and
    // 99 give the same order.
    std::uint64_t position;
    std::string order;  // the new page is N
  };
  for (const Case& c : std::vector<Case>{{0, "NABC"}, {2, "ABNC"}, {3, "ABCN"}, {99, "ABCN"}}) {
    SCOPED_TRACE(c.position);
    cos::Document doc = fixture::flat_document(3);
    const auto id = insert_blank_page(doc, c.position, 595.5, 842);
    ASSERT_TRUE(id.has_value());
    std::string order;
    for (const std::uint32_t n : fixture::page_numbers(doc)) {
      // The new page is told apart by the returned id, as its object number says nothing about its
      // place.
      order += n == id->number ? 'N' : static_cast<char>('A' + n - fixture::kFirstPageNumber);
    }
    EXPECT_EQ(order, c.order);
    const cos::Dictionary page = fixture::dict(doc, id->number);
    // The page has its own /MediaBox and an empty /Resources, so it depends on nothing the old
    // tree handed down.
    EXPECT_EQ(fixture::text(cos::Object::dictionary(page)),
              "<</Type /Page/Parent 2 0 R/MediaBox [0 0 595.5 842]/Resources <<>>>>");
    // Index 3 is the height. It is stored as a real even when whole, which its text "842" does not
    // show.
    EXPECT_EQ(page.get("MediaBox")->as_array()->at(3).kind(), cos::Kind::Real);
  }
}

TEST(PageOps, RefusesBlankPagesOfUnusableSizes) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  // The values lie just outside both limits, or are no usable number. NaN needs its own case: each
  // ordered comparison with it is false, so a check that asks just for too small or too large
  // would let it through.
  for (const auto& [w, h] : std::vector<std::pair<double, double>>{
           {0, 100}, {-612, 792}, {2.9, 100}, {100, 14400.5}, {nan, 100}, {100, inf}, {-inf, 100}}) {
    SCOPED_TRACE(fmt::format("{} x {}", w, h));
    cos::Document doc = fixture::flat_document(1);
    const auto id = insert_blank_page(doc, 0, w, h);
    ASSERT_FALSE(id.has_value());
    EXPECT_TRUE(id.error().fmt().starts_with("a page must be 3 to 14400 points wide and high; "))
        << id.error().fmt();
    EXPECT_EQ(fixture::page_numbers(doc).size(), 1u);
  }
  cos::Document doc = fixture::flat_document(1);
  // Both limits are themselves allowed.
  EXPECT_TRUE(insert_blank_page(doc, 0, 3, 14400).has_value());
}

TEST(PageOps, DuplicatesPagesWithCopiesOfWhatTheyUse) {
  cos::Document doc = fixture::flat_document(3);
  // Pages 3 and 5 share content stream 10, and the two annotations point at each other and back at
  // their page. The copy has to keep this net of references, with each of them leading to a copied
  // object.
  doc.set_object(3, 0,
                 fixture::parse("<< /Type /Page /Parent 2 0 R /Contents 10 0 R /Annots [11 0 R 12 0 R] >>"));
  doc.set_object(5, 0, fixture::parse("<< /Type /Page /Parent 2 0 R /Contents 10 0 R /Rotate 90 >>"));
  doc.set_object(10, 0, fixture::parse("<< /Length 3 /OC 13 0 R >>"));
  doc.set_object(13, 0, fixture::parse("<< /Type /OCG /Name (layer) >>"));
  // /Dest leads to page 4, which is not duplicated.
  doc.set_object(
      11, 0, fixture::parse("<< /Type /Annot /Subtype /Link /P 3 0 R /Dest [4 0 R /Fit] /Popup 12 0 R >>"));
  doc.set_object(12, 0, fixture::parse("<< /Type /Annot /Subtype /Popup /Parent 11 0 R /P 3 0 R >>"));

  // Without a position the copies go to the end, in document order although the list says [2, 0].
  ASSERT_TRUE(duplicate_pages(doc, {2, 0}).has_value());
  const std::vector<std::uint32_t> order = fixture::page_numbers(doc);
  ASSERT_EQ(order.size(), 5u);
  EXPECT_EQ((std::vector<std::uint32_t>{order[0], order[1], order[2]}),
            (std::vector<std::uint32_t>{3, 4, 5}));
  const std::uint32_t first = order[3];  // the copy of the first page
  const std::uint32_t third = order[4];  // the copy of the third page

  const cos::Dictionary copy = fixture::dict(doc, first);
  EXPECT_EQ(fixture::text(*copy.get("Parent")), "2 0 R");
  // Page 3 was stored above without a /MediaBox, so this one came from the tree root.
  EXPECT_EQ(fixture::text(*copy.get("MediaBox")), "[0 0 612 792]");
  const auto contents = copy.get("Contents")->as_reference();
  ASSERT_TRUE(contents.has_value());
  // A new number means that editing the copy's content later can't change the original page.
  EXPECT_NE(contents->number, 10u);
  // The copied content is in a copy of its layer.
  const auto layer = fixture::dict(doc, contents->number).get_reference("OC");
  ASSERT_TRUE(layer.has_value());
  EXPECT_EQ(fixture::text(doc, layer->number), "<</Type /OCG/Name (layer)>>");
  // Both pages that shared one content stream share one copy of it.
  EXPECT_EQ(*fixture::dict(doc, third).get("Contents"), *copy.get("Contents"));
  EXPECT_EQ(fixture::text(*fixture::dict(doc, third).get("Rotate")), "90");

  const cos::Array& annots = *copy.get("Annots")->as_array();
  ASSERT_EQ(annots.size(), 2u);
  const cos::Dictionary link = fixture::dict(doc, annots[0].as_reference()->number);
  const cos::Dictionary popup = fixture::dict(doc, annots[1].as_reference()->number);
  // The copied annotations belong to the copy.
  EXPECT_EQ(link.get("P")->as_reference()->number, first);
  EXPECT_EQ(popup.get("P")->as_reference()->number, first);
  // The two copied annotations refer to each other, not to the originals 11 and 12.
  EXPECT_EQ(*link.get("Popup"), annots[1]);
  EXPECT_EQ(*popup.get("Parent"), annots[0]);
  // A copy is linked within the copied pages only: its link to a page that
  // was not copied is gone.
  EXPECT_EQ(link.get("Dest"), nullptr);
  // The originals are untouched.
  EXPECT_EQ(fixture::text(doc, 11), "<</Type /Annot/Subtype /Link/P 3 0 R/Dest [4 0 R /Fit]/Popup 12 0 R>>");
}

TEST(PageOps, DuplicatesAtAGivenPositionAndCopiesFormFields) {
  cos::Document doc = fixture::flat_document(3);
  // The copy goes in at index 0, ahead of the first page, which moves to index 1.
  ASSERT_TRUE(duplicate_pages(doc, {1}, 0).has_value());
  EXPECT_EQ(fixture::page_numbers(doc).size(), 4u);
  EXPECT_EQ(fixture::page_numbers(doc)[1], 3u);
  // An empty list is no error and adds nothing.
  ASSERT_TRUE(duplicate_pages(doc, {}).has_value());
  EXPECT_EQ(fixture::page_numbers(doc).size(), 4u);

  cos::Document form = fixture::flat_document(2, "/AcroForm << /Fields [9 0 R] >>");
  form.set_object(3, 0, fixture::parse("<< /Type /Page /Parent 2 0 R /Annots [9 0 R] >>"));
  // One object is both the field, with /FT and /T, and its widget on the page. The copy splits the
  // two: its widget refers to a separate field through /Parent.
  form.set_object(9, 0,
                  fixture::parse("<< /Type /Annot /Subtype /Widget /Rect [0 0 9 9] /FT /Tx /T (name) >>"));
  // The copies follow the two originals, so order[2] is the copy of the page that holds the
  // widget.
  ASSERT_TRUE(duplicate_pages(form, {1, 0}).has_value());
  const std::vector<std::uint32_t> order = fixture::page_numbers(form);
  ASSERT_EQ(order.size(), 4u);
  // The copy's widget has a field of its own, listed in the form beside the
  // original, which is untouched.
  const cos::Dictionary copy = fixture::dict(form, order[2]);
  const cos::Object* annots = copy.get("Annots");
  ASSERT_NE(annots, nullptr);
  const auto widget = annots->as_array()->at(0).as_reference();
  ASSERT_TRUE(widget.has_value());
  EXPECT_NE(widget->number, 9u);
  const auto field = fixture::dict(form, widget->number).get_reference("Parent");
  ASSERT_TRUE(field.has_value());
  const cos::Dictionary field_dict = fixture::dict(form, field->number);
  ASSERT_NE(field_dict.get("T"), nullptr);
  // The new field keeps the name of the original, so the form then has two fields called "name".
  EXPECT_EQ(fixture::text(*field_dict.get("T")), "(name)");
  const cos::Dictionary catalog = fixture::dict(form, 1);
  ASSERT_NE(catalog.get("AcroForm"), nullptr);
  const auto acro_form = form.resolve_dictionary(*catalog.get("AcroForm"));
  ASSERT_TRUE(acro_form.has_value()) << fixture::text(form, 1);
  // The new field has to be listed here, since a form's fields are found by walking down from
  // /Fields.
  EXPECT_EQ(fixture::text(*form.resolve(*acro_form->get("Fields"))),
            fmt::format("[9 0 R {} 0 R]", field->number));
  EXPECT_EQ(fixture::text(form, 9), "<</Type /Annot/Subtype /Widget/Rect [0 0 9 9]/FT /Tx/T (name)>>");
}

TEST(PageOps, ReplacesWhatPagesShowAndKeepsThemInPlace) {
  cos::Document doc = fixture::flat_document(2);
  doc.set_object(
      3, 0,
      fixture::parse("<< /Type /Page /Parent 2 0 R /Contents 9 0 R /CropBox [1 1 5 5] /Annots [8 0 R] "
                     "/Rotate 90 >>"));
  // The source's objects use the same numbers as the target's, so a reference carried over without
  // renumbering would lead to the wrong object. Box and font come from the source's root, which
  // checks that inherited values are copied too.
  const cos::Document source = fixture::document({
      {1, "<< /Pages 2 0 R >>"},
      {2,
       "<< /Type /Pages /Kids [3 0 R 4 0 R] /MediaBox [0 0 100 200] /Resources << /Font << /F 6 0 R >> >> "
       ">>"},
      {3, "<< /Type /Page /Parent 2 0 R /Contents [5 0 R] >>"},
      {4, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /TrimBox [0 0 1 1] >>"},
      {5, "<< /Length 2 >>"},
      {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
  });
  // The lists are paired by place: target 1 takes source 1 and target 0 takes source 0. Page
  // objects 3 and 4 keep their numbers, so references to them stay valid.
  ASSERT_TRUE(replace_pages(doc, {1, 0}, source, {1, 0}).has_value());
  EXPECT_EQ(fixture::page_numbers(doc), (std::vector<std::uint32_t>{3, 4}));
  EXPECT_TRUE(doc.needs_full_save);

  const cos::Dictionary first = fixture::dict(doc, 3);
  // The old crop box and turn go although the source page sets neither; left in place, they would
  // cut and turn the new content.
  EXPECT_EQ(first.get("CropBox"), nullptr);
  EXPECT_EQ(first.get("Rotate"), nullptr);
  // Annotations belong to the page and not to what it shows, so they stay.
  EXPECT_EQ(fixture::text(*first.get("Annots")), "[8 0 R]");
  // Written into the page itself, as the target's root has a different box.
  EXPECT_EQ(fixture::text(*first.get("MediaBox")), "[0 0 100 200]");
  const auto copied = first.get("Contents")->as_array()->at(0).as_reference();
  ASSERT_TRUE(copied.has_value());
  EXPECT_EQ(fixture::text(doc, copied->number), "<</Length 2>>");
  const auto font =
      first.get("Resources")->as_dictionary()->get("Font")->as_dictionary()->get("F")->as_reference();
  EXPECT_EQ(fixture::text(doc, font->number), "<</Type /Font/Subtype /Type1/BaseFont /Helvetica>>");

  const cos::Dictionary second = fixture::dict(doc, 4);
  // Source object 5 is named by both pages, once inside an array and once directly, and is still
  // copied once.
  EXPECT_EQ(second.get("Contents")->as_reference(), copied);
  EXPECT_EQ(fixture::text(*second.get("TrimBox")), "[0 0 1 1]");
  // Both replaced pages refer to one copy of the shared font.
  EXPECT_EQ(*second.get("Resources"), *first.get("Resources"));
}

TEST(PageOps, ReplacingNeedsListsOfOneLength) {
  struct Case {
    PageIndexes targets, sources;
    std::string message;
  };
  const cos::Document source = fixture::flat_document(3);
  // Two empty lists have the same length but are refused as well. In the last case the missing
  // page is in the source, so the lists are of one length and the index check fails.
  for (const Case& c : std::vector<Case>{{{0, 1}, {0, 1, 2}, "3 pages can't replace 2"},
                                         {{}, {}, "0 pages can't replace 0"},
                                         {{0}, {3}, "page 4 does not exist"}}) {
    cos::Document doc = fixture::flat_document(2);
    const auto result = replace_pages(doc, c.targets, source, c.sources);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().fmt(), c.message);
    // The refusal comes before any change, so no full save is asked for.
    EXPECT_FALSE(doc.needs_full_save);
  }
}

// A tree whose walk stops at the node limit: three pages, then a million
// references to objects that do not exist, then a fourth page.
cos::Document huge_tree() {
  cos::Document doc = fixture::flat_document(4);
  cos::Array kids;
  // Room for the three pages, the references to nothing and the fourth page.
  kids.reserve(pages::kMaxVisited + 4);
  for (std::uint32_t n = 3; n < 6; ++n) kids.push_back(cos::Object::reference(n, 0));
  // Numbers from 100 up stay clear of the document's own objects. A missing object adds no page
  // but counts as a visit, so the walk reaches the limit before it gets to page object 6.
  for (std::uint32_t n = 0; n < pages::kMaxVisited; ++n) kids.push_back(cos::Object::reference(100 + n, 0));
  kids.push_back(cos::Object::reference(6, 0));
  // A changed copy of the root replaces the old one, so its other entries, such as /MediaBox, are
  // kept.
  cos::Dictionary root = fixture::dict(doc, 2);
  root.set("Kids", cos::Object::array(std::move(kids)));
  doc.set_object(2, 0, cos::Object::dictionary(std::move(root)));
  return doc;
}

// Every operation that rewrites the tree lists it through pages_to_rewrite,
// whose refusal the page list tests show with small limits; this shows it
// once with the real limit.
TEST(PageOps, RefusesToDeleteFromATreeListedOnlyInPart) {
  cos::Document doc = huge_tree();
  // Taken before the call: a size that stays the same afterwards shows that the refusal added no
  // object.
  const std::size_t objects = doc.overlay().size();
  const auto result = delete_pages(doc, {0});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(
      result.error().fmt(),
      "the page tree could not be rewritten without losing pages (page list truncated after 3 pages: the "
      "page tree reaches the limit of 1000000 objects); the pages were not changed");
  EXPECT_EQ(doc.overlay().size(), objects);
  EXPECT_FALSE(doc.needs_full_save);
}

TEST(PageOps, WorkGrowsLinearlyWithThePages) {
  // At this size a scan of the whole list for each page would take 10,000 x 10,000 = 100 million
  // steps, enough to stand out clearly from linear work.
  constexpr std::size_t kPages = 10'000;
  // Each takes some 20 to 40 ms in an optimised build; a rescan of the list
  // per page would take seconds.
#ifdef VEXA_SANITIZED
  constexpr std::int64_t kLimitMs = 20'000;  // instrumented debug build
#else
  // At least 25 times the usual 20 to 40 ms, so a slow machine passes and quadratic work does not.
  constexpr std::int64_t kLimitMs = 1'000;
#endif
  PageIndexes every_other;
  PageIndexes all;
  for (std::uint64_t i = 0; i < kPages; ++i) {
    all.push_back(i);
    // The odd indexes, so the pages to move, delete or duplicate are scattered and can't be
    // handled as one block.
    if (i % 2 == 1) every_other.push_back(i);
  }
  using Op = std::function<std::expected<void, Error>(cos::Document&)>;
  const std::vector<std::pair<std::string, Op>> ops = {
      {"rotate all", [&](cos::Document& d) { return rotate_pages(d, all, 90); }},
      {"move half", [&](cos::Document& d) { return move_pages(d, every_other, 0); }},
      {"reverse all", [&](cos::Document& d) { return reverse_pages(d, all); }},
      {"delete half", [&](cos::Document& d) { return delete_pages(d, every_other); }},
      {"duplicate half", [&](cos::Document& d) { return duplicate_pages(d, every_other); }},
  };
  // Built once, outside the measured time.
  const cos::Document base = fixture::flat_document(kPages);
  for (const auto& [name, op] : ops) {
    // Each operation starts from its own copy, so one that deletes or adds pages does not change
    // the load of the next.
    cos::Document doc = base;
    // Processor time, not the wall clock: a loaded machine stretches only the latter.
    const double start = ::vexa::testing::process_cpu_seconds();
    ASSERT_TRUE(op(doc).has_value()) << name;
    const auto ms = static_cast<std::int64_t>((::vexa::testing::process_cpu_seconds() - start) * 1000);
    // Puts the time into the test report even when the test passes, so a slow drift can be seen
    // before the limit is reached.
    RecordProperty(name, static_cast<int>(ms));
    EXPECT_LT(ms, kLimitMs) << name << " took " << ms << " ms for " << kPages << " pages";
  }
}

}  // namespace
}  // namespace vexa::organize
