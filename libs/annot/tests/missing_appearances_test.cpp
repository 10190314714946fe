/*
 * Draws appearances for annotations that lack one, into a copy of the document, and checks which
 * annotations qualify and when a cached drawing is reused. Small documents are built from object
 * text, passed to draw_missing_appearances with an AppearanceCache, and the new stream is read
 * back from the copy through AP and N. The counters builds and hits tell a fresh drawing from a
 * reused one, so a test that counts them either starts with a new cache or reckons with the
 * earlier calls. Stamps are also drawn directly through foreign_stamp, and the walk over all pages
 * is compared with drawing from candidates gathered page by page.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "annot/appearance/missing.hpp"
#include "annot/pages.hpp"
#include "drawing_fixture.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::annot {
namespace {

using testing::objects::Obj;
using testing::objects::written;

// Two pages: page 3 lists `first`, page 4 lists `second` (the /Annots array
// text of each); annotations are objects from 10 on.
cos::Document two_pages(const std::string& first, const std::string& second, std::vector<Obj> objects) {
  // Objects 1 to 4 are taken by the catalog, the page tree and the two pages, so callers must not
  // pass these numbers. The list is taken by value, which lets a case table be reused after the
  // call.
  objects.push_back({1, "<< /Type /Catalog /Pages 2 0 R >>"});
  objects.push_back({2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"});
  objects.push_back({3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Annots " + first + " >>"});
  objects.push_back({4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Annots " + second + " >>"});
  return testing::objects::document(objects);
}

cos::Document one_page(const std::string& annotation) {
  // The annotation is object 10 on the first page; the tests pass that number to drawn() and
  // set_object().
  return two_pages("[10 0 R]", "[]", {{10, annotation}});
}

// Every object of the document as text, to show it unchanged.
std::vector<std::string> all_objects(const cos::Document& document) {
  std::vector<std::string> out;
  for (std::uint32_t number : document.object_numbers()) {
    // Objects are looked up with generation 0, which fits the documents built here. The number is
    // part of the text, so a moved or added object shows up as a difference as well as a changed
    // one.
    out.push_back(std::to_string(number) + ": " + written(*document.get_object(number, 0)));
  }
  return out;
}

// The normal appearance drawn for object `number` in the copy, if any.
std::optional<cos::Stream> drawn(const cos::Document& copy, std::uint32_t number) {
  const cos::Dictionary dict = load_dict(copy, {number, 0});
  const cos::Object* ap = dict.get("AP");
  // AP may be a dictionary or a reference to one, but N must be a reference: a normal appearance
  // written directly in AP gives no result here.
  auto ap_dict = ap ? copy.resolve_dictionary(*ap) : std::nullopt;
  auto normal = ap_dict ? ap_dict->get_reference("N") : std::nullopt;
  if (!normal) return std::nullopt;
  cos::ObjectPtr stream = copy.get_object(normal->number, normal->generation);
  if (!stream || !stream->as_stream()) return std::nullopt;
  // The stream is returned by value, so callers can hold it without keeping the object pointer.
  return *stream->as_stream();
}

constexpr const char* kSquareAnnot = "<< /Subtype /Square /Rect [10 10 60 60] /C [1 0 0] >>";

TEST(MissingAppearances, DrawsIntoACopyAndLeavesTheDocumentAlone) {
  cos::Document document = one_page(kSquareAnnot);
  // Taken before drawing, so that the later comparison shows whether the source document was
  // touched in any object.
  const auto before = all_objects(document);
  AppearanceCache cache;
  auto copy = draw_missing_appearances(document, cache);
  ASSERT_TRUE(copy);
  EXPECT_EQ(all_objects(document), before);
  auto stream = drawn(*copy, 10);
  ASSERT_TRUE(stream);
  // The red stroke colour comes from the annotation's C entry, which shows that the stream was
  // drawn from this annotation and is not just present.
  EXPECT_NE(test::stream_text(*stream).find("1 0 0 RG"), std::string::npos);
  EXPECT_EQ(cache.builds, 1u);
  EXPECT_EQ(cache.hits, 0u);
  ASSERT_EQ(cache.entries.size(), 1u);
  // With a single entry the byte count of the cache must equal the size of that one stream. The
  // limit test further down relies on this count.
  EXPECT_EQ(cache.bytes, stream->data.size());

  // The second walk takes the drawing from the cache.
  auto again = draw_missing_appearances(document, cache);
  ASSERT_TRUE(again);
  EXPECT_EQ(cache.builds, 1u);
  EXPECT_EQ(cache.hits, 1u);
  auto cached = drawn(*again, 10);
  ASSERT_TRUE(cached);
  EXPECT_TRUE(cached->data.same_range(stream->data));
}

TEST(MissingAppearances, AChangedCommentIsDrawnAgain) {
  AppearanceCache cache;
  cos::Document document = one_page(kSquareAnnot);
  ASSERT_TRUE(draw_missing_appearances(document, cache));

  // The same object, edited: the cached drawing no longer fits it.
  document.set_object(10, 0,
                      testing::objects::parse("<< /Subtype /Square /Rect [10 10 60 60] /C [0 0 1] >>"));
  auto copy = draw_missing_appearances(document, cache);
  ASSERT_TRUE(copy);
  EXPECT_EQ(cache.hits, 0u);
  EXPECT_EQ(cache.builds, 2u);
  // The new drawing replaces the old entry for the same object instead of standing beside it, and
  // the byte count below drops the old stream's size.
  EXPECT_EQ(cache.entries.size(), 1u);
  auto stream = drawn(*copy, 10);
  ASSERT_TRUE(stream);
  EXPECT_NE(test::stream_text(*stream).find("0 0 1 RG"), std::string::npos);
  EXPECT_EQ(cache.bytes, stream->data.size());

  // Another document reusing the object number with other contents neither.
  cos::Document other = one_page("<< /Subtype /Circle /Rect [10 10 60 60] /C [0 1 0] >>");
  auto circle = draw_missing_appearances(other, cache);
  ASSERT_TRUE(circle);
  EXPECT_EQ(cache.hits, 0u);
  EXPECT_NE(test::stream_text(*drawn(*circle, 10)).find("0 1 0 RG"), std::string::npos);
}

// A drawing depends on the objects the comment's entries refer to, so a
// change of one of them is drawn again although the comment is unchanged.
TEST(MissingAppearances, AChangedBorderObjectIsDrawnAgain) {
  AppearanceCache cache;
  cos::Document document = one_page("<< /Subtype /Square /Rect [10 10 60 60] /C [1 0 0] /BS 30 0 R >>");
  // Object 30 is added before the first drawing, because the annotation already refers to it and
  // one_page() does not create it.
  document.set_object(30, 0, testing::objects::parse("<< /W 2 >>"));
  auto first = draw_missing_appearances(document, cache);
  ASSERT_TRUE(first);
  EXPECT_NE(test::stream_text(*drawn(*first, 10)).find("2 w\n"), std::string::npos);

  // The annotation's own text still reads "/BS 30 0 R", so the change is visible only by following
  // the reference. A stale hit would keep the line at width 2.
  document.set_object(30, 0, testing::objects::parse("<< /W 3 >>"));
  auto second = draw_missing_appearances(document, cache);
  ASSERT_TRUE(second);
  EXPECT_EQ(cache.hits, 0u);
  EXPECT_EQ(cache.builds, 2u);
  EXPECT_NE(test::stream_text(*drawn(*second, 10)).find("3 w\n"), std::string::npos);
}

TEST(MissingAppearances, WhatIsPassedOver) {
  struct Case {
    std::string name;
    std::string first;
    std::string second;
    std::vector<Obj> objects;
    // The number of drawings expected; zero also means that no copy is returned.
    std::uint64_t builds;
  };
  // A reference in N is enough to count as drawn, even though object 11 is an empty dictionary and
  // not a stream. The direct dictionary could be drawn but is no object of its own and is passed
  // over. In the case of missing and odd objects, 10 and 12 do not exist and 11 is a plain number.
  // The last case lists object 10 three times over two pages and expects one drawing, and no cache
  // hit for the repeats.
  const std::vector<Case> cases = {
      {"drawn already",
       "[10 0 R]",
       "[]",
       {{10, "<< /Subtype /Square /Rect [0 0 5 5] /AP << /N 11 0 R >> >>"}, {11, "<< >>"}},
       0},
      {"drawn through a reference",
       "[10 0 R]",
       "[]",
       {{10, "<< /Subtype /Square /Rect [0 0 5 5] /AP 12 0 R >>"}, {12, "<< /N 11 0 R >>"}, {11, "<< >>"}},
       0},
      {"direct dictionary", "[<< /Subtype /Square /Rect [0 0 5 5] /C [1 0 0] >>]", "[]", {}, 0},
      {"popup, link and widget",
       "[10 0 R 11 0 R 12 0 R]",
       "[]",
       {{10, "<< /Subtype /Popup /Rect [0 0 5 5] >>"},
        {11, "<< /Subtype /Link /Rect [0 0 5 5] >>"},
        {12, "<< /Subtype /Widget /Rect [0 0 5 5] >>"}},
       0},
      {"no subtype name",
       "[10 0 R 11 0 R]",
       "[]",
       {{10, "<< /Rect [0 0 5 5] /C [1 0 0] >>"}, {11, "<< /Subtype (Square) /Rect [0 0 5 5] >>"}},
       0},
      {"not drawable",
       "[10 0 R 11 0 R]",
       "[]",
       {{10, "<< /Subtype /Ink /Rect [0 0 5 5] >>"}, {11, "<< /Subtype /Sound /Rect [0 0 5 5] >>"}},
       0},
      {"missing and odd objects", "[10 0 R 11 0 R 12 0 R]", "[]", {{11, "7"}}, 0},
      {"own stamp the builder declines",
       "[10 0 R]",
       "[]",
       {{10, "<< /Subtype /Stamp /Rect [0 0 50 20] /Name /Nothing /SVStamp true >>"}},
       0},
      {"one annotation on two pages", "[10 0 R 10 0 R]", "[10 0 R]", {{10, kSquareAnnot}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cos::Document document = two_pages(c.first, c.second, c.objects);
    AppearanceCache cache;
    auto copy = draw_missing_appearances(document, cache);
    EXPECT_EQ(copy.has_value(), c.builds > 0);
    EXPECT_EQ(cache.builds, c.builds);
    EXPECT_EQ(cache.hits, 0u);
    if (copy) {
      // Installed once: one new stream object.
      EXPECT_EQ(copy->object_numbers().size(), document.object_numbers().size() + 1);
    }
  }
}

TEST(MissingAppearances, AnAppearanceWithoutNormalStreamCountsAsMissing) {
  // The three forms are an AP with a down appearance but no N, an AP that is a number, and a
  // reference to an array. None leads to a normal appearance, so the square is drawn and the
  // unusable AP replaced.
  for (const std::string ap : {"/AP << /D 11 0 R >>", "/AP 5", "/AP 12 0 R"}) {
    SCOPED_TRACE(ap);
    cos::Document document = two_pages("[10 0 R]", "[]",
                                       {{10, "<< /Subtype /Square /Rect [0 0 5 5] /C [1 0 0] " + ap + " >>"},
                                        {11, "<< >>"},
                                        {12, "[/N 11 0 R]"}});
    AppearanceCache cache;
    auto copy = draw_missing_appearances(document, cache);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(drawn(*copy, 10));
  }
}

TEST(MissingAppearances, WithoutAPageTreeThereIsNoCopy) {
  // Object 10 could be drawn, but without pages no /Annots list leads to it.
  cos::Document document = testing::objects::document({{1, "<< /Type /Catalog >>"}, {10, kSquareAnnot}});
  AppearanceCache cache;
  EXPECT_FALSE(draw_missing_appearances(document, cache));
}

TEST(MissingAppearances, AStreamPastTheByteLimitIsUsedButNotKept) {
  cos::Document document = one_page(kSquareAnnot);
  AppearanceCache cache;
  // One byte below the limit, so a stream of two bytes or more no longer fits. The count is set by
  // hand while the cache holds no entries.
  cache.bytes = AppearanceCache::kMaxBytes - 1;
  auto copy = draw_missing_appearances(document, cache);
  ASSERT_TRUE(copy);
  EXPECT_TRUE(drawn(*copy, 10));
  EXPECT_EQ(cache.builds, 1u);
  // The drawing still reaches the copy; the cache merely declines to keep it, and its byte count
  // must not move for a stream it does not hold.
  EXPECT_TRUE(cache.entries.empty());
  EXPECT_EQ(cache.bytes, AppearanceCache::kMaxBytes - 1);
}

TEST(ForeignStamp, LabelsAndCrossedBoxes) {
  struct Case {
    std::string entries;
    std::optional<std::string> expected;  // a run the content holds; none: not drawn
  };
  // A known name gives a label in its own colour, and a valid C overrides that colour; C [1 0] has
  // two components and is ignored. A missing name, or one that is a string, gives DRAFT. An
  // unknown name, or StampImage without a known name, gives the grey crossed box, inset by half
  // its line width: 0.5 0.5 99 39 in a box of 100 by 40.
  const std::vector<Case> cases = {
      {"/Name /Approved", "(APPROVED) Tj"},
      {"/Name /Approved", "0.13 0.55 0.13 RG"},
      {"/Name /Approved /C [0 0 1]", "0 0 1 RG"},
      {"/Name /NotForPublicRelease", "(NOT FOR PUBLIC RELEASE) Tj"},
      {"/Name /TopSecret /IT /Stamp", "0.8 0.1 0.1 RG"},
      {"", "(DRAFT) Tj"},
      {"/IT /Stamp", "(DRAFT) Tj"},
      {"/IT (Other)", "(DRAFT) Tj"},
      {"/Name /Sold /IT /StampImage", "(SOLD) Tj"},
      // Names are compared exactly.
      {"/Name /approved",
       "0.45 0.45 0.45 RG\n1 w\n0.5 0.5 99 39 re\n0.5 0.5 m 99.5 39.5 l\n0.5 39.5 m 99.5 0.5 l\nS\n"},
      {"/IT /StampImage", "0.45 0.45 0.45 RG\n1 w\n"},
      {"/Name (Approved)", "(DRAFT) Tj"},
      {"/Name /Approved /CA 0.5", "/GS0 gs\n"},
      {"/Name /Mine /CA 0.25", "/GS0 gs\n0.45 0.45 0.45 RG\n"},
      // The program's own stamps, and other kinds, are not drawn here.
      {"/Name /Approved /SVStamp true", std::nullopt},
      {"/Name /Approved /SVPicture 5 0 R", std::nullopt},
      {"/Name /Approved /SVOutline []", std::nullopt},
      {"/Name /Approved /C [1 0]", "0.13 0.55 0.13 RG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    // The corners are given in reverse order, so the BBox check below also shows that the
    // rectangle is put in order and moved to the origin.
    auto stream = appearance::foreign_stamp(
        test::dict_of("<< /Subtype /Stamp /Rect [100 40 0 0] " + c.entries + " >>"));
    // Has to stop the test on a mismatch, since the lines below read the expected text without
    // another check.
    ASSERT_EQ(stream.has_value(), c.expected.has_value());
    if (!stream) continue;
    const std::string content = test::stream_text(*stream);
    EXPECT_NE(content.find(*c.expected), std::string::npos) << content;
    EXPECT_EQ(written(*stream->dict.get("BBox")), "[0 0 100 40]");
    const bool translucent = c.entries.find("/CA") != std::string::npos;
    // Checked both ways: with CA the graphics state must come first, so that it applies to
    // everything drawn after it, and without CA neither the operator nor its resource may appear.
    EXPECT_EQ(content.starts_with("/GS0 gs\n"), translucent) << content;
    const cos::Dictionary* resources = stream->dict.get("Resources")->as_dictionary();
    ASSERT_NE(resources, nullptr);
    EXPECT_EQ(resources->contains("ExtGState"), translucent);
  }
}

TEST(ForeignStamp, NeedsASaneRectangle) {
  struct Case {
    std::string dict;
    bool drawn;
  };
  // A side of exactly 1 is accepted, while 0.5 and 0.9 are refused, for height and width alike.
  // The rest are a Rect with three numbers, one holding a name, no Rect at all, and a subtype
  // other than Stamp.
  const std::vector<Case> cases = {
      {"<< /Subtype /Stamp /Rect [0 0 50 1] >>", true},
      {"<< /Subtype /Stamp /Rect [0 0 50 0.5] >>", false},
      {"<< /Subtype /Stamp /Rect [0 0 0.9 50] >>", false},
      {"<< /Subtype /Stamp /Rect [0 0 50] >>", false},
      {"<< /Subtype /Stamp /Rect [0 0 50 /X] >>", false},
      {"<< /Subtype /Stamp >>", false},
      {"<< /Subtype /Square /Rect [0 0 50 50] >>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dict);
    EXPECT_EQ(appearance::foreign_stamp(test::dict_of(c.dict)).has_value(), c.drawn);
  }
}

// Covers the path from the page's annotation list to the stamp builder, which the ForeignStamp
// tests skip by calling the builder directly.
TEST(MissingAppearances, ForeignStampsAreDrawnInTheCopy) {
  cos::Document document = one_page("<< /Subtype /Stamp /Rect [0 0 120 40] /Name /Confidential >>");
  AppearanceCache cache;
  auto copy = draw_missing_appearances(document, cache);
  ASSERT_TRUE(copy);
  auto stream = drawn(*copy, 10);
  ASSERT_TRUE(stream);
  EXPECT_NE(test::stream_text(*stream).find("(CONFIDENTIAL) Tj"), std::string::npos);
}

// Gathering the candidates page by page, as a per-page view keeps them,
// draws what the walk over every page draws.
TEST(MissingAppearances, PageCandidatesDrawWhatTheWholeWalkDraws) {
  const std::string with_ap = "<< /Subtype /Square /Rect [0 0 5 5] /AP << /N 20 0 R >> >>";
  struct Case {
    const char* name;
    std::string first;
    std::string second;
    // Object numbers expected for the first page, in list order with repeats kept; an object
    // listed twice appears twice.
    std::vector<std::uint32_t> first_candidates;
  };
  const std::vector<Case> cases = {
      {"one square, a link, one with its appearance", "[10 0 R 11 0 R 12 0 R]", "[]", {10}},
      {"listed on both pages and twice on one", "[10 0 R 10 0 R]", "[10 0 R 13 0 R]", {10, 10}},
      {"a direct dictionary and a missing object", "[<< /Subtype /Square /Rect [0 0 1 1] >> 99 0 R]", "[13 0 R]", {}},
      {"nothing to draw", "[11 0 R 12 0 R]", "[11 0 R]", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const cos::Document document = two_pages(c.first, c.second,
                                             {{10, kSquareAnnot},
                                              {11, "<< /Subtype /Link /Rect [0 0 5 5] >>"},
                                              {12, with_ap},
                                              {13, "<< /Subtype /Circle /Rect [5 5 50 50] /C [0 0 1] >>"},
                                              {20, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length 0 >>\nstream\n\nendstream"}});
    // Page 3 is asked alone first, so that its list can be checked before the candidates of page 4
    // are appended. The joined list then has the same page order as the whole walk.
    std::vector<cos::ObjectId> candidates = appearance_candidates(document, {3, 0});
    std::vector<std::uint32_t> numbers;
    for (const cos::ObjectId& id : candidates) numbers.push_back(id.number);
    EXPECT_EQ(numbers, c.first_candidates);
    for (const cos::ObjectId& id : appearance_candidates(document, {4, 0})) candidates.push_back(id);

    // Two separate caches, because with a shared one the second call would find the drawings of
    // the first and its count of builds would differ.
    AppearanceCache walk_cache;
    AppearanceCache page_cache;
    const auto walked = draw_missing_appearances(document, walk_cache);
    const auto gathered = draw_candidate_appearances(document, candidates, page_cache);
    ASSERT_EQ(walked.has_value(), gathered.has_value());
    if (walked) {
      // The text holds the object numbers, so the new streams must also have received the same
      // numbers in both copies. Repeated candidates must not add a second stream either.
      EXPECT_EQ(all_objects(*gathered), all_objects(*walked));
    }
    EXPECT_EQ(page_cache.builds, walk_cache.builds);
  }
}

}  // namespace
}  // namespace vexa::annot
