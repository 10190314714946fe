// Placing imported comments: redaction marks made visible with areas, the
// entries an imported comment keeps, replacing a comment of the same name
// (and when it must stay), the page's /Annots in each form, popups, and the
// one-pass placer giving what placements one by one give.
#include <gtest/gtest.h>

#include "xfdf/placement.hpp"
#include "xfdf/tests/placing_fixture.hpp"
#include "xfdf/xfdf.hpp"

namespace vexa::xfdf {
namespace {

using fixture::canon;
using fixture::listed_ids;
using fixture::object_dict;
using fixture::page_id;
using fixture::parse_dict;
using fixture::written;

// Takes a 0-based page index and the comment as PDF text. ASSERT macros need a function returning
// void, so a failure is recorded with ADD_FAILURE and a default id is returned; the calling test
// then carries on.
cos::ObjectId placed_or_fail(cos::Document& doc, std::size_t page, std::string_view comment) {
  auto id = place_annotation(doc, page_id(page), parse_dict(comment));
  if (!id) {
    ADD_FAILURE() << id.error().fmt();
    return {};
  }
  return *id;
}

TEST(PlaceAnnotation, MakesRedactionMarksVisibleWithAreas) {
  // The corners are given in swapped order on purpose. The area built from them is ordered: x from
  // 100 to 300, y from 400 to 500, written as top left, top right, bottom left, bottom right.
  const std::string rect = "/Rect [300 500 100 400]";
  const std::string from_rect = "[100 500 300 500 100 400 300 400]";
  const std::string square = "[0 0 10 0 0 10 10 10]";
  // In /F, 2 is Hidden, 4 is Print and 32 is NoView. So 6 becomes 4, and 38.0 (32 + 4 + 2) becomes
  // 4 although it is written as a real, while 36.5 is no whole number and stays as it is. Both
  // opacity entries are removed.
  const struct {
    std::string entries;
    std::string_view key;
    std::string value;
  } cases[] = {
      {"/F 6 " + rect, "F", "4"},
      {"/F 4 " + rect, "F", "4"},
      {"/F 36.5 " + rect, "F", "36.5"},
      {"/F 38.0 " + rect, "F", "4"},
      {"/CA 0.5 /ca 0.2 " + rect, "CA", "<none>"},
      {"/CA 0.5 /ca 0.2 " + rect, "ca", "<none>"},
      {"/QuadPoints " + square + " " + rect, "QuadPoints", square},
      {"/QuadPoints [0 0 1 1 2 2 3 3] " + rect, "QuadPoints", from_rect},  // four points on one line
      {"/QuadPoints [0 0 10 0 0 10 10] " + rect, "QuadPoints", from_rect},
      {"/QuadPoints [0 0 10 0 0 10 10 10 1 2 3 4] " + rect, "QuadPoints", from_rect},
      {"/QuadPoints [0 0 10 0 0 10 10 /Ten] " + rect, "QuadPoints", from_rect},
      {"/QuadPoints [] " + rect, "QuadPoints", from_rect},
      {rect, "QuadPoints", from_rect},
      {"/QuadPoints [1 2 3]", "QuadPoints", "<none>"},
      {"/QuadPoints [1 2 3] /Rect [0 0 1]", "QuadPoints", "<none>"},
  };
  // Given areas are kept if they are whole groups of eight numbers that enclose some surface.
  // Seven or twelve numbers, a name among them, an empty array or points on one line are replaced
  // by the area of /Rect. If /Rect is missing or short as well, /QuadPoints is removed rather than
  // left malformed.
  for (const auto& c : cases) {
    cos::Document doc = fixture::pages(1);
    const cos::ObjectId id = placed_or_fail(doc, 0, "<< /Type /Annot /Subtype /Redact " + c.entries + " >>");
    // The expected text goes through the same parser and writer as the stored value, so spacing
    // and number style can't make the two differ.
    EXPECT_EQ(written(object_dict(doc, id).get(c.key)), canon(c.value)) << c.entries;
  }
  // Other kinds keep what they were given.
  cos::Document doc = fixture::pages(1);
  const cos::ObjectId id =
      placed_or_fail(doc, 0, "<< /Type /Annot /Subtype /Square /F 6 /CA 0.5 " + rect + " >>");
  EXPECT_EQ(written(object_dict(doc, id).get("F")), "6");
  EXPECT_EQ(written(object_dict(doc, id).get("CA")), "0.5");
}

TEST(PlaceAnnotation, DrawsNotesButKeepsAReviewStatesRectangle) {
  cos::Document doc = fixture::pages(1);
  const std::string rect = "/Rect [100 100 400 300]";
  const cos::ObjectId note = placed_or_fail(doc, 0, "<< /Type /Annot /Subtype /Text " + rect + " >>");
  EXPECT_NE(object_dict(doc, note).get("AP"), nullptr);
  // A /Text annotation with /State and /StateModel records a review status and is not a note to be
  // seen. It gets no appearance, and its rectangle stays exactly as given.
  const cos::ObjectId state = placed_or_fail(
      doc, 0, "<< /Type /Annot /Subtype /Text /State (Accepted) /StateModel (Review) " + rect + " >>");
  EXPECT_EQ(written(object_dict(doc, state).get("Rect")), canon("[100 100 400 300]"));
  EXPECT_EQ(object_dict(doc, state).get("AP"), nullptr);
}

TEST(PlaceAnnotation, KeepsOnlyAnnotationEntriesAndPlainPrivateOnes) {
  cos::Document doc = fixture::pages(1);
  // Objects 40 to 46 don't exist in this document, so a kept reference to one of them would
  // dangle. /SVPlain stays because its array holds plain values; /SVRef is dropped for being a
  // reference, and /SV because the bare prefix is not enough for a private entry.
  const cos::ObjectId id = placed_or_fail(
      doc, 0,
      "<< /Type /Annot /Subtype /Text /Rect [0 0 20 20] /Contents (hi) /NM (n) "
      "/A << /S /JavaScript /JS (app.alert(1)) >> /AA << /E << /S /Launch /F (x.exe) >> >> /JS (x) "
      "/OC 40 0 R /Popup 41 0 R /IRT 42 0 R /StructParent 3 /Parent 43 0 R /Foo 1 "
      "/FS << /Type /Filespec /F (a.exe) >> /RO 45 0 R /Sound 46 0 R /SVPlain [1 (two)] /SVRef 44 0 R /SV 1 "
      ">>");
  const cos::Dictionary stored = object_dict(doc, id);
  std::vector<std::string> keys;
  // /AP is left out of the comparison because placing a note draws it, so it doesn't come from the
  // given entries. The list is compared in order, so the kept entries must also stay in the order
  // they were given.
  for (const auto& entry : stored.entries()) {
    if (entry.key != "AP") keys.push_back(entry.key);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"Type", "Subtype", "Rect", "Contents", "NM", "SVPlain"}));
}

TEST(PlaceAnnotation, ListsTheCommentLastInADirectArray) {
  // "{}" stands for the placed comment.
  const struct {
    std::string page;
    std::vector<fixture::Obj> objects;
    std::string annots;
  } cases[] = {
      {"", {}, "[{} 0 R]"},
      {"/Annots [8 0 R]", {{8, "<< /Subtype /Link >>"}}, "[8 0 R {} 0 R]"},
      {"/Annots 9 0 R",
       {{8, "<< /Subtype /Link >>"}, {9, "[8 0 R << /Subtype /Link >>]"}},
       "[8 0 R << /Subtype /Link >> {} 0 R]"},
      {"/Annots (not an array)", {}, "[{} 0 R]"},
  };
  // annots() shows /Annots without resolving it, so a reference left in place would read "9 0 R".
  // The expected arrays thus prove that a referenced list is copied into the page, with its direct
  // items intact, and that a value that is no array is replaced.
  for (const auto& c : cases) {
    cos::Document doc = fixture::pages(1, {c.page}, c.objects);
    const cos::ObjectId id = placed_or_fail(doc, 0, "<< /Type /Annot /Subtype /Square /Rect [0 0 5 5] >>");
    // The pattern is known at run time, so fmt::runtime is needed to get past the compile-time
    // check of format strings.
    EXPECT_EQ(fixture::annots(doc, 0), canon(fmt::format(fmt::runtime(c.annots), id.number))) << c.page;
  }
}

// A page listing comment 10 named "c1" with its popup 11, a link 12 and
// another comment 13; `existing` is comment 10's dictionary.
cos::Document page_with_c1(std::string_view existing) {
  // The comments passed in carry no /Popup, so popup 11 is tied to comment 10 by its /Parent
  // alone.
  return fixture::pages(1, {"/Annots [10 0 R 11 0 R 12 0 R 13 0 R]"},
                        {{10, std::string(existing)},
                         {11, "<< /Type /Annot /Subtype /Popup /Parent 10 0 R /Rect [0 0 1 1] >>"},
                         {12, "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] >>"},
                         {13, "<< /Type /Annot /Subtype /Text /NM (c2) /Rect [0 0 1 1] >>"}});
}

TEST(PlaceAnnotation, ReplacesAnUnlockedCommentOfTheSameName) {
  cos::Document doc = page_with_c1("<< /Type /Annot /Subtype /Text /NM (c1) /F 4 /Rect [0 0 1 1] >>");
  const cos::ObjectId id =
      placed_or_fail(doc, 0, "<< /Type /Annot /Subtype /Square /NM (c1) /Rect [0 0 9 9] /Contents (new) >>");
  // The new comment takes over object 10, so references held elsewhere, such as the /Parent of
  // popup 11, reach the new comment without being rewritten.
  EXPECT_EQ(id, (cos::ObjectId{10, 0}));
  // The old place is left, the popup goes with its comment, and the same
  // object comes last.
  EXPECT_EQ(fixture::annots(doc, 0), "[12 0 R 13 0 R 10 0 R]");
  // The dictionary is replaced, not merged: the old /Text subtype is gone.
  EXPECT_EQ(fixture::text_of(object_dict(doc, id), "Contents"), "new");
  EXPECT_EQ(written(object_dict(doc, id).get("Subtype")), "/Square");
  EXPECT_TRUE(object_dict(doc, id).contains("AP"));  // drawn
  // The popup's object stays in the document.
  EXPECT_EQ(written(object_dict(doc, {11, 0}).get("Subtype")), "/Popup");
}

TEST(PlaceAnnotation, KeepsASameNamedCommentThatMayNotBeReplaced) {
  // In order: locked (128), locked and printed (128 + 4, written as a real), a widget, a redaction
  // mark, and a comment that is also a form field because of its /FT.
  const std::string_view kept[] = {
      "<< /Type /Annot /Subtype /Text /NM (c1) /F 128 /Rect [0 0 1 1] >>",
      "<< /Type /Annot /Subtype /Text /NM (c1) /F 132.0 /Rect [0 0 1 1] >>",
      "<< /Type /Annot /Subtype /Widget /NM (c1) /Rect [0 0 1 1] >>",
      "<< /Type /Annot /Subtype /Redact /NM (c1) /Rect [0 0 1 1] >>",
      "<< /Type /Annot /Subtype /Text /FT /Tx /NM (c1) /Rect [0 0 1 1] >>",
  };
  for (const std::string_view existing : kept) {
    cos::Document doc = page_with_c1(existing);
    const cos::ObjectId id =
        placed_or_fail(doc, 0, "<< /Type /Annot /Subtype /Square /NM (c1) /Rect [0 0 9 9] >>");
    EXPECT_NE(id.number, 10u) << existing;
    // The page's list stays whole, popup included, and the new comment is added at its end as an
    // object of its own.
    EXPECT_EQ(fixture::annots(doc, 0), fmt::format("[10 0 R 11 0 R 12 0 R 13 0 R {} 0 R]", id.number))
        << existing;
    // The new comment gives up its /NM, as otherwise the page would list two comments named c1 and
    // a lookup by name would be ambiguous.
    EXPECT_FALSE(object_dict(doc, id).contains("NM")) << existing;
  }
}

TEST(PlaceAnnotation, ReplacesOnlyByReferenceAndOnlyANamedComment) {
  // Two comments named c1: both leave the list, the first number is reused.
  cos::Document two = fixture::pages(1, {"/Annots [10 0 R 12 0 R 11 0 R]"},
                                     {{10, "<< /Subtype /Text /NM (c1) >>"},
                                      {11, "<< /Subtype /Text /NM <FEFF00630031> >>"},
                                      {12, "<< /Subtype /Text /NM (c2) >>"}});
  // <FEFF00630031> is "c1" in UTF-16, so names are compared as decoded text and object 11 counts
  // as a second c1. The list goes from 10, 12, 11 to 12, 10.
  EXPECT_EQ(placed_or_fail(two, 0, "<< /Subtype /Square /NM (c1) /Rect [0 0 1 1] >>"),
            (cos::ObjectId{10, 0}));
  EXPECT_EQ(fixture::annots(two, 0), "[12 0 R 10 0 R]");
  // Object 11 is taken off the page but not out of the document.
  EXPECT_EQ(written(object_dict(two, {11, 0}).get("Subtype")), "/Text");

  // A comment written directly in /Annots leaves the list for the new one,
  // which becomes an object of its own; a comment without a name replaces
  // nothing.
  cos::Document direct =
      fixture::pages(1, {"/Annots [<< /Subtype /Text /NM (c1) >> 10 0 R]"}, {{10, "<< /Subtype /Text >>"}});
  // The old comment has no object number that could be reused, so a new object is made.
  const cos::ObjectId named = placed_or_fail(direct, 0, "<< /Subtype /Square /NM (c1) /Rect [0 0 1 1] >>");
  // Two missing names are not a match: object 10, which has no name either, must survive this
  // call.
  const cos::ObjectId unnamed = placed_or_fail(direct, 0, "<< /Subtype /Square /Rect [0 0 1 1] >>");
  EXPECT_EQ(listed_ids(direct, 0), (std::vector<cos::ObjectId>{{10, 0}, named, unnamed}));
  // listed_ids() skips items that are not references, so it would not notice the direct comment
  // still being there. listed() counts such items too, and three entries show that it is gone.
  EXPECT_EQ(fixture::listed(direct, 0).size(), 3u);
  EXPECT_EQ(fixture::text_of(object_dict(direct, named), "NM"), "c1");
}

TEST(PlaceAnnotation, FailsOnAPageThatIsNoDictionary) {
  cos::Document doc = fixture::pages(1, {}, {{20, "[1 2]"}});
  // Object 20 is an array, and its id is passed in as if it were a page. The result is an error
  // that names the object.
  auto id = place_annotation(doc, {20, 0}, parse_dict("<< /Subtype /Square /Rect [0 0 1 1] >>"));
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().fmt(), "object 20 0 R is not a dictionary");
}

TEST(AddPopup, LinksThePopupAndListsItWhereThePageHoldsItsAnnotsDirectly) {
  const Rect rect{300, 500, 100, 400};
  cos::Document direct = fixture::pages(1, {"/Annots [10 0 R]"}, {{10, "<< /Subtype /Text >>"}});
  // Two links are made, /Popup in the comment and /Parent in the popup. The rectangle is written
  // as given, with its corners still swapped.
  ASSERT_TRUE(add_popup(direct, page_id(0), {10, 0}, rect, true));
  const auto popup = object_dict(direct, {10, 0}).get_reference("Popup");
  ASSERT_TRUE(popup);
  EXPECT_EQ(written(*direct.get_object(popup->number, 0)),
            canon("<< /Type /Annot /Subtype /Popup /Rect [300 500 100 400] /Parent 10 0 R /Open true >>"));
  EXPECT_EQ(listed_ids(direct, 0), (std::vector<cos::ObjectId>{{10, 0}, *popup}));

  // Here /Annots is a reference. The popup is linked from its comment but not listed, and the
  // array object stays untouched; place_annotation, in contrast, turns such a list into a direct
  // array.
  cos::Document held = fixture::pages(1, {"/Annots 9 0 R"}, {{9, "[10 0 R]"}, {10, "<< /Subtype /Text >>"}});
  ASSERT_TRUE(add_popup(held, page_id(0), {10, 0}, rect, false));
  EXPECT_TRUE(object_dict(held, {10, 0}).get_reference("Popup"));
  EXPECT_EQ(fixture::annots(held, 0), "9 0 R");
  EXPECT_EQ(written(*held.get_object(9, 0)), "[10 0 R]");

  // The comment must be a dictionary, as it has to receive the /Popup entry.
  cos::Document bad_parent = fixture::pages(1, {}, {{10, "(text)"}});
  auto failed = add_popup(bad_parent, page_id(0), {10, 0}, rect, false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().fmt(), "object 10 0 R is not a dictionary");
}

TEST(ReadRect, NeedsFourFiniteNumbersAfterReferences) {
  // Object 30 hides one coordinate behind a reference, so both the array and its items must be
  // resolved. The corners are returned in the order given, not sorted.
  cos::Document doc = fixture::pages(1, {}, {{30, "[1 2 31 0 R 4]"}, {31, "3.5"}, {32, "[1 2 3 /Four]"}});
  const struct {
    std::string_view value;
    std::optional<Rect> rect;
  } cases[] = {
      {"[300 500 100 400]", Rect{300, 500, 100, 400}},
      {"30 0 R", Rect{1, 2, 3.5, 4}},
      {"32 0 R", std::nullopt},
      {"[1 2 3]", std::nullopt},
      {"[1 2 3 4 5]", std::nullopt},
      {"(1 2 3 4)", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_rect(doc, fixture::parse(c.value)), c.rect) << c.value;
  // PDF text can't spell infinity, so this array is built from objects instead of being parsed.
  cos::Array infinite{cos::Object::real(0), cos::Object::real(0), cos::Object::real(INFINITY),
                      cos::Object::real(1)};
  EXPECT_EQ(read_rect(doc, cos::Object::array(infinite)), std::nullopt);
}

// Placements with name clashes and popups, made by one placer and one by
// one, leave the same objects and the same /Annots.
TEST(CommentPlacer, GivesWhatPlacementsOneByOneGive) {
  const std::string_view comments[] = {
      "<< /Subtype /Square /NM (c1) /Rect [0 0 1 1] >>",         // replaces 10 (its popup 11 goes)
      "<< /Subtype /Square /NM (new) /Rect [0 0 2 2] >>",        // a new object, with a popup
      "<< /Subtype /Square /NM (new) /Rect [0 0 3 3] >>",        // replaces that one and its popup
      "<< /Subtype /Square /NM (c2) /F 128 /Rect [0 0 4 4] >>",  // replaces 13, locked now
      "<< /Subtype /Square /NM (c2) /Rect [0 0 5 5] >>",         // kept: unnamed new object
      "<< /Subtype /Square /Rect [0 0 6 6] >>",
  };
  // Runs the same placements either through one placer or through the free functions, and returns
  // the page's list and the objects as text for comparison.
  auto run = [&](bool one_pass) {
    cos::Document doc = page_with_c1("<< /Type /Annot /Subtype /Text /NM (c1) /Rect [0 0 1 1] >>");
    CommentPlacer placer(doc);
    for (std::size_t i = 0; i < std::size(comments); ++i) {
      const std::size_t page = 0;
      auto id = one_pass ? placer.place(page_id(page), parse_dict(comments[i]))
                         : place_annotation(doc, page_id(page), parse_dict(comments[i]));
      EXPECT_TRUE(id);
      // The first placement has made sure of a direct /Annots array, so these popups are listed on
      // the page. The popup of comment 1 matters most: it must leave the list when comment 2
      // replaces its parent.
      if (i == 1 || i == 2) {
        const Rect rect{1, 1, 2, 2};
        EXPECT_TRUE(one_pass ? placer.add_popup(page_id(page), *id, rect, true)
                             : add_popup(doc, page_id(page), *id, rect, true));
      }
    }
    // finish() must come before the document is read. In the one-by-one run the placer has placed
    // nothing, so the call has to succeed without adding a difference.
    EXPECT_TRUE(placer.finish());
    std::string state = fixture::annots(doc, 0);
    for (const std::uint32_t number : doc.object_numbers()) {
      cos::Dictionary dict = object_dict(doc, {number, 0});
      dict.remove("AP");  // appearance streams are numbered apart
      // An object that is neither a dictionary nor a stream reads as an empty dictionary and is
      // left out.
      if (!dict.empty()) state += fmt::format("\n{}: {}", number, written(dict));
    }
    return state;
  };
  const std::string one_by_one = run(false);
  EXPECT_EQ(run(true), one_by_one);
  // Equality alone would also hold if both runs did nothing. The list began with 10 and 11;
  // starting with 12 shows that the first comment was moved and its popup removed.
  EXPECT_NE(one_by_one.find("[12 0 R"), std::string::npos) << one_by_one;
}

}  // namespace
}  // namespace vexa::xfdf
