#include "annot/reading.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cos/document.hpp"
#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::annot {
namespace {

using testing::objects::open;

// A one-page document (page 3 0 R) whose /Annots holds the given entries;
// extra objects are numbered from 4.
std::vector<CommentInfo> read_page(const std::string& annots, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] >>",
      "<< /Type /Page /Annots [" + annots + "] >>",
  };
  objects.insert(objects.end(), extra.begin(), extra.end());
  return read_comments(open(testing::make_pdf(objects)));
}

// The one comment read from a page holding just this annotation dictionary.
CommentInfo read_one(const std::string& dict) {
  const std::vector<CommentInfo> comments = read_page(dict);
  if (comments.size() != 1) {
    ADD_FAILURE() << dict << " gave " << comments.size() << " comments";
    return {};
  }
  return comments[0];
}

TEST(ReadComments, CountsEveryEntryAndSkipsWhatIsNotAComment) {
  // A link, a widget, a pop-up, a number, a missing object, a dictionary
  // without /Subtype, one whose /Subtype is indirect, and then a square.
  const std::vector<CommentInfo> comments = read_page(
      "<< /Subtype /Link >> << /Subtype /Widget >> 4 0 R 12 9 0 R << /Rect [0 0 1 1] >> 5 0 R "
      "<< /Subtype /Square /Rect [0 0 1 1] >> << /Subtype /Sound >>",
      {"<< /Subtype /Popup >>", "<< /Subtype 6 0 R >>", "/Square"});
  ASSERT_EQ(comments.size(), 2u);
  EXPECT_EQ(comments[0].subtype, "Square");
  EXPECT_EQ(comments[0].index, 7u);
  EXPECT_EQ(comments[1].subtype, "Sound");
  EXPECT_EQ(comments[1].index, 8u);
}

TEST(ReadComments, Replies) {
  // Page 3 lists a pop-up (4), a link (5), the note 6 (also listed on page
  // 8), replies to the pop-up, to the link and to 6, a reply whose /IRT is
  // a direct dictionary with /NM, a reply to an unlisted note (10) and a
  // reply to 11, which is a reference to 6.
  const std::string pdf = testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 8 0 R] >>",
      "<< /Type /Page /Annots [4 0 R 5 0 R 6 0 R "
      "<< /Subtype /Text /IRT 4 0 R /Rect [0 0 1 90] >> "
      "<< /Subtype /Text /IRT 5 0 R /Rect [0 0 1 80] >> "
      "<< /Subtype /Text /IRT 6 0 R /Rect [0 0 1 70] >> "
      "<< /Subtype /Text /IRT << /NM (inline) >> /Rect [0 0 1 60] >> "
      "<< /Subtype /Text /IRT 10 0 R /Rect [0 0 1 50] >> "
      "<< /Subtype /Text /IRT 11 0 R /Rect [0 0 1 40] >>] >>",
      "<< /Subtype /Popup /NM (pop) >>",
      "<< /Subtype /Link /NM (link) >>",
      "<< /Subtype /Text /NM (note) /Rect [0 0 1 100] >>",
      "null",
      "<< /Type /Page /Annots [6 0 R] >>",
      "null",
      "<< /Subtype /Text /NM (unlisted) >>",
      "6 0 R",
  });
  const std::vector<CommentInfo> comments = read_comments(open(pdf));
  ASSERT_EQ(comments.size(), 8u);
  struct Expected {
    std::uint64_t page;
    std::uint64_t index;
    std::optional<CommentPlace> reply_to;
    std::optional<std::string> reply_to_name;
  };
  const Expected expected[] = {
      {0, 2, std::nullopt, std::nullopt}, {0, 3, CommentPlace{0, 0}, "pop"},
      {0, 4, CommentPlace{0, 1}, "link"}, {0, 5, CommentPlace{0, 2}, "note"},
      {0, 6, std::nullopt, "inline"},     {0, 7, std::nullopt, "unlisted"},
      {0, 8, CommentPlace{0, 2}, "note"},
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(comments[i].page, expected[i].page) << i;
    EXPECT_EQ(comments[i].index, expected[i].index) << i;
    EXPECT_EQ(comments[i].reply_to, expected[i].reply_to) << i;
    EXPECT_EQ(comments[i].reply_to_name, expected[i].reply_to_name) << i;
  }
  // The note listed again on the second page is listed there as well.
  EXPECT_EQ((CommentPlace{comments[7].page, comments[7].index}), (CommentPlace{1, 0}));
}

TEST(ReadComments, ListsAnAnnotationOncePerPage) {
  const std::string pdf = testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] >>",
      "<< /Type /Page /Annots [5 0 R] >>",
      "<< /Type /Page /Annots [6 0 R 5 0 R] >>",
      "<< /Subtype /Square /NM (shared) /Rect [0 0 1 1] >>",
      "<< /Subtype /Text /IRT 5 0 R /Rect [0 0 1 1] >>",
  });
  const std::vector<CommentInfo> comments = read_comments(open(pdf));
  ASSERT_EQ(comments.size(), 3u);
  EXPECT_EQ((CommentPlace{comments[0].page, comments[0].index}), (CommentPlace{0, 0}));
  EXPECT_EQ((CommentPlace{comments[1].page, comments[1].index}), (CommentPlace{1, 0}));
  EXPECT_EQ((CommentPlace{comments[2].page, comments[2].index}), (CommentPlace{1, 1}));
  // The reply points at the first page that lists its target.
  EXPECT_EQ(comments[1].reply_to, (CommentPlace{0, 0}));
}

TEST(ReadComments, ReferencesToReferencesAreFollowedABoundedWay) {
  // Entry 4 0 R leads through 5 and 6 to the square 7; entry 8 0 R starts a
  // chain of references longer than the reader follows.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] >>",
      "<< /Type /Page /Annots [4 0 R 8 0 R] >>",
      "5 0 R",
      "6 0 R",
      "7 0 R",
      "<< /Subtype /Square /Rect [0 0 1 1] >>",
  };
  for (int number = 8; number < 18; ++number) objects.push_back(fmt::format("{} 0 R", number + 1));
  objects.push_back("<< /Subtype /Circle /Rect [0 0 1 1] >>");
  const std::vector<CommentInfo> comments = read_comments(open(testing::make_pdf(objects)));
  ASSERT_EQ(comments.size(), 1u);
  EXPECT_EQ(comments[0].subtype, "Square");
}

TEST(ReadComments, Geometry) {
  struct Case {
    std::string dict;
    std::array<float, 4> rect;
    std::vector<std::pair<float, float>> points;
    std::size_t quads;
  };
  const Case cases[] = {
      {"<< /Subtype /Square /Rect [300 700 100 650] >>", {100, 650, 300, 700}, {}, 0},
      {"<< /Subtype /Square /Rect [1 2 3] >>", {0, 0, 0, 0}, {}, 0},
      {"<< /Subtype /Square /Rect [1 2 3 4 5] >>", {0, 0, 0, 0}, {}, 0},
      {"<< /Subtype /Line /Rect [0 0 9 9] /L [1 2 3 4] >>", {0, 0, 9, 9}, {{1, 2}, {3, 4}}, 0},
      {"<< /Subtype /Line /L [1 2 3] >>", {}, {}, 0},
      {"<< /Subtype /PolyLine /Vertices [1 2 3 4 5] >>", {}, {{1, 2}, {3, 4}}, 0},
      {"<< /Subtype /Polygon /Vertices [1 2 3 4 5 6] >>", {}, {{1, 2}, {3, 4}, {5, 6}}, 0},
      {"<< /Subtype /Square /Vertices [1 2 3 4] /L [1 2 3 4] >>", {}, {}, 0},
      {"<< /Subtype /Highlight /QuadPoints [0 1 2 3 4 5 6 7 8 9 10 11 12 13 14] >>", {}, {}, 1},
  };
  for (const Case& c : cases) {
    const CommentInfo info = read_one(c.dict);
    EXPECT_EQ(info.rect, c.rect) << c.dict;
    EXPECT_EQ(info.points, c.points) << c.dict;
    EXPECT_EQ(info.quad_points.size(), c.quads) << c.dict;
  }
  EXPECT_EQ(read_one("<< /Subtype /Highlight /QuadPoints [0 1 2 3 4 5 6 7] >>").quad_points[0],
            (std::array<float, 8>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(ReadComments, Colours) {
  using Rgb = std::optional<std::array<float, 3>>;
  struct Case {
    std::string dict;
    Rgb colour;
  };
  const Case cases[] = {
      {"<< /Subtype /Square /C [1 0 0] >>", std::array<float, 3>{1, 0, 0}},
      {"<< /Subtype /Square /C [0.5] >>", std::nullopt},
      {"<< /Subtype /Square /C [0 0 0 1] >>", std::nullopt},
      {"<< /Subtype /FreeText /DA (0 0 1 rg /Helv 12 Tf) /C [1 0 0] >>", std::array<float, 3>{0, 0, 1}},
      {"<< /Subtype /FreeText /DA (0 rg /Helv 12 Tf) /C [1 0 0] >>", std::array<float, 3>{1, 0, 0}},
      {"<< /Subtype /FreeText /DA (/Helv 12 Tf) /C [1 0 0] >>", std::array<float, 3>{1, 0, 0}},
      // The first rg counts; an operand that is not a number reads 0.
      {"<< /Subtype /FreeText /DA (1 x .5 rg 0 1 0 rg) >>", std::array<float, 3>{1, 0, 0.5f}},
      {"<< /Subtype /FreeText /DA (1 1 0 RG 0.2 0.4 +1 rg) >>", std::array<float, 3>{0.2f, 0.4f, 1}},
      // Only a text box takes its colour from /DA.
      {"<< /Subtype /Square /DA (0 0 1 rg) /C [1 0 0] >>", std::array<float, 3>{1, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_one(c.dict).colour, c.colour) << c.dict;
}

TEST(ReadComments, Flags) {
  struct Case {
    std::string flags;
    bool locked;
    bool no_rotate;
  };
  const Case cases[] = {
      {"", false, false},
      {"/F 128", true, false},
      {"/F 16", false, true},
      {"/F 4.5", false, false},
      {"/F 144.0", true, true},
      {"/F -1", true, false},
      {"/F 16.9", false, true},
      {"/F 4294967440", true, false} /* 2^32 + 144: NoRotate only within 32 bits */,
      {"/F (128)", false, false},
      {"/F 4 0 R", true, true},
  };
  for (const Case& c : cases) {
    const std::vector<CommentInfo> comments = read_page("<< /Subtype /Square " + c.flags + " >>", {"144"});
    ASSERT_EQ(comments.size(), 1u);
    EXPECT_EQ(comments[0].locked, c.locked) << c.flags;
    EXPECT_EQ(comments[0].no_rotate, c.no_rotate) << c.flags;
  }
}

TEST(ReadComments, Texts) {
  const CommentInfo note = read_one(
      "<< /Subtype /Text /T ( Ann ) /Contents (a\\rb\\r\\nc\\n\\rd) /M (D:20240101000000Z) /NM (id-1) "
      "/State /Accepted /RT /Group /IT /ReplyIntent /Subj (x) >>");
  EXPECT_EQ(note.author, "Ann");
  EXPECT_EQ(note.contents, "a\nb\nc\n\nd");
  EXPECT_EQ(note.modified, "D:20240101000000Z");
  EXPECT_EQ(note.name, "id-1");
  EXPECT_EQ(note.state, "Accepted");
  EXPECT_TRUE(note.reply_group);
  EXPECT_EQ(note.intent, "ReplyIntent");
  EXPECT_FALSE(note.fill_sign);

  const CommentInfo empty = read_one("<< /Subtype /Text /T (  ) /Contents () /RT (Group) /IT (x) >>");
  EXPECT_EQ(empty.author, std::nullopt);
  EXPECT_EQ(empty.contents, std::nullopt);
  EXPECT_FALSE(empty.reply_group);
  EXPECT_EQ(empty.intent, std::nullopt);

  // Typed text keeps the spaces around its words and is a fill-and-sign item.
  const CommentInfo typed = read_one("<< /Subtype /FreeText /IT /FreeTextTypeWriter /Contents ( word ) >>");
  EXPECT_EQ(typed.contents, " word ");
  EXPECT_TRUE(typed.fill_sign);
  EXPECT_EQ(read_one("<< /Subtype /Square /Contents ( word ) >>").contents, "word");
}

TEST(ReadComments, ReadingOrder) {
  // Page 3: tops 500, 700, an unreadable /Rect (top 0), 700 again (given as
  // the first y of a reversed /Rect) and -1. Page 4's comment is higher than
  // all of them but comes after every comment of page 3.
  const std::string pdf = testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] >>",
      "<< /Type /Page /Annots [<< /Subtype /Square /Rect [0 0 1 500] /NM (a) >> "
      "<< /Subtype /Square /Rect [0 0 1 700] /NM (b) >> << /Subtype /Square /NM (c) >> "
      "<< /Subtype /Square /Rect [0 700 1 -1] /NM (d) >> << /Subtype /Square /Rect [0 -1 1 -5] /NM (e) >>] "
      ">>",
      "<< /Type /Page /Annots [<< /Subtype /Square /Rect [0 0 1 900] /NM (f) >>] >>",
  });
  std::string order;
  for (const CommentInfo& info : read_comments(open(pdf))) order += info.name.value_or("?");
  EXPECT_EQ(order, "bdacef");
}

TEST(ReadComments, SortUsesTheTotalOrderOfTops) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float tops[] = {-0.0f, 0.0f, nan, -inf, 1, -nan, inf};
  std::vector<CommentInfo> comments;
  for (std::size_t i = 0; i < std::size(tops); ++i) {
    CommentInfo info;
    info.index = i;
    info.rect[3] = tops[i];
    comments.push_back(info);
  }
  sort_listed_comments(comments);
  std::vector<std::uint64_t> order;
  for (const CommentInfo& info : comments) order.push_back(info.index);
  // Positive NaN, +inf, 1, +0, -0, -inf, negative NaN.
  EXPECT_EQ(order, (std::vector<std::uint64_t>{2, 6, 4, 1, 0, 3, 5}));
}

TEST(ReadComments, WithoutAPageTree) {
  EXPECT_TRUE(read_comments(open(testing::make_pdf({"<< /Type /Catalog >>"}))).empty());
}

TEST(LineEndingObject, StartThenEnd) {
  const cos::Object value = line_ending_object(LineEnding::None, LineEnding::OpenArrow);
  ASSERT_TRUE(value.as_array());
  ASSERT_EQ(value.as_array()->size(), 2u);
  EXPECT_TRUE((*value.as_array())[0].is_name("None"));
  EXPECT_TRUE((*value.as_array())[1].is_name("OpenArrow"));
}

}  // namespace
}  // namespace vexa::annot
