// Page backdrops: what a page paints first, where a white fill sits in its
// content, the pages left with a record, and the fingerprint of operations.
#include "edit/marks/backdrop.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/page_content.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::edit {
namespace {

namespace objects = testing::objects;
using cos::Object;

// One stream of a page's /Contents: its dictionary text and data.
struct Piece {
  // Comes first so that a bare {content} sets the data and leaves the dictionary empty, the form
  // most tests use.
  std::string data;
  std::string dict = "<< >>";
};

// Objects 1 to 3 are the catalogue, page tree and page, and 20 to 23 the XObjects, so pieces
// numbered from 10 have room for ten before they would overwrite the plain image.
constexpr std::uint32_t kFirstStream = 10;

// Resources every classification test may name: graphics states, a plain
// image, a masked image and a form.
constexpr std::string_view kResources =
    "<< /ExtGState << /Half << /ca 0.5 >> /Almost << /ca 0.9995 >> /Multiply << /BM /Multiply >> "
    "/Plain << /BM /Normal /SMask /None /TR /Identity >> /Masked << /SMask << /S /Luminosity >> >> "
    "/Odd << /ca (x) >> /Transfer << /TR2 /Default >> >> "
    "/XObject << /Im0 20 0 R /Soft 21 0 R /Form0 22 0 R /Mask0 23 0 R >> >>";

// A one-page document (page 3 0 R, 612 x 792) whose /Contents refers to
// the pieces stored as objects 10, 11, ...; `contents` replaces that array.
cos::Document backdrop_page(const std::vector<Piece>& pieces, std::optional<std::string> contents = std::nullopt,
                        std::string_view box = "[0 0 612 792]") {
  // Two pieces give "[10 0 R 11 0 R ]"; the space before the bracket is harmless in PDF syntax.
  std::string array = "[";
  for (std::size_t i = 0; i < pieces.size(); ++i) array += fmt::format("{} 0 R ", kFirstStream + i);
  array += "]";
  // The box text is pasted straight after /MediaBox, so a caller can append further page entries
  // to it, as the crop box case does. Likewise `contents` may be any object text: a single
  // reference, an array with odd elements or null.
  cos::Document doc = objects::document({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox {} /Resources {} /Contents {} >>", box,
                      kResources, contents.value_or(array))},
  });
  // Streams go in after the document exists because their data may hold arbitrary bytes. A piece's
  // dictionary is used as given, so a /Filter named there has to describe the data as it stands.
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Object dict = objects::parse(pieces[i].dict);
    doc.set_object(kFirstStream + static_cast<std::uint32_t>(i), 0,
                   Object::stream(cos::Stream::create(
                       *dict.as_dictionary(), cos::Bytes(pieces[i].data.begin(), pieces[i].data.end()))));
  }
  // Stores a 1 x 1 grey picture with one sample byte. The extra text is what sets the three images
  // apart: nothing for 20, a soft mask (image 20 itself) for 21, a stencil mask for 23.
  const auto image = [&](std::uint32_t number, std::string_view extra) {
    const Object dict =
        objects::parse(fmt::format("<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace "
                                   "/DeviceGray /BitsPerComponent 8 {} >>",
                                   extra));
    doc.set_object(number, 0, Object::stream(cos::Stream::create(*dict.as_dictionary(), cos::Bytes{0x80})));
  };
  image(20, "");
  image(21, "/SMask 20 0 R");
  image(23, "/ImageMask true");
  // The form's content is the single operator n, so drawing it paints nothing; the tests need it
  // just as an XObject that is not an image.
  const Object form = objects::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] >>");
  doc.set_object(22, 0, Object::stream(cos::Stream::create(*form.as_dictionary(), cos::Bytes{'n'})));
  return doc;
}

// Uses EXPECT because gtest's ASSERT macros need a function returning void. On an empty list the
// test is marked failed and gets a blank entry, which avoids calling front() on an empty vector.
pages::PageEntry first_page(const cos::Document& doc) {
  const std::vector<pages::PageEntry> list = pages::list(doc);
  EXPECT_FALSE(list.empty());
  return list.empty() ? pages::PageEntry{} : list.front();
}

// Builds a new document for the content, so no table row can affect the next.
BackdropKind kind_of(const std::string& content) {
  const cos::Document doc = backdrop_page({{content}});
  return classify_backdrop(doc, first_page(doc)).kind;
}

constexpr BackdropKind kFill = BackdropKind::Fill;
constexpr BackdropKind kImageBackdrop = BackdropKind::Image;
constexpr BackdropKind kNone = BackdropKind::None;

// Rows come in pairs around a limit. Grey 0.98 passes and 0.97 does not; 0.02 cyan is as light as
// 0.98 red. A margin of 0.5 units at the edges is accepted, one of 2 units is not. Scaling matters
// too: 612 x 792 under a 0.5 matrix covers 306 x 396 and fails, while 306 x 396 under a matrix of
// 2 fills the page.
TEST(Backdrop, ColourSizeAndPlaceOfAWhiteFill) {
  struct Case {
    std::string content;
    BackdropKind expected;
  };
  const std::vector<Case> cases = {
      {"1 g 0 0 612 792 re f", kFill},
      {"0.97 g 0 0 612 792 re f", kNone},
      {"0.98 g 0 0 612 792 re f", kFill},
      {"1 1 1 rg 0 0 612 792 re f", kFill},
      {"1 1 0.9 rg 0 0 612 792 re f", kNone},
      {"0 0 0 0 k 0 0 612 792 re f", kFill},
      {"0.02 0 0 0 k 0 0 612 792 re f", kFill},
      {"0.5 0.5 0.5 0.5 k 0 0 612 792 re f", kNone},
      {"1 g 0 0 612 792 re f*", kFill},
      {"1 g 0 0 612 792 re F", kFill},
      // Nothing set: the initial fill colour is black.
      {"0 0 612 792 re f", kNone},
      // A rectangle given from its far corner is normalised.
      {"1 g 612 792 -612 -792 re f", kFill},
      {"1 g 0.5 0.5 611 791 re f", kFill},
      {"1 g 2 2 608 788 re f", kNone},
      {"1 g -50 -50 800 900 re f", kFill},
      {"0.5 0 0 0.5 0 0 cm 1 g 0 0 612 792 re f", kNone},
      {"2 0 0 2 0 0 cm 1 g 0 0 306 396 re f", kFill},
      // Only the first painting counts.
      {"0 0 m 10 10 l S 1 g 0 0 612 792 re f", kNone},
      {"BT /F1 12 Tf (x) Tj ET 1 g 0 0 612 792 re f", kNone},
      {"0 0 0 rg 0 0 10 10 re f 1 g 0 0 612 792 re f", kNone},
      // Text state, marked content and stroke settings change nothing.
      {"BT ET /P BMC 2 w 1 0 0 RG 1 g 0 0 612 792 re f EMC", kFill},
      // Two rectangles that together cover the page are not one backdrop.
      {"1 g 0 0 306 792 re 306 0 306 792 re f", kNone},
      {"1 g 0 0 m 612 0 l 612 792 l h f", kNone},
      {"1 g 0 0 612 792 re 0 0 m f", kNone},
      // Colour spaces: only the device spaces with the right operand count.
      {"/DeviceGray cs 1 sc 0 0 612 792 re f", kFill},
      {"/DeviceRGB cs 1 1 1 scn 0 0 612 792 re f", kFill},
      {"/DeviceRGB cs 1 scn 0 0 612 792 re f", kNone},
      {"/CS0 cs 1 sc 0 0 612 792 re f", kNone},
      {"1 g /DeviceGray cs 0 0 612 792 re f", kNone},
      {"1 1 1 rg /P0 1 1 1 scn 0 0 612 792 re f", kFill},
  };
  // Printing the content names the failing row, since the two enum values alone would not tell
  // which one it was.
  for (const Case& c : cases) EXPECT_EQ(kind_of(c.content), c.expected) << c.content;
}

TEST(Backdrop, SavedStatesTransformsClipsAndGraphicsStates) {
  // Sixty-four open q operators are still followed and the sixty-fifth makes the answer None.
  // Neither string closes its q, so the passing row also shows that unbalanced saves do not spoil
  // a fill.
  std::string deep;
  for (int i = 0; i < 65; ++i) deep += "q ";
  std::string deep_ok;
  for (int i = 0; i < 64; ++i) deep_ok += "q ";
  struct Case {
    std::string content;
    BackdropKind expected;
  };
  // The quarter turn row maps (x, y) to (612 - y, x), so its 792 x 612 rectangle runs from (612,
  // 0) to (0, 792) and covers the page. In the row with two graphics states, Plain has no /ca, so
  // the 0.5 set by Half stays in force and the fill is not opaque. Almost, at 0.9995, still counts
  // as opaque.
  const std::vector<Case> cases = {
      // q saves the colour and Q brings back the black it replaced.
      {"q 1 g Q 0 0 612 792 re f", kNone},
      {"q 1 g 0 0 612 792 re f Q", kFill},
      {"1 g q 0.5 0 0 0.5 0 0 cm Q 0 0 612 792 re f", kFill},
      {"Q 1 g 0 0 612 792 re f", kNone},
      {deep + "1 g 0 0 612 792 re f", kNone},
      {deep_ok + "1 g 0 0 612 792 re f", kFill},
      // cm needs six finite numbers (the last six are used).
      {"1 0 0 1 0 cm 1 g 0 0 612 792 re f", kNone},
      {"9 1 0 0 1 0 0 cm 1 g 0 0 612 792 re f", kFill},
      {"1 0 0 1 (x) 0 cm 1 g 0 0 612 792 re f", kNone},
      // re needs four numbers; a turned matrix spoils the path.
      {"1 g 0 612 792 re f", kNone},
      {"0.9 0.1 -0.1 0.9 0 0 cm 1 g -100 -100 1000 1000 re f", kNone},
      {"0 1 -1 0 612 0 cm 1 g 0 0 792 612 re f", kFill},
      // Clipping: a rectangle clip narrows the box, anything else ends it.
      {"0 0 612 792 re W n 1 g 0 0 612 792 re f", kFill},
      {"0 0 300 300 re W n 1 g 0 0 612 792 re f", kNone},
      {"0 0 m 612 0 l 612 792 l W n 1 g 0 0 612 792 re f", kNone},
      {"0 0 300 300 re W* n 1 g -5 -5 700 900 re f", kNone},
      {"q 0 0 300 300 re W n Q 1 g 0 0 612 792 re f", kFill},
      // n without a pending clip only ends the path.
      {"0 0 10 10 re n 1 g 0 0 612 792 re f", kFill},
      // A fill with a clip pending is not a backdrop.
      {"1 g 0 0 612 792 re W f", kNone},
      // Graphics states.
      {"/Half gs 1 g 0 0 612 792 re f", kNone},
      {"/Almost gs 1 g 0 0 612 792 re f", kFill},
      {"/Multiply gs 1 g 0 0 612 792 re f", kNone},
      {"/Plain gs 1 g 0 0 612 792 re f", kFill},
      {"/Masked gs 1 g 0 0 612 792 re f", kNone},
      {"/Transfer gs 1 g 0 0 612 792 re f", kFill},
      {"/Half gs /Plain gs 1 g 0 0 612 792 re f", kNone},
      {"/Odd gs 1 g 0 0 612 792 re f", kNone},
      {"/Missing gs 1 g 0 0 612 792 re f", kNone},
      {"q /Half gs Q 1 g 0 0 612 792 re f", kFill},
      // Shadings, strokes and text decide as nothing.
      {"/Sh0 sh", kNone},
      {"1 g 0 0 612 792 re B", kNone},
      {"", kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(kind_of(c.content), c.expected) << c.content;
}

TEST(Backdrop, PicturesCoveringThePage) {
  struct Case {
    std::string content;
    BackdropKind expected;
  };
  // An image fills the unit square, so the matrix alone decides its place. The quarter turn sends
  // (1, 0) to (612, 792) and (0, 1) to (0, 0), which are opposite corners of the page. In the
  // inline images the space after \x80 matters to C++ as well: without it the E of EI would be
  // read as another hex digit.
  const std::vector<Case> cases = {
      {"q 612 0 0 792 0 0 cm /Im0 Do Q", kImageBackdrop},
      {"q 612 0 0 792 0 0 cm /Soft Do Q", kNone},
      {"q 612 0 0 792 0 0 cm /Form0 Do Q", kNone},
      {"q 612 0 0 792 0 0 cm /Mask0 Do Q", kNone},
      {"q 612 0 0 792 0 0 cm /Nothing Do Q", kNone},
      {"q 300 0 0 792 0 0 cm /Im0 Do Q", kNone},
      // A quarter turn still covers the page; a skew does not.
      {"q 0 792 -612 0 612 0 cm /Im0 Do Q", kImageBackdrop},
      {"q 612 5 0 792 0 0 cm /Im0 Do Q", kNone},
      {"q /Half gs 612 0 0 792 0 0 cm /Im0 Do Q", kNone},
      {"0 0 300 300 re W n 612 0 0 792 0 0 cm /Im0 Do", kNone},
      // An inline image: opaque unless it is a mask.
      {"q 612 0 0 792 0 0 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q", kImageBackdrop},
      {"q 612 0 0 792 0 0 cm BI /W 1 /H 1 /IM true ID \x80 EI Q", kNone},
      {"q 10 0 0 10 0 0 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q", kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(kind_of(c.content), c.expected) << c.content;
}

TEST(Backdrop, FillInALaterStreamIsPlacedInThatStream) {
  // The page's own content comes after a background mark and starts with a
  // comment-only stream.
  cos::Document doc = backdrop_page({{"0 0 1 rg 0 0 612 792 re f", "<< /SVMark /Background >>"},
                                 {"% leading\n"},
                                 {"q 1 1 1 rg 0 0 612 792 re f Q"}});
  // The first stream carries the background mark, so its blue fill must not count as the first
  // painting; if it did, the kind would be None.
  const BackdropInfo info = classify_backdrop(doc, first_page(doc));
  ASSERT_EQ(info.kind, kFill);
  // Two of three streams remain. The first number of an entry is the position in /Contents, which
  // starts at 1 here because the marked stream at 0 was left out. A stream with nothing but a
  // comment is kept.
  ASSERT_EQ(info.streams.size(), 2u);
  EXPECT_EQ(info.streams[0], (BackdropStream{1, {11, 0}}));
  EXPECT_EQ(info.streams[1], (BackdropStream{2, {12, 0}}));
  // A space follows the data of each stream, so tokens of neighbouring streams cannot run
  // together. That gives 10 + 1 = 11 bytes for the first and 29 + 1 = 30 for the second, hence the
  // ends 11 and 41, separators included.
  const std::string joined(info.joined.begin(), info.joined.end());
  EXPECT_EQ(joined, "% leading\n q 1 1 1 rg 0 0 612 792 re f Q ");
  EXPECT_EQ(info.starts, (std::vector<std::size_t>{0, 11}));
  EXPECT_EQ(info.ends, (std::vector<std::size_t>{11, 41}));
  // The range covers the fill operator alone, without its rectangle or colour, because that is the
  // part to be swapped when the backdrop is switched off.
  EXPECT_EQ(joined.substr(info.start, info.end - info.start), "f");
  // Turns the joined offset into a stream and an offset within it: 37 - 11 = 26. The stream number
  // counts within info.streams, so it is 1 here although the same stream is at 2 in /Contents.
  const auto position = apply::backdrop_position(info);
  ASSERT_TRUE(position);
  EXPECT_EQ(position->first, 1u);
  EXPECT_EQ(position->second, std::string("q 1 1 1 rg 0 0 612 792 re f").size() - 1);
}

TEST(Backdrop, ContentsThatCannotBeReadOrAreShared) {
  const std::string white = "1 g 0 0 612 792 re f";
  struct Case {
    std::string name;
    cos::Document doc;
    BackdropKind expected;
  };
  // The padding follows the fill, so this row fails on total length and not because the fill is
  // hard to find.
  std::string big(70'000, ' ');
  std::vector<Case> cases;
  cases.push_back({"one stream, not in an array", backdrop_page({{white}}, "10 0 R"), kFill});
  // A stream listed twice is refused: changing the fill in one place would change it in the other
  // as well.
  cases.push_back({"referenced twice", backdrop_page({{white}}, "[10 0 R 10 0 R]"), kNone});
  cases.push_back({"direct element", backdrop_page({{white}}, "[<< >> 10 0 R]"), kNone});
  cases.push_back({"external data", backdrop_page({{white, "<< /F (x.dat) >>"}}), kNone});
  cases.push_back({"undecodable", backdrop_page({{white, "<< /Filter /FlateDecode >>"}}), kNone});
  cases.push_back({"too long", backdrop_page({{white + big}}), kNone});
  cases.push_back({"not a stream is skipped", backdrop_page({{white}}, "[2 0 R 10 0 R]"), kFill});
  cases.push_back({"no contents", backdrop_page({}, "null"), kNone});
  // The page box is the crop box inside the media box.
  cases.push_back(
      {"crop box",
       backdrop_page({{"1 g 100 100 200 200 re f"}}, std::nullopt, "[0 0 612 792] /CropBox [100 100 300 300]"),
       kFill});
  for (const Case& c : cases) {
    EXPECT_EQ(classify_backdrop(c.doc, first_page(c.doc)).kind, c.expected) << c.name;
  }
}

TEST(Backdrop, TrialBytesStandForTheStream) {
  cos::Document doc = backdrop_page({{"0 g 0 0 612 792 re f"}});
  const std::string white = "1 g 0 0 612 792 re f";
  // The stored stream fills with black, so the Fill below can come only from the trial bytes.
  EXPECT_EQ(classify_backdrop(doc, first_page(doc)).kind, kNone);
  EXPECT_EQ(classify_backdrop(doc, first_page(doc), BackdropTrial{{10, 0}, cos::as_bytes(white)}).kind,
            kFill);
  // A trial for another object changes nothing.
  EXPECT_EQ(classify_backdrop(doc, first_page(doc), BackdropTrial{{10, 1}, cos::as_bytes(white)}).kind,
            kNone);
}

TEST(Backdrop, ListedKindsAndPagesLeftWithARecord) {
  cos::Document doc = backdrop_page({{"1 g 0 0 612 792 re f"}});
  // Answers follow the order asked, duplicates included. Page index 1 is past the end of this
  // one-page document and gives None instead of an error.
  const std::vector<std::size_t> asked{0, 1, 0};
  EXPECT_EQ(list_backdrops(doc, asked), (std::vector<BackdropKind>{kFill, kNone, kFill}));

  // Object 10 carries a record and object 11 a background mark. A page is reported when it uses a
  // recorded stream and has no background left, so adding 11 clears it. A record in a stream that
  // the page does not refer to does not count either.
  const auto with_contents = [&](std::string_view contents) {
    cos::Document d =
        backdrop_page({{"n", "<< /SVBackdrop << /Index 0 >> >>"}, {"", "<< /SVMark /Background >>"}},
                  std::string(contents));
    return backdrop_records(d);
  };
  EXPECT_EQ(with_contents("[10 0 R]"), (std::vector<std::size_t>{0}));
  EXPECT_EQ(with_contents("[11 0 R 10 0 R]"), (std::vector<std::size_t>{}));
  EXPECT_EQ(with_contents("[11 0 R]"), (std::vector<std::size_t>{}));
  // This page has a white fill but no record, so a backdrop alone is not reported.
  EXPECT_EQ(backdrop_records(doc), (std::vector<std::size_t>{}));
}

// Two lower-case digits per byte, padded with zero, so a failed comparison prints a readable
// digest.
std::string hex(const Digest& digest) {
  std::string out;
  for (std::uint8_t b : digest) out += fmt::format("{:02x}", b);
  return out;
}

std::vector<content::Operation> ops(std::string_view text) {
  return content::parse(cos::as_bytes(text)).operations;
}

TEST(BackdropDigest, EncodesOperationsCanonically) {
  // With no operations the hash input is empty, whether the list is empty or, as on the next line,
  // has two operations but a count of 0.
  EXPECT_EQ(hex(backdrop_digest({}, 0)), hex(sha256({})));
  EXPECT_EQ(backdrop_digest(ops("1 0 0 RG 5 w"), 0), sha256({}));
  struct Case {
    std::string a;
    std::string b;
    bool same;
  };
  // Numbers match when they agree to five decimals: 1.000004 becomes 1.00000, while 1.00001 stays
  // apart. Spelling and spacing do not count, but operand type, array nesting, operator case and
  // inline image data do.
  const std::vector<Case> cases = {
      {"1 g", "1.0 g", true},         {"1 g", "1.000004 g", true},
      {"1 g", "1.00001 g", false},    {"-0.0 g", "0 g", true},
      {"0.5 g", ".5 g", true},        {"/a Tf", "(a) Tf", false},
      {"[1 2] d", "[1.0 2] d", true}, {"[1 2] d", "[[1 2]] d", false},
      {"1 g", "1  g\n", true},        {"1 g", "1 G", false},
      {"true g", "false g", false},   {"BI /W 1 ID \x01 EI", "BI /W 1 ID \x02 EI", false},
  };
  for (const Case& c : cases) {
    const auto a = ops(c.a);
    const auto b = ops(c.b);
    EXPECT_EQ(backdrop_digest(a, a.size()) == backdrop_digest(b, b.size()), c.same) << c.a << " vs " << c.b;
  }
  // Only the first n operations count.
  const auto one = ops("1 g 0 0 612 792 re");
  const auto two = ops("1 g 5 5 5 5 re");
  EXPECT_EQ(backdrop_digest(one, 1), backdrop_digest(two, 1));
  EXPECT_NE(backdrop_digest(one, 2), backdrop_digest(two, 2));
}

// The two operands differ only in the number inside forty brackets. Equal digests show that values
// this deep are left out, which bounds the recursion on hostile nesting.
TEST(BackdropDigest, DeepNestingIsCut) {
  std::string deep_a(40, '[');
  deep_a += "1";
  deep_a += std::string(40, ']');
  std::string deep_b(40, '[');
  deep_b += "2";
  deep_b += std::string(40, ']');
  const auto a = ops(deep_a + " d");
  const auto b = ops(deep_b + " d");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(backdrop_digest(a, 1), backdrop_digest(b, 1));
}

TEST(ContentRanges, ReplacementsChangeOnlyTheStreamsTheyTouch) {
  const std::vector<cos::Bytes> streams{cos::Bytes{'a', 'b', 'c'}, cos::Bytes{'d', 'e'}, cos::Bytes{}};
  // The offsets are 0 to 3 for abc, 4 to 6 for de and 7 for the empty stream, with separators at
  // 3, 6 and 7. The cases below use these joined offsets.
  const JoinedContent joined = join_streams(streams);  // "abc de  "
  const auto text = [](const std::vector<cos::Bytes>& out) {
    std::vector<std::string> s;
    for (const cos::Bytes& b : out) s.emplace_back(b.begin(), b.end());
    return s;
  };
  struct Case {
    std::vector<ContentReplacement> replacements;
    std::vector<std::string> expected;
  };
  // An insertion at 3, on the separator, is appended to the first stream. The range 2 to 5 removes
  // c and d, but the separator between them is no stream's data, so the streams stay two and Z
  // lands in the first.
  const std::vector<Case> cases = {
      {{}, {"abc", "de", ""}},
      {{{1, 2, {'X'}}}, {"aXc", "de", ""}},
      {{{4, 5, {'n'}}}, {"abc", "ne", ""}},
      {{{0, 3, {}}}, {"", "de", ""}},
      {{{3, 3, {'!'}}}, {"abc!", "de", ""}},
      {{{0, 1, {'1'}}, {4, 6, {'2', '2'}}}, {"1bc", "22", ""}},
      // Given out of order.
      {{{4, 6, {'2'}}, {0, 1, {'1'}}}, {"1bc", "2", ""}},
      // Running over a stream's end: the bytes go where it begins.
      {{{2, 5, {'Z'}}}, {"abZ", "e", ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(replace_content_ranges(joined.bytes, joined.ends, c.replacements)), c.expected);
  }
}

}  // namespace
}  // namespace vexa::edit
