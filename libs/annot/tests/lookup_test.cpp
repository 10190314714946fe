/*
 * Checks how comments are found by page and entry number, and the helpers that read or rewrite a
 * page's /Annots. Most tests build a one-page document whose /Annots text and extra objects they
 * supply, so page index 0 is object 3 and extras start at 4. Two themes recur: whether /Annots or
 * an entry is stored directly or through a reference, and whether a call may change the document.
 * Lookups that only read must leave direct entries direct, while asking for a comment's id may
 * turn one into an object.
 */
#include "annot/lookup.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "annot/arrays.hpp"
#include "annot/error.hpp"
#include "annot/pages.hpp"
#include "cos/document.hpp"
#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::annot {
namespace {

using testing::objects::open;

// A one-page document (page 3 0 R) with the given /Annots value and extra
// objects numbered from 4.
cos::Document annotated_page(const std::string& annots, const std::vector<std::string>& extra = {}) {
  // The annots text is pasted in as it stands, so it can be an array or a reference such as "5 0
  // R". Object 99 is not defined; the tests just look at whether the page still has the /Contents
  // key.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots " + annots + " /Contents 99 0 R >>",
  };
  objects.insert(objects.end(), extra.begin(), extra.end());
  return open(testing::make_pdf(objects));
}

cos::Dictionary page_dict(const cos::Document& document) { return load_dict(document, {3, 0}); }

// Sends the text through the real parser as object 4, so values have the types they would have in
// a file. The dictionary is returned by value and outlives the document.
cos::Dictionary parse_dict(const std::string& text) {
  cos::Document document = annotated_page("[]", {text});
  return load_dict(document, {4, 0});
}

TEST(CommentId, TurnsADirectDictionaryIntoAnObjectOnce) {
  // The direct /Annots array of the page is rewritten in the page; the
  // indirect one is rewritten as its own object, the page left alone.
  for (const bool indirect : {false, true}) {
    SCOPED_TRACE(indirect);
    cos::Document document =
        indirect ? annotated_page("5 0 R", {"<< /Subtype /Text >>", "[4 0 R << /Subtype /Square >>]"})
                 : annotated_page("[4 0 R << /Subtype /Square >>]", {"<< /Subtype /Text >>"});
    // Taken before any call, to show later that the page was not rewritten when /Annots is an
    // object of its own.
    const cos::Dictionary page_before = page_dict(document);

    const auto first = comment_ref(document, 0, 0);
    ASSERT_TRUE(first.has_value());
    // Entry 0 is already a reference, so its id is returned as it is.
    EXPECT_EQ(first->id, (cos::ObjectId{4, 0}));
    EXPECT_EQ(first->page, (cos::ObjectId{3, 0}));

    const auto made = comment_id(document, 0, 1);
    ASSERT_TRUE(made.has_value());
    // The new object needs a number above those in use: 4 is the highest in the direct document
    // and 5 in the indirect one.
    EXPECT_GT(made->number, indirect ? 5u : 4u);
    const std::vector<cos::Object> annots = page_annots(document, {3, 0});
    ASSERT_EQ(annots.size(), 2u);
    EXPECT_EQ(annots[1].as_reference(), *made);
    EXPECT_EQ(load_dict(document, *made).get_name("Subtype"), "Square");
    // The entry is now a reference, so asking again finds the same object and makes no second one.
    EXPECT_EQ(comment_id(document, 0, 1), *made);
    if (indirect) {
      // The page still holds 5 0 R, and object 5 is still an array with the new reference inside
      // it.
      EXPECT_EQ(page_dict(document), page_before);
      EXPECT_TRUE(document.get_object(5, 0)->as_array());
    }
  }
}

TEST(CommentId, Errors) {
  struct Case {
    std::vector<std::string> objects;
    std::uint64_t page;
    std::uint64_t comment;
    std::string text;
  };
  // An entry number counts raw /Annots slots, but the slot must lead to a dictionary. In the last
  // three cases the slots hold a number, a string, a reference to nothing and a reference to 42,
  // so 0, 2 and 3 are refused although the array has four entries. An empty page tree reports a
  // missing page, not a missing tree.
  const Case cases[] = {
      {{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] >>"}, 0, 0, "page 1 does not exist"},
      {{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] >>",
        "<< /Type /Page >>", "<< /Type /Page >>", "<< /Type /Page /Annots [] >>"},
       2,
       0,
       "there is no comment 1 on page 3"},
      {{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] >>",
        "<< /Type /Page /Annots [7 (text) 9 0 R 4 0 R] >>", "42"},
       0,
       0,
       "there is no comment 1 on page 1"},
      {{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] >>",
        "<< /Type /Page /Annots [7 (text) 9 0 R 4 0 R] >>", "42"},
       0,
       2,
       "there is no comment 3 on page 1"},
      {{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] >>",
        "<< /Type /Page /Annots [7 (text) 9 0 R 4 0 R] >>", "42"},
       0,
       3,
       "there is no comment 4 on page 1"},
  };
  for (const Case& c : cases) {
    cos::Document document = open(testing::make_pdf(c.objects));
    const auto id = comment_id(document, c.page, c.comment);
    ASSERT_FALSE(id.has_value()) << c.text;
    EXPECT_EQ(id.error().fmt(), c.text);
  }

  // A catalog written directly into the trailer is no page tree.
  cos::Document direct = annotated_page("[<< /Subtype /Text >>]");
  // Puts a copy of the catalog in place of the reference to object 1. The content is the same; the
  // way it is stored is what gets refused.
  direct.trailer.set("Root", cos::Object::dictionary(load_dict(direct, {1, 0})));
  EXPECT_EQ(comment_id(direct, 0, 0).error().fmt(), "the document has no page tree");
  EXPECT_EQ(picture_stamp_rotation(direct, 0, 0).error().fmt(), "the document has no page tree");
}

TEST(SetPageAnnots, EmptyListsAndPagesThatAreNotDictionaries) {
  cos::Document direct = annotated_page("[4 0 R]", {"<< /Subtype /Text >>"});
  ASSERT_TRUE(set_page_annots(direct, {3, 0}, {}).has_value());
  // A direct array that becomes empty is removed from the page together with its key.
  EXPECT_FALSE(page_dict(direct).contains("Annots"));
  EXPECT_TRUE(page_dict(direct).contains("Contents"));

  cos::Document indirect = annotated_page("5 0 R", {"<< /Subtype /Text >>", "[4 0 R]"});
  ASSERT_TRUE(set_page_annots(indirect, {3, 0}, {}).has_value());
  // An indirect array is emptied in place, and the page keeps its reference to it.
  EXPECT_EQ(page_dict(indirect).get_reference("Annots"), (cos::ObjectId{5, 0}));
  const cos::ObjectPtr array = indirect.get_object(5, 0);
  ASSERT_TRUE(array->as_array());
  EXPECT_TRUE(array->as_array()->empty());

  cos::Document not_a_page = annotated_page("[]", {"[1 2 3]"});
  // Object 4 is an array, so there is nowhere to put /Annots. The call must fail without replacing
  // the object.
  const auto refused = set_page_annots(not_a_page, {4, 0}, {cos::Object::integer(1)});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().fmt(), "object 4 0 R is not a dictionary");
  EXPECT_EQ(*not_a_page.get_object(4, 0),
            cos::Object::array({cos::Object::integer(1), cos::Object::integer(2), cos::Object::integer(3)}));
}

TEST(FillSign, RecognisesTypedTextMarksSignaturesAndInitials) {
  struct Case {
    std::string dict;
    bool fill_sign;
  };
  // One sign is enough: /SVFillSign true, a known stamp name, a typewriter text, or ink with the
  // exact subject "Signature". /SVFillSign false doesn't cancel a known name, as the third case
  // shows. The custom signature and initials names also need /SVPictureImage true. The subject may
  // be stored as UTF-16 with a byte order mark, but a trailing space or another letter case
  // doesn't match.
  const Case cases[] = {
      {"<< /Subtype /Square /SVFillSign true >>", true},
      {"<< /Subtype /Square /SVFillSign 5 0 R >>", true},  // 5 0 R is true
      {"<< /Subtype /Stamp /Name /SVDot /SVFillSign false >>", true},
      {"<< /Subtype /Stamp /Name /SVCheck >>", true},
      {"<< /Subtype /Stamp /Name /SVTypedSignature >>", true},
      {"<< /Subtype /Stamp /Name /Approved >>", false},
      {"<< /Subtype /Stamp /Name 6 0 R >>", false},  // the name must be stored directly
      {"<< /Subtype /Stamp /Name /SVCustomSignature /SVPictureImage true >>", true},
      {"<< /Subtype /Stamp /Name /SVCustomInitials /SVPictureImage 5 0 R >>", true},
      {"<< /Subtype /Stamp /Name /SVCustomInitials >>", false},
      {"<< /Subtype /FreeText /IT /FreeTextTypeWriter >>", true},
      {"<< /Subtype 7 0 R /IT /FreeTextTypeWriter >>", true},  // 7 0 R is /FreeText
      {"<< /Subtype /FreeText /IT /FreeTextCallout >>", false},
      {"<< /Subtype /Ink /Subj (Signature) >>", true},
      {"<< /Subtype /Ink /Subj <FEFF005300690067006E00610074007500720065> >>", true},
      {"<< /Subtype /Ink /Subj (Signature ) >>", false},
      {"<< /Subtype /Ink /Subj (signature) >>", false},
      {"<< /Subtype /Square /Subj (Signature) >>", false},
  };
  for (const Case& c : cases) {
    // The tested dictionary is object 4, followed by the values that its references 5, 6 and 7
    // point at.
    cos::Document document = annotated_page("[]", {c.dict, "true", "/SVDot", "/FreeText"});
    EXPECT_EQ(is_fill_sign(document, load_dict(document, {4, 0})), c.fill_sign) << c.dict;
  }
}

TEST(FillSign, HasFillSignCountsVisibleItemsOnly) {
  struct Case {
    std::string annots;
    bool found;
  };
  // /F 2 is the hidden flag and /F 32 the no-view flag; either takes an item out of the count. 4.5
  // is not an integer, so it hides nothing. In the fifth case the search must go on past a hidden
  // item to the visible stamp 4. In the last, 5 0 R leads nowhere and is skipped.
  const Case cases[] = {
      {"[<< /Subtype /FreeText /IT /FreeTextTypeWriter >>]", true},
      {"[<< /Subtype /FreeText /IT /FreeTextTypeWriter /F 2 >>]", false},
      {"[<< /Subtype /FreeText /IT /FreeTextTypeWriter /F 32 >>]", false},
      {"[<< /Subtype /FreeText /IT /FreeTextTypeWriter /F 4.5 >>]", true},
      {"[<< /Subtype /FreeText /IT /FreeTextTypeWriter /F 2 >> 4 0 R]", true},
      {"[<< /Subtype /Square >> 5 0 R]", false},
  };
  for (const Case& c : cases) {
    cos::Document document = annotated_page(c.annots, {"<< /Subtype /Stamp /Name /SVLine /F 4 >>"});
    EXPECT_EQ(has_fill_sign(document), c.found) << c.annots;
  }
  // No page tree means no items, not an error.
  EXPECT_FALSE(has_fill_sign(open(testing::make_pdf({"<< /Type /Catalog >>"}))));
}

TEST(PictureStamp, ImageAndRotation) {
  // Six entries, 0 to 5; the last is the bare number 12. Object 4 is true, which lets entry 1 hold
  // the flag through a reference.
  cos::Document document = annotated_page(
      "[<< /Subtype /Stamp /Name /SVCustomSignature /SVPictureImage true /SVPicture 9 0 R /SVPictureRotate "
      "-90 >> "
      "<< /Subtype /Stamp /Name /SVCustomSignature /SVPictureImage 4 0 R /SVPicture 9 0 R /SVPictureRotate "
      "45 >> "
      "<< /Subtype /Stamp /SVPictureRotate 135.5 >> << /SVPictureRotate 450.0 >> << /SVPictureRotate -720 >> "
      "12]",
      {"true"});
  const std::optional<cos::ObjectId> kNone;
  EXPECT_EQ(picture_stamp_image(document, 0, 0).value(), std::optional<cos::ObjectId>(cos::ObjectId{9, 0}));
  // /SVPictureImage must be true as stored, not through a reference.
  EXPECT_EQ(picture_stamp_image(document, 0, 1).value(), kNone);
  // An entry that isn't a dictionary is simply no picture stamp here, whereas comment_id refuses
  // it.
  EXPECT_EQ(picture_stamp_image(document, 0, 5).value(), kNone);

  // Angles are brought into 0 to 359: -90 becomes 270, 450 - 360 = 90, and -720 becomes 0. An
  // angle that isn't a multiple of 90, such as 45 or 135.5, counts as 0, and so does the entry
  // that isn't a dictionary.
  const int rotations[] = {270, 0, 0, 90, 0, 0};
  for (std::uint64_t i = 0; i < 6; ++i) EXPECT_EQ(picture_stamp_rotation(document, 0, i), rotations[i]) << i;
  // Past the end is an error, unlike an entry of the wrong type.
  EXPECT_EQ(picture_stamp_rotation(document, 0, 6).error().fmt(), "there is no comment 7 on page 1");
  EXPECT_EQ(picture_stamp_image(document, 1, 0).error().fmt(), "page 2 does not exist");
  // Neither turned a direct dictionary into an object.
  EXPECT_FALSE(page_annots(document, {3, 0})[0].as_reference().has_value());
}

TEST(CommentAppearances, KeepsTheChosenCommentsThatHaveAnAppearance) {
  // 0: a square with an appearance; 1: a note without one; 2: a reference to
  // a circle whose /AP is indirect; 3: a link with an /AP that has no /N.
  const std::string annots =
      "[<< /Subtype /Square /AP << /N 6 0 R >> >> << /Subtype /Text >> 4 0 R << /Subtype /Link /AP << /D 6 0 "
      "R >> >>]";
  // Object 4 is the circle, 5 its /AP dictionary and 6 an empty stream that serves as the
  // appearance.
  const std::vector<std::string> extra = {"<< /Subtype /Circle /AP 5 0 R >>", "<< /N 6 0 R >>",
                                          testing::stream("")};

  cos::Document document = annotated_page(annots, extra);
  // Chosen out of order on purpose: the kept entries stay in page order, so the square from index
  // 0 comes first. The note at 1 is dropped for want of an appearance.
  const std::uint64_t chosen[] = {2, 1, 0};
  ASSERT_EQ(comment_appearances(document, 0, chosen), true);
  const std::vector<cos::Object> kept = page_annots(document, {3, 0});
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].as_dictionary()->get_name("Subtype"), "Square");
  EXPECT_EQ(kept[1].as_reference(), (cos::ObjectId{4, 0}));
  // The page's own content goes as well, which leaves the appearances alone on the page.
  EXPECT_FALSE(page_dict(document).contains("Contents"));

  // Nothing with an appearance: nothing changes.
  cos::Document unchanged = annotated_page(annots, extra);
  // The link at 3 has an /AP but no /N, so it counts as having no appearance, like the note. The
  // result is false, and the page must not be emptied.
  const std::uint64_t without[] = {1, 3};
  ASSERT_EQ(comment_appearances(unchanged, 0, without), false);
  EXPECT_EQ(page_annots(unchanged, {3, 0}).size(), 4u);
  EXPECT_TRUE(page_dict(unchanged).contains("Contents"));

  // An index past the end refuses the whole request.
  const std::uint64_t past[] = {0, 4};
  // Index 0 is valid and has an appearance, but it must not be acted on before all the indexes are
  // checked.
  EXPECT_EQ(comment_appearances(unchanged, 0, past).error().fmt(), "there is no comment 5 on page 1");
  EXPECT_EQ(page_annots(unchanged, {3, 0}).size(), 4u);
}

TEST(NumberArrayOf, PairsOfFiniteNumbers) {
  using Points = std::vector<Point>;
  struct Case {
    std::string value;
    std::optional<Points> points;
  };
  // Entries that aren't numbers are dropped before counting. What remains must be an even count of
  // at least four, so "[1 2 (x) 3 4]" gives the points (1,2) and (3,4), while three, five or two
  // numbers give nothing.
  const Case cases[] = {
      {"[1 2 3]", std::nullopt},
      {"[1 2 3 4 5]", std::nullopt},
      {"[1 2]", std::nullopt},
      {"[1 2 (x) 3 4]", Points{{1, 2}, {3, 4}}},
      {"[1 2.5 /N 3 4 5 6]", Points{{1, 2.5}, {3, 4}, {5, 6}}},
      {"(1 2 3 4)", std::nullopt},
  };
  for (const Case& c : cases) {
    const cos::Dictionary dict = parse_dict("<< /L " + c.value + " >>");
    EXPECT_EQ(number_array_of(dict, "L"), c.points) << c.value;
  }
  // A number that is not finite spoils the whole list.
  cos::Dictionary infinite;
  // Built by hand because PDF number syntax can't spell infinity. With four numbers the count is
  // right, so the infinite one is the sole reason for refusal.
  infinite.set("L",
               cos::Object::array({cos::Object::integer(1), cos::Object::integer(2), cos::Object::real(3),
                                   cos::Object::real(std::numeric_limits<double>::infinity())}));
  EXPECT_EQ(number_array_of(infinite, "L"), std::nullopt);
  // The value is used as stored: a reference is not followed.
  cos::Document document = annotated_page("[]", {"<< /L 5 0 R >>", "[1 2 3 4]"});
  // Object 5 would give two points if it were followed. A caller that needs this must resolve the
  // value first.
  EXPECT_EQ(number_array_of(load_dict(document, {4, 0}), "L"), std::nullopt);
}

}  // namespace
}  // namespace vexa::annot
