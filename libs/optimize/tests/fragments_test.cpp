/*
 * Tests the merging of page images that were cut into horizontal strips: a run of at least four
 * blocks that stack exactly is replaced by one stitched image drawn once. The helpers build a
 * one-page document with raw strip images, run merge_fragments on its page and read the content
 * back as normalised text, so a test can compare operators and matrices exactly. Most cases pin
 * down what ends or prevents a run, and where the new image's name is written. The last three
 * tests call match_placement, is_vertical_strip and set_xobject_entry directly.
 */
#include "optimize/fragments.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/content.hpp"
#include "optimize/passes.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::optimize {
namespace {

using testing::objects::dict_of;
using testing::objects::written;

// page_document always makes the page object 3, and the helpers below that read the result back
// rely on this id.
constexpr cos::ObjectId kPage{3, 0};

// One strip image: object number, pixel size, the value every sample holds,
// and extra dictionary entries.
struct Strip {
  std::uint32_t number = 0;
  std::uint32_t width = 10;
  std::uint32_t height = 5;
  std::uint8_t value = 0;
  std::string extra = "/ColorSpace /DeviceGray /BitsPerComponent 8";
  // Used only to size the sample data, so it has to agree with the colour space in `extra`: 3 for
  // RGB, 4 for CMYK.
  std::uint8_t components = 1;
};

cos::Object strip_object(const Strip& s) {
  const std::string dict =
      fmt::format("<< /Type /XObject /Subtype /Image /Width {} /Height {} {} >>", s.width, s.height, s.extra);
  // The samples are stored without a filter, one byte per component: a default strip is 10 * 5 * 1
  // = 50 bytes of the same value. A constant value per strip is what later shows which strip a row
  // of the merged image came from.
  return cos::Object::stream(cos::Stream::create(
      dict_of(dict), cos::Bytes(std::size_t{s.width} * s.height * s.components, s.value)));
}

// A document with a catalog (1), a page tree (2) holding `tree_entries`,
// the page (3) with `page_entries` drawing `content` (4), and the strips.
cos::Document page_document(const std::string& content, const std::vector<Strip>& strips,
                            const std::string& page_entries, const std::string& tree_entries = "") {
  cos::Document doc = testing::objects::document({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 " + tree_entries + " >>"},
      {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R " + page_entries + " >>"},
  });
  // The content is set as raw bytes and not parsed on the way in, so a test can pass content that
  // is malformed on purpose.
  doc.set_object(4, 0,
                 cos::Object::stream(cos::Stream::create({}, cos::Bytes(content.begin(), content.end()))));
  for (const Strip& s : strips) doc.set_object(s.number, 0, strip_object(s));
  return doc;
}

// Four 10 × 5 grey strips (objects 10..13, values 10, 20, 30, 40) named
// /Im0../Im3.
std::vector<Strip> four_strips() {
  std::vector<Strip> out;
  for (std::uint32_t i = 0; i < 4; ++i)
    out.push_back(Strip{10 + i, 10, 5, static_cast<std::uint8_t>(10 * (i + 1))});
  return out;
}

std::string xobject_entries(std::size_t count, std::uint32_t first_number = 10) {
  std::string out;
  // The trailing space keeps the entries apart from whatever the caller appends. A count of 2
  // gives "/Im0 10 0 R /Im1 11 0 R ".
  for (std::size_t i = 0; i < count; ++i) out += fmt::format("/Im{} {} 0 R ", i, first_number + i);
  return out;
}

std::string own_resources(std::size_t count) {
  return "/Resources << /XObject << " + xobject_entries(count) + ">> >>";
}

// Strip i drawn 100 wide and 50 high with its bottom at `bottoms[i]`.
std::string column_content(const std::vector<double>& bottoms, const std::string& before = "") {
  std::string out = before;
  // The position in the list picks the image and the order of drawing, the value its height on the
  // page. Bottoms of 200, 150, 100 and 50 meet edge to edge, since each strip is 50 high: the
  // second reaches from 150 to 200, where the first begins.
  for (std::size_t i = 0; i < bottoms.size(); ++i)
    out += fmt::format("q 100 0 0 50 0 {} cm /Im{} Do Q\n", bottoms[i], i);
  return out;
}

struct Outcome {
  Result<std::uint64_t> merged;
  Report report;
};

// The budget is taken by value, so a caller cannot see what was spent; a test that checks the
// remainder calls merge_fragments itself. The progress callback always agrees to go on.
Outcome merge(cos::Document& doc, WorkBudget budget = WorkBudget{std::uint64_t{1} << 34, 0}) {
  Outcome out{0, {}};
  out.merged = merge_fragments(
      doc, kPage, out.report, [](const Progress&) { return true; }, budget);
  return out;
}

// The page's content as text and operations.
std::vector<content::Operation> page_operations(const cos::Document& doc) {
  const cos::ObjectPtr page = doc.get_object(kPage.number, kPage.generation);
  cos::StreamBudget allowance(1 << 24);
  const auto bytes = page_content_bytes(doc, *page->as_dictionary()->get("Contents"), allowance);
  // Content that cannot be read gives an empty list, which then fails the comparison with the
  // expected text.
  return bytes ? content::parse(*bytes).operations : std::vector<content::Operation>{};
}

std::string page_text(const cos::Document& doc) {
  const auto ops = page_operations(doc);
  // Parsing and encoding again puts each operator on its own line with uniform spacing, so
  // expected strings do not depend on how the content was first laid out.
  const cos::Bytes bytes = content::encode(ops);
  return std::string(cos::as_chars(bytes));
}

cos::Dictionary page_resources_of(const cos::Document& doc) {
  const cos::ObjectPtr page = doc.get_object(kPage.number, kPage.generation);
  // Looks at the page's own entry alone and not at its ancestors. A page that merely inherits its
  // resources therefore gives an empty dictionary here.
  const cos::Object* resources = page->as_dictionary()->get("Resources");
  return resources && resources->as_dictionary() ? *resources->as_dictionary() : cos::Dictionary();
}

// The image the page's resources name, as a stream held by `hold`.
const cos::Stream* named_image(const cos::Document& doc, const cos::Dictionary& xobjects,
                               std::string_view name, cos::ObjectPtr& hold) {
  const auto id = xobjects.get_reference(name);
  if (!id) return nullptr;
  // The returned pointer points into the object, so the caller's `hold` has to outlive its use. A
  // null result means the name is absent or does not lead to a stream.
  hold = doc.get_object(id->number, id->generation);
  return hold->as_stream();
}

TEST(FragmentMerging, StitchesFourStripsIntoOneImageDrawnOnce) {
  // Drawn from the top down and from the bottom up: the same image.
  for (const std::vector<double>& bottoms : {std::vector<double>{200, 150, 100, 50}, {50, 100, 150, 200}}) {
    cos::Document doc =
        page_document(column_content(bottoms, "0 g\n") + "BT ET\n", four_strips(), own_resources(4));
    const Outcome out = merge(doc);
    ASSERT_TRUE(out.merged);
    // The result counts the strips taken in, the report the images made from them: four strips,
    // one image.
    EXPECT_EQ(*out.merged, 4u);
    EXPECT_EQ(out.report.merged_images, 1u);
    // Four strips of 50 make a height of 200 from the lowest bottom, 50, whichever way they were
    // drawn. The operators around the run must come through untouched.
    EXPECT_EQ(page_text(doc), "0 g\nq\n100 0 0 200 0 50 cm\n/SVMerged1 Do\nQ\nBT\nET\n");

    const cos::Dictionary resources = page_resources_of(doc);
    const cos::Dictionary& xobjects = *resources.get("XObject")->as_dictionary();
    // The strips stay named until unused XObjects are pruned.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(xobjects.contains(fmt::format("Im{}", i)));
    cos::ObjectPtr hold;
    const cos::Stream* image = named_image(doc, xobjects, "SVMerged1", hold);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(written(image->dict.get("Width")), "10");
    EXPECT_EQ(written(image->dict.get("Height")), "20");
    EXPECT_EQ(written(image->dict.get("ColorSpace")), "/DeviceGray");
    EXPECT_EQ(written(image->dict.get("BitsPerComponent")), "8");
    EXPECT_EQ(written(image->dict.get("Filter")), "/FlateDecode");
    const auto samples = image->decode_strict();
    ASSERT_TRUE(samples);
    ASSERT_EQ(samples->size(), 200u);
    // Top to bottom: the strip drawn highest first.
    const bool top_down = bottoms.front() == 200;
    for (std::size_t band = 0; band < 4; ++band) {
      // Image rows run from the top down, so band 0 is the strip highest on the page. Drawn
      // upwards that is the last strip, index 3, with the value 40; the first and last byte of
      // each 50-byte band are checked.
      const std::size_t strip = top_down ? band : 3 - band;
      EXPECT_EQ((*samples)[band * 50], 10 * (strip + 1)) << band;
      EXPECT_EQ((*samples)[band * 50 + 49], 10 * (strip + 1)) << band;
    }
  }
}

TEST(FragmentMerging, KeepsTheColourSpaceAsStoredForRgbStrips) {
  std::vector<Strip> strips;
  for (std::uint32_t i = 0; i < 4; ++i)
    strips.push_back(
        Strip{10 + i, 4, 2, static_cast<std::uint8_t>(50 * i), "/ColorSpace 50 0 R /BitsPerComponent 8", 3});
  cos::Document doc = page_document(column_content({200, 150, 100, 50}), strips, own_resources(4));
  doc.set_object(50, 0, testing::objects::parse("[/ICCBased 51 0 R]"));
  doc.set_object(51, 0, cos::Object::stream(cos::Stream::create(dict_of("<< /N 3 >>"), cos::Bytes(16, 0))));
  const Outcome out = merge(doc);
  ASSERT_EQ(out.merged.value_or(0), 4u);
  cos::ObjectPtr hold;
  const cos::Stream* image =
      named_image(doc, *page_resources_of(doc).get("XObject")->as_dictionary(), "SVMerged1", hold);
  ASSERT_NE(image, nullptr);
  // The reference itself is carried over, so the merged image goes on sharing the profile in
  // object 51 with the strips.
  EXPECT_EQ(written(image->dict.get("ColorSpace")), "50 0 R");
  const auto samples = image->decode_strict();
  ASSERT_TRUE(samples);
  // Each strip is 4 by 2 pixels of 3 bytes, 24 bytes in all; four of them give 96.
  ASSERT_EQ(samples->size(), 4u * 8 * 3);
  EXPECT_EQ((*samples)[2 * 2 * 4 * 3 - 1], 50);  // the last byte of the second strip
}

TEST(FragmentMerging, StopsLookingForRunsOnceThePageHasCostEnough) {
  // Blocks side by side make every later block start a run again; past the
  // page's work limit the rest of its content is copied as it is.
  for (const std::size_t side_by_side : {std::size_t{20}, std::size_t{2000}}) {
    std::string content;
    for (std::size_t i = 0; i < side_by_side; ++i)
      content += fmt::format("q 100 0 0 50 {} 0 cm /Im0 Do Q\n", 100 * (i + 1));
    content += column_content({200, 150, 100, 50});
    cos::Document doc = page_document(content, four_strips(), own_resources(4));
    const Outcome out = merge(doc);
    ASSERT_TRUE(out.merged);
    // Running into the limit is not an error: the call succeeds and simply merges nothing in the
    // longer content.
    EXPECT_EQ(*out.merged, side_by_side == 20 ? 4u : 0u) << side_by_side;
  }
}

TEST(FragmentMerging, LeavesPagesWithoutAColumnOfFourUnchanged) {
  struct Case {
    const char* name;
    std::string content;
  };
  // In the gap case the fourth strip tops out at 90 under a bottom of 100, which leaves a run of
  // three. The `0 g` case splits the column into two runs of two. The stray operands and the
  // inline image come after a column that would otherwise merge, and still the page stays as it
  // was.
  const Case cases[] = {
      {"three strips", column_content({200, 150, 100})},
      {"a stray operand", column_content({200, 150, 100, 50}) + "7 8\n"},
      {"side by side",
       "q 100 0 0 50 0 0 cm /Im0 Do Q q 100 0 0 50 100 0 cm /Im1 Do Q "
       "q 100 0 0 50 200 0 cm /Im2 Do Q q 100 0 0 50 300 0 cm /Im3 Do Q"},
      {"something between the blocks",
       "q 100 0 0 50 0 200 cm /Im0 Do Q q 100 0 0 50 0 150 cm /Im1 Do Q 0 g "
       "q 100 0 0 50 0 100 cm /Im2 Do Q q 100 0 0 50 0 50 cm /Im3 Do Q"},
      {"gap after three", column_content({200, 150, 100, 40})},
      {"an inline image whose end had to be searched for",
       column_content({200, 150, 100, 50}) + "BI /W 2 /H 2 /BPC 8 /CS /G /F /Fl ID xyzw EI\n"},
      {"coordinates past what content may hold",
       "q 100 0 0 50 3000000000 200 cm /Im0 Do Q q 100 0 0 50 3000000000 150 cm /Im1 Do Q "
       "q 100 0 0 50 3000000000 100 cm /Im2 Do Q q 100 0 0 50 3000000000 50 cm /Im3 Do Q"},
  };
  for (const Case& c : cases) {
    cos::Document doc = page_document(c.content, four_strips(), own_resources(4));
    const cos::ObjectPtr before = doc.get_object(kPage.number, kPage.generation);
    const Outcome out = merge(doc);
    ASSERT_TRUE(out.merged) << c.name;
    EXPECT_EQ(*out.merged, 0u) << c.name;
    EXPECT_EQ(out.report.merged_images, 0u) << c.name;
    // Compares the whole page object, so new resources or a new content reference on an unmerged
    // page would fail here as well.
    EXPECT_TRUE(cos::Object::equals(*doc.get_object(kPage.number, kPage.generation), *before)) << c.name;
  }
}

TEST(FragmentMerging, EndsTheRunBeforeAStripThatCannotJoinIt) {
  struct Case {
    const char* name;
    std::string fifth_entries;  // the fifth strip's dictionary entries
    std::string fifth_matrix;
    // Follows the colour space in fifth_entries, so that the sample data has the size the
    // dictionary implies.
    std::uint8_t components = 1;
  };
  const std::string grey = "/ColorSpace /DeviceGray /BitsPerComponent 8 ";
  const Case cases[] = {
      {"rotated", grey, "100 0.5 0 50 0 0"},
      {"skewed", grey, "100 0 0.001 50 0 0"},
      {"mirrored", grey, "-100 0 0 50 100 0"},
      {"soft mask", grey + "/SMask 30 0 R", "100 0 0 50 0 0"},
      {"colour key mask", grey + "/Mask [0 0]", "100 0 0 50 0 0"},
      {"stencil mask", "/ImageMask true /BitsPerComponent 8 /ColorSpace /DeviceGray", "100 0 0 50 0 0"},
      {"one bit per sample", "/ColorSpace /DeviceGray /BitsPerComponent 1", "100 0 0 50 0 0"},
      {"CMYK", "/ColorSpace /DeviceCMYK /BitsPerComponent 8", "100 0 0 50 0 0", 4},
      {"another grey colour space", "/ColorSpace [/CalGray << /WhitePoint [1 1 1] >>] /BitsPerComponent 8",
       "100 0 0 50 0 0"},
      {"RGB", "/ColorSpace /DeviceRGB /BitsPerComponent 8", "100 0 0 50 0 0", 3},
      {"optional content", grey + "/OC 31 0 R", "100 0 0 50 0 0"},
      {"no colour space", "/BitsPerComponent 8", "100 0 0 50 0 0"},
  };
  for (const Case& c : cases) {
    std::vector<Strip> strips = four_strips();
    strips.push_back(Strip{14, 10, 5, 99, c.fifth_entries, c.components});
    const std::string content =
        column_content({250, 200, 150, 100}) + "q " + c.fifth_matrix + " cm /Im4 Do Q\n";
    cos::Document doc = page_document(content, strips, own_resources(5));
    const Outcome out = merge(doc);
    ASSERT_TRUE(out.merged) << c.name;
    EXPECT_EQ(*out.merged, 4u) << c.name;
    // The first four strips give one image 200 high with its bottom at 100. The fifth block has to
    // come through with its own matrix and name, whatever kept it out of the run.
    EXPECT_EQ(page_text(doc),
              "q\n100 0 0 200 0 100 cm\n/SVMerged1 Do\nQ\nq\n" + c.fifth_matrix + " cm\n/Im4 Do\nQ\n")
        << c.name;
  }
}

TEST(FragmentMerging, MergesTheStripsThatStackBeforeAGap) {
  // Two strips more than the usual four, objects 14 and 15, named /Im4 and /Im5 by
  // own_resources(6).
  const std::vector<Strip> strips = [] {
    auto s = four_strips();
    s.push_back(Strip{14, 10, 5, 50});
    s.push_back(Strip{15, 10, 5, 60});
    return s;
  }();
  // Four strips meet, the fifth leaves a gap of 10 (a fifth of its height),
  // the sixth meets the fifth: scanning goes on after the fourth. Drawn
  // downwards and upwards.
  struct Case {
    std::vector<double> bottoms;
    std::string want;
  };
  // In the third case strips 0 to 2 descend and strip 3 turns back up, so the run from strip 0 has
  // three members and is too short. The scan has to retry from later strips until it reaches strip
  // 2, whose bottoms 200, 250, 300 and 350 give a height of 200 starting at 200.
  const Case cases[] = {
      {{300, 250, 200, 150, 90, 40},
       "q\n100 0 0 200 0 150 cm\n/SVMerged1 Do\nQ\n"
       "q\n100 0 0 50 0 90 cm\n/Im4 Do\nQ\nq\n100 0 0 50 0 40 cm\n/Im5 Do\nQ\n"},
      {{50, 100, 150, 200, 260, 310},
       "q\n100 0 0 200 0 50 cm\n/SVMerged1 Do\nQ\n"
       "q\n100 0 0 50 0 260 cm\n/Im4 Do\nQ\nq\n100 0 0 50 0 310 cm\n/Im5 Do\nQ\n"},
      // Down three, then back up: the scan finds the four that rise from
      // the third.
      {{300, 250, 200, 250, 300, 350},
       "q\n100 0 0 50 0 300 cm\n/Im0 Do\nQ\nq\n100 0 0 50 0 250 cm\n/Im1 Do\nQ\n"
       "q\n100 0 0 200 0 200 cm\n/SVMerged1 Do\nQ\n"},
  };
  for (const Case& c : cases) {
    cos::Document doc = page_document(column_content(c.bottoms), strips, own_resources(6));
    const Outcome out = merge(doc);
    ASSERT_TRUE(out.merged);
    EXPECT_EQ(*out.merged, 4u);
    EXPECT_EQ(page_text(doc), c.want);
  }
}

// One strip denser than the others: stitching would scale the others up,
// so the run stays as it is and no pixel changes.
TEST(FragmentMerging, LeavesARunAloneWhenAStripWouldBeScaledUp) {
  std::vector<Strip> strips = four_strips();
  // Twice the pixels each way on the same 100 by 50 area. A common pixel grid would have to double
  // the other three strips or throw away samples of this one.
  strips[2].width = 20;
  strips[2].height = 10;
  cos::Document doc = page_document(column_content({200, 150, 100, 50}), strips, own_resources(4));
  const std::string before = page_text(doc);
  const Outcome out = merge(doc);
  ASSERT_TRUE(out.merged);
  EXPECT_EQ(*out.merged, 0u);
  EXPECT_EQ(page_text(doc), before);
  // A run that is given up must not leave a name behind in the resources either.
  EXPECT_FALSE(page_resources_of(doc).get("XObject")->as_dictionary()->contains("SVMerged1"));
}

TEST(FragmentMerging, NamesTheImageAfterTheNamesTaken) {
  cos::Document doc =
      page_document(column_content({200, 150, 100, 50}), four_strips(),
                    "/Resources << /XObject << " + xobject_entries(4) + "/SVMerged1 10 0 R >> >>");
  ASSERT_TRUE(merge(doc).merged);
  // The numbering skips a name already in the dictionary. Reusing /SVMerged1 would replace an
  // entry that other content may draw.
  EXPECT_NE(page_text(doc).find("/SVMerged2 Do"), std::string::npos);
  EXPECT_TRUE(page_resources_of(doc).get("XObject")->as_dictionary()->contains("SVMerged2"));
}

TEST(FragmentMerging, WritesTheNewNameWhereThePageKeepsItsResources) {
  const std::string xobjects = "<< " + xobject_entries(4) + ">>";
  const std::string content = column_content({200, 150, 100, 50});

  // Inherited: the page gets its own copy of the ancestor's resources.
  {
    // The page is given no Resources of its own, and the tree's XObject entry is a reference, so
    // both levels have to be found before a copy can be made.
    cos::Document doc =
        page_document(content, four_strips(), "", "/Resources << /Font << /F1 40 0 R >> /XObject 20 0 R >>");
    doc.set_object(20, 0, testing::objects::parse(xobjects));
    ASSERT_EQ(merge(doc).merged.value_or(0), 4u);
    const cos::Dictionary resources = page_resources_of(doc);
    EXPECT_EQ(written(resources.get("Font")), "<</F1 40 0 R>>");
    const cos::Dictionary& own = *resources.get("XObject")->as_dictionary();
    // The copy must carry the old names along with the new one: once the page has its own
    // Resources, the ancestor's are no longer consulted for it.
    EXPECT_TRUE(own.contains("Im3") && own.contains("SVMerged1"));
    // The ancestor's dictionary is not changed.
    EXPECT_FALSE(doc.get_object(20, 0)->as_dictionary()->contains("SVMerged1"));
  }
  // A shared XObject dictionary gains the name for every page using it.
  {
    cos::Document doc = page_document(content, four_strips(), "/Resources << /XObject 20 0 R >>");
    doc.set_object(20, 0, testing::objects::parse(xobjects));
    ASSERT_EQ(merge(doc).merged.value_or(0), 4u);
    EXPECT_TRUE(doc.get_object(20, 0)->as_dictionary()->contains("SVMerged1"));
    // The entry stays a reference. The name was added inside object 20 and no private copy was
    // made for this page.
    EXPECT_EQ(written(page_resources_of(doc).get("XObject")), "20 0 R");
  }
  // Resources held in an object of their own.
  {
    cos::Document doc = page_document(content, four_strips(), "/Resources 21 0 R");
    doc.set_object(21, 0, testing::objects::parse("<< /XObject " + xobjects + " >>"));
    ASSERT_EQ(merge(doc).merged.value_or(0), 4u);
    EXPECT_TRUE(
        doc.get_object(21, 0)->as_dictionary()->get("XObject")->as_dictionary()->contains("SVMerged1"));
  }
}

TEST(FragmentMerging, ChargesTheBudgetAndAsksBeforeEachMerge) {
  const std::string content = column_content({200, 150, 100, 50});
  {
    cos::Document doc = page_document(content, four_strips(), own_resources(4));
    const cos::ObjectPtr before = doc.get_object(kPage.number, kPage.generation);
    // The stitched image needs 10 * 20 = 200 bytes of samples, one more than the budget holds. The
    // merge is passed over and the page stays as it was, without an error.
    const Outcome out = merge(doc, WorkBudget{199, 3});
    ASSERT_TRUE(out.merged);
    EXPECT_EQ(*out.merged, 0u);
    EXPECT_TRUE(cos::Object::equals(*doc.get_object(kPage.number, kPage.generation), *before));
  }
  {
    cos::Document doc = page_document(content, four_strips(), own_resources(4));
    Report report;
    // Called directly because the helper would work on a copy of the budget.
    WorkBudget budget{199, 3};
    ASSERT_TRUE(merge_fragments(
        doc, kPage, report, [](const Progress&) { return true; }, budget));
    // A charge that does not fit uses up what was left, 199 to 0, and raises the second number by
    // one, from 3 to 4.
    EXPECT_EQ(budget, (WorkBudget{0, 4}));
  }
  {
    cos::Document doc = page_document(content, four_strips(), own_resources(4));
    Report report;
    WorkBudget budget{std::uint64_t{1} << 30, 0};
    std::vector<Progress::Kind> asked;
    auto result = merge_fragments(
        doc, kPage, report,
        [&](const Progress& p) {
          asked.push_back(p.kind);
          // Refusing at the first question has to stop the work with a Cancelled error. The list
          // checked below has a single entry, so nothing more is asked after a refusal.
          return false;
        },
        budget);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), Error::Kind::Cancelled);
    EXPECT_EQ(asked, std::vector<Progress::Kind>{Progress::Kind::Fragments});
  }
}

TEST(FragmentMerging, MatchesOneBlockAtATime) {
  struct Case {
    const char* content;
    std::optional<Matrix> matrix;
    // Index of the first operation after the block, where a scan would go on. It matters only in
    // cases that expect a match.
    std::size_t next = 0;
  };
  // A block is q, one or more cm, Do and Q with nothing in between. In the second case the later
  // cm applies first, so its shift is scaled by the earlier one: 10 * 2 = 20 and 20 * 3 = 60. The
  // five operations 0 to 4 belong to the block, so next is 5, the `0 g`.
  const Case cases[] = {
      {"q 1 0 0 1 5 6 cm /A Do Q", Matrix{1, 0, 0, 1, 5, 6}, 4},
      {"q 2 0 0 3 0 0 cm 1 0 0 1 10 20 cm /A 7 Do Q 0 g", Matrix{2, 0, 0, 3, 20, 60}, 5},
      {"q /A Do Q", std::nullopt},
      {"q 1 0 0 1 0 0 cm 0 g /A Do Q", std::nullopt},
      {"q 1 0 0 cm /A Do Q", std::nullopt},
      {"q 1 0 0 1 0 0 cm 5 Do Q", std::nullopt},
      {"q 1 0 0 1 0 0 cm /A Do", std::nullopt},
      {"q 1 0 0 1 0 0 cm /A Do 0 g Q", std::nullopt},
      {"Q 1 0 0 1 0 0 cm /A Do Q", std::nullopt},
      {"q", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto ops = content::parse(cos::as_bytes(c.content)).operations;
    const auto placement = match_placement(ops, 0);
    ASSERT_EQ(placement.has_value(), c.matrix.has_value()) << c.content;
    // The cases without a match have no placement to inspect.
    if (!placement) continue;
    EXPECT_EQ(placement->matrix, *c.matrix) << c.content;
    EXPECT_EQ(placement->next, c.next) << c.content;
    EXPECT_EQ(placement->name, "A") << c.content;
  }
}

TEST(FragmentMerging, TestsAColumnAfterSortingItTopFirst) {
  const auto box = [](double x0, double y0, double x1, double y1) {
    // The trailing fields are the same for each box, so the outcome of a case depends on its
    // corners and the number of boxes.
    return Fragment{x0, y0, x1, y1, {}, 1, 1};
  };
  struct Case {
    const char* name;
    std::vector<Fragment> boxes;
    bool column;
  };
  // Edges may miss each other by a little: 0.09 passes, both as an overlap above the second box
  // and as a gap below it, while a gap of 0.2 does not. Sides are held tighter, as a shift of 0.02
  // already fails. Boxes without positive width or height are refused even when their edges line
  // up.
  const Case cases[] = {
      {"stacked", {box(0, 30, 10, 40), box(0, 20, 10, 30), box(0, 10, 10, 20), box(0, 0, 10, 10)}, true},
      {"shuffled", {box(0, 10, 10, 20), box(0, 30, 10, 40), box(0, 0, 10, 10), box(0, 20, 10, 30)}, true},
      {"small overlap",
       {box(0, 30, 10, 40), box(0, 20.09, 10, 30.09), box(0, 10, 10, 20), box(0, 0, 10, 10)},
       true},
      {"gap", {box(0, 30, 10, 40), box(0, 20, 10, 29.8), box(0, 10, 10, 20), box(0, 0, 10, 10)}, false},
      {"side moved",
       {box(0, 30, 10, 40), box(0.02, 20, 10, 30), box(0, 10, 10, 20), box(0, 0, 10, 10)},
       false},
      {"three", {box(0, 20, 10, 30), box(0, 10, 10, 20), box(0, 0, 10, 10)}, false},
      {"upside down box",
       {box(0, 40, 10, 30), box(0, 20, 10, 30), box(0, 10, 10, 20), box(0, 0, 10, 10)},
       false},
      {"no width", {box(0, 30, 0, 40), box(0, 20, 0, 30), box(0, 10, 0, 20), box(0, 0, 0, 10)}, false},
  };
  for (const Case& c : cases) {
    // is_vertical_strip sorts the list it is given, so it works on a copy and the loop below can
    // check the order it leaves, highest top edge first.
    std::vector<Fragment> boxes = c.boxes;
    EXPECT_EQ(is_vertical_strip(boxes), c.column) << c.name;
    if (c.column) {
      for (std::size_t i = 1; i < boxes.size(); ++i) EXPECT_GT(boxes[i - 1].y1, boxes[i].y1) << c.name;
    }
  }
}

TEST(FragmentMerging, SetsAnEntryInADirectXObjectDictionary) {
  struct Case {
    const char* resources;
    const char* want;
  };
  // A referenced XObject dictionary is replaced and not followed: the second case ends with M
  // alone. A caller that wants to keep the names behind the reference has to put the resolved
  // dictionary in place first. With no XObject entry at all, one is created.
  const Case cases[] = {
      {"<< /XObject << /A 1 0 R >> >>", "<</XObject <</A 1 0 R/M 9 0 R>>>>"},
      {"<< /XObject 5 0 R /Font << >> >>", "<</XObject <</M 9 0 R>>/Font <<>>>>"},
      {"<< >>", "<</XObject <</M 9 0 R>>>>"},
  };
  for (const Case& c : cases) {
    cos::Dictionary resources = dict_of(c.resources);
    set_xobject_entry("M", {9, 0}, resources);
    EXPECT_EQ(written(resources), c.want) << c.resources;
  }
}

}  // namespace
}  // namespace vexa::optimize
