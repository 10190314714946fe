// Restacking images among the content of their page, and the block that
// carries an image's graphics state to its new place.
#include "edit/images/image_arrange.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "content/content.hpp"
#include "edit/images/image_carry.hpp"
#include "edit/images/image_ops.hpp"
#include "render_fixture.hpp"
#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::edit::images {
namespace {

using testing::objects::open;

// Im0 a red pixel; GS0 half fill alpha, GSH the same alpha from another
// ExtGState, GSM a blend mode, GSS a soft mask, GSF a font.
const std::string kArrangeResources =
    "<< /XObject << /Im0 5 0 R /Im1 5 0 R /Im2 5 0 R >> /Font << /F1 6 0 R >> /ExtGState << /GS0 << /ca 0.5 "
    ">> "
    "/GSH << /ca 0.5 >> /GSM << /BM /Multiply >> /GSS << /SMask << /S /Luminosity /G 5 0 R >> >> "
    "/GSF << /Font [6 0 R 10] >> >> >>";

// Order matters here: the resources refer to the image as object 5 and the font as object 6, so
// both page builders must place these two right after object 4. The pixel data is given an
// explicit length of 3 because its zero bytes would otherwise end the string after the first byte.
std::vector<std::string> extra_objects() {
  return {testing::stream(std::string("\xff\x00\x00", 3),
                          "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB "
                          "/BitsPerComponent 8"),
          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
}

// The whole content goes into one stream, so a move is an edit within a single string and the
// result of arranged has no " | " in it.
cos::Document page_drawing(const std::string& content) {
  return open(testing::one_page(content, "/MediaBox [0 0 200 200]", kArrangeResources, extra_objects()));
}

// A page whose /Contents lists these streams (objects 7 on), each with
// its dictionary entries and data.
cos::Document page_of_streams(const std::vector<std::pair<std::string, std::string>>& streams) {
  // An entry's index plus one is its object number. The empty third entry holds the place of the
  // page until the stream numbers are known, and the null fills number 4 so that the image and
  // font still land on 5 and 6.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "", "null"};
  for (const std::string& extra : extra_objects()) objects.push_back(extra);
  std::string refs;
  for (const auto& [entries, data] : streams) {
    // The reference must be written before the push: with six objects present the next one becomes
    // number 7, which is size() + 1 at this moment.
    refs += fmt::format("{} 0 R ", objects.size() + 1);
    objects.push_back(testing::stream(data, entries));
  }
  // Index 2 is object 3, the page that /Kids already names. It is filled last because /Contents
  // needs all the collected references.
  objects[2] =
      fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources {} /Contents [{}] >>",
                  kArrangeResources, refs);
  return open(testing::make_pdf(objects));
}

// Gives the exact bytes of each content stream in page order, white space and PDF comments
// included. Tests that care about layout compare this directly, while arranged squeezes it first.
std::vector<std::string> stream_texts(const cos::Document& doc) {
  auto page = page_entry(doc, 0);
  EXPECT_TRUE(page);
  cos::StreamBudget budget = content_budget();
  auto pieces = read_page_content(doc, page->dictionary, budget);
  EXPECT_TRUE(pieces);
  std::vector<std::string> out;
  for (const ContentPiece& piece : *pieces) out.emplace_back(piece.data.begin(), piece.data.end());
  return out;
}

// Runs of white space as one space, none at the ends.
std::string squeezed(const std::string& text) {
  // Extraction by word also drops line ends, including the one that closes a % comment. The
  // squeezed text is therefore good for comparing but not for parsing again.
  std::istringstream in(text);
  std::string word, out;
  while (in >> word) out += (out.empty() ? "" : " ") + word;
  return out;
}

// The page's content after the move (streams joined by " | "), or the
// error.
std::string arranged(cos::Document& doc, Arrangement arrangement, std::size_t image = 0) {
  // The document is edited in place, so a caller that wants several independent moves needs a new
  // document for each. The move travels as a plain number, which is what lets RefusesAnUnknownMove
  // pass one that is not in the enum.
  auto done = edit_image(doc, 0, image,
                         ImageOperation{ImageOperation::Arrange{static_cast<std::uint8_t>(arrangement)}});
  // A refusal comes back as text with a fixed prefix, so one expected column can hold both results
  // and refusals, and a loop can tell them apart by that prefix.
  if (!done) return "error: " + done.error().fmt();
  std::vector<std::string> texts;
  // A stream left without content still contributes an empty string, which shows up as two
  // separators with nothing between them, or as a trailing one.
  for (const std::string& text : stream_texts(doc)) texts.push_back(squeezed(text));
  return fmt::format("{}", fmt::join(texts, " | "));
}

constexpr Arrangement kFront = Arrangement::ToFront;
constexpr Arrangement kBack = Arrangement::ToBack;
constexpr Arrangement kForward = Arrangement::Forward;
constexpr Arrangement kBackward = Arrangement::Backward;

TEST(EditImageArrange, CutsThePageIntoUnits) {
  struct Case {
    // The expected units are half-open ranges of operator indices. Operands do not count: "0 0 5 5
    // re f" is two operations, so a unit made of it alone at index 4 reads [4,6).
    std::string content;
    std::string units;
  };
  // In the clip case the operations are cm 0, Do 1, re 2, W 3, n 4, re 5, f 6. The Do gives [1,2),
  // the path ending in n paints nothing and is left out, and the last rectangle gives [5,7). A
  // colour operator, unlike cm, belongs to the drawing after it: in the fifth case rg at 0 opens
  // the unit [0,3).
  const std::vector<Case> cases = {
      // The whole content in one q...Q is not a unit: units are cut inside.
      {"q q /Im0 Do Q 0 0 5 5 re f Q", "[1,4) [4,6)"},
      // Here the first q closes early.
      {"q /Im0 Do Q q 0 0 5 5 re f Q", "[0,3) [3,7)"},
      // A cm or a clip draws nothing and takes no part.
      {"1 0 0 1 5 5 cm /Im0 Do 0 0 100 100 re W n 0 0 9 9 re f", "[1,2) [5,7)"},
      {"BT /F1 9 Tf (a) Tj ET /Artifact BMC /Im0 Do EMC /Sh0 sh", "[0,4) [4,7) [7,8)"},
      // A run ends at its path end or before the next unit's start.
      {"0 0 1 rg 0 0 5 5 re f 0 0 m 9 9 l S /Im0 Do", "[0,3) [3,6) [6,7)"},
      {"0 0 m 9 9 l /Im0 Do S", "[2,3) [3,4)"},
      // Groups without their closer reach the end.
      {"/Im0 Do q /Im0 Do", "[0,1) [1,3)"},
      {"", ""},
  };
  for (const Case& c : cases) {
    const content::Content parsed = content::parse(cos::as_bytes(c.content));
    std::vector<std::string> units;
    for (const ContentUnit& u : content_units(parsed.operations))
      units.push_back(fmt::format("[{},{})", u.start, u.end));
    // Joining no units gives an empty string, which is what the case with empty content expects.
    EXPECT_EQ(fmt::format("{}", fmt::join(units, " ")), c.units) << c.content;
  }
}

TEST(EditImageArrange, ChecksBalance) {
  // The operations are q 0, BMC 1, Q 2, EMC 3, q 4, Q 5, EMC 6, so valid ranges end at 7 at most.
  const content::Content parsed = content::parse(cos::as_bytes("q /P BMC Q EMC q Q EMC"));
  struct Case {
    std::size_t start, end;
    bool balanced;
  };
  // The range 0 to 4 counts as balanced although q and BMC close in crossed order, so the two
  // kinds of pair are matched separately. A closer without its opener (2 to 3, 6 to 7), an opener
  // left open (0 to 2), a start past the end (5 to 4) and an end past the last operation (4 to 8)
  // all give false.
  const std::vector<Case> cases = {{0, 0, true},  {4, 6, true},  {0, 4, true},  {0, 2, false},
                                   {2, 3, false}, {5, 4, false}, {4, 8, false}, {6, 7, false}};
  for (const Case& c : cases)
    EXPECT_EQ(is_balanced(parsed.operations, c.start, c.end), c.balanced) << c.start << "," << c.end;
}

TEST(EditImageArrange, MovesTheImageAmongUnits) {
  // Each expected text is the whole page after the move, so a case also shows what is left behind
  // at the image's old place.
  struct Case {
    std::string content;
    Arrangement arrangement;
    std::string expected;
  };
  // The colour operator is part of this unit, so the blue fill stays in force for whatever follows
  // the rectangle. That leftover colour is what the block has to undo or restate.
  const std::string rect = "0 0 1 rg 0 0 50 50 re f";
  // The image's own q...Q goes along with it, and the state operators are written just inside the
  // q so that they end with the block and cannot affect later content.
  const std::string image = "q 10 0 0 10 0 0 cm /Im0 Do Q";
  const std::string text = "BT /F1 12 Tf (x) Tj ET";
  // A value the image had that is not the page default is restated even where the new place
  // already has it: with rectangle, image and text, the fill after the text is still blue, yet the
  // block writes 0 0 1 rg. A default is restated when the new place differs, hence 0 g after
  // passing the rectangle. In the last case a Q without its q lies between the image and the
  // rectangle, so the step is refused.
  const std::vector<Case> cases = {
      // The block resets the fill colour the rectangle set.
      {image + " " + rect, kFront, rect + " q 0 g 10 0 0 10 0 0 cm /Im0 Do Q"},
      {image + " " + rect, kForward, rect + " q 0 g 10 0 0 10 0 0 cm /Im0 Do Q"},
      {image + " " + rect, kBack, "error: the image is already at the back"},
      {image + " " + rect, kBackward, "error: the image is already at the back"},
      {rect + " " + image, kFront, "error: the image is already in front"},
      {rect + " " + image, kBack, "q 0 0 1 rg 10 0 0 10 0 0 cm /Im0 Do Q " + rect},
      // One step at a time among three units; the fill the image had is
      // carried, the font of the text it passes is not.
      {rect + " " + image + " " + text, kForward,
       rect + " " + text + " q 0 0 1 rg 10 0 0 10 0 0 cm /Im0 Do Q"},
      {rect + " " + image + " " + text, kBackward,
       "q 0 0 1 rg 10 0 0 10 0 0 cm /Im0 Do Q " + rect + " " + text},
      // The font the image had is carried inside a text object.
      {text + " " + rect + " " + image, kBack,
       "q 0 0 1 rg BT /F1 12 Tf ET 10 0 0 10 0 0 cm /Im0 Do Q " + text + " " + rect},
      {image + " " + text + " /Sh0 sh", kFront, text + " /Sh0 sh q 10 0 0 10 0 0 cm /Im0 Do Q"},
      // Already at the end but sharing its unit: moved past its own
      // unit's other drawing.
      {rect + " q /Im0 Do 0 0 5 5 re f Q", kFront, rect + " q 0 0 5 5 re f Q q 0 0 1 rg /Im0 Do Q"},
      {"q /Im0 Do 0 0 5 5 re f Q " + rect, kBack, "q /Im0 Do Q q 0 0 5 5 re f Q " + rect},
      // Units inside a wrapping q...Q.
      {"q q 2 0 0 2 0 0 cm /Im0 Do Q 0 0 5 5 re f Q", kFront, "q 0 0 5 5 re f q 2 0 0 2 0 0 cm /Im0 Do Q Q"},
      {"q /Im0 Do Q q 0 0 5 5 re f Q", kFront, "q 0 0 5 5 re f Q q /Im0 Do Q"},
      // A bare Do after a cm: only the Do moves.
      {"1 0 0 1 5 5 cm /Im0 Do 0 0 9 9 re f", kFront, "1 0 0 1 5 5 cm 0 0 9 9 re f q /Im0 Do Q"},
      // A marked-content unit holding only the image moves whole; its cm
      // stays for what follows.
      {"/Artifact BMC 2 0 0 2 0 0 cm /Im0 Do EMC 0 0 5 5 re f", kFront,
       "2 0 0 2 0 0 cm 0 0 5 5 re f /Artifact BMC q /Im0 Do Q EMC"},
      // Refusals.
      {"q /Im0 Do Q", kFront, "error: the page has only one content unit to arrange"},
      {"/OC /L0 BDC /OC /L1 BDC /Im0 Do EMC EMC 0 0 5 5 re f", kFront,
       "error: cannot rearrange an image out of a nested marked-content sequence"},
      {"/Span BMC /Im0 Do 0 0 m 5 5 l S EMC 0 0 5 5 re f", kFront,
       "error: cannot rearrange an image that shares a marked-content sequence with other content"},
      {"q /Im0 Do Q Q 0 0 5 5 re f", kForward,
       "error: cannot arrange an image across graphics or marked-content boundaries"},
  };
  for (const Case& c : cases) {
    // Each case gets its own document because the move changes it.
    cos::Document doc = page_drawing(c.content);
    EXPECT_EQ(arranged(doc, c.arrangement), c.expected)
        << c.content << " / " << static_cast<int>(c.arrangement);
  }
}

TEST(EditImageArrange, KeepsUntouchedBytes) {
  // The odd spacing and the two PDF comments are there to be lost if the page were parsed and
  // written out again as a whole.
  cos::Document doc =
      page_drawing("q 10 0 0 10 0 0 cm /Im0 Do Q  % the picture\n0 0 1 rg   0 0 50 50 re f % box");
  // This call makes the move. Checking the first five characters proves it succeeded, since a
  // refusal would begin with "error", and the exact bytes are compared next.
  ASSERT_EQ(arranged(doc, kFront).substr(0, 5), "% the");
  // The two spaces that followed the old Q and the three before the rectangle survive. The block
  // goes in directly after the f, on lines of its own, which leaves " % box" behind it.
  EXPECT_EQ(
      stream_texts(doc),
      std::vector<std::string>{
          "  % the picture\n0 0 1 rg   0 0 50 50 re f\nq\n0 g\n10 0 0 10 0 0 cm\n/Im0 Do\nQ\n\n % box"});
}

TEST(EditImageArrange, ChangesOnlyTheStreamsItTouches) {
  cos::Document doc = page_of_streams({{"", "0 0 1 rg 0 0 5 5 re f % first\n"},
                                       {"", "q 10 0 0 10 0 0 cm /Im0 Do Q"},
                                       {"", "0 1 0 rg 0 0 50 50 re f % last\n"}});
  // The page is looked up again on every call because the edit may replace its dictionary. The
  // array is returned by value, so the copy taken before the move stays as it was.
  auto contents = [&] {
    const auto page = page_entry(doc, 0);
    const cos::Array* array = page->dictionary.get("Contents")->as_array();
    return array ? *array : cos::Array();
  };
  const cos::Array old = contents();
  // Graphics state runs on across stream boundaries: the blue fill set in the first stream is what
  // the image had in the second, so it is restated after the green fill of the third. The emptied
  // second stream stays in the list.
  EXPECT_EQ(arranged(doc, kFront),
            "0 0 1 rg 0 0 5 5 re f % first |  | 0 1 0 rg 0 0 50 50 re f q 0 0 1 rg 10 0 0 10 0 0 cm /Im0 Do "
            "Q % last");
  const cos::Array now = contents();
  ASSERT_EQ(now.size(), 3u);
  // The first stream took no part in the move and keeps its reference. The other two lost or
  // gained bytes, and their entries in /Contents must point to other objects.
  EXPECT_EQ(now[0], old[0]);
  EXPECT_NE(now[1], old[1]);
  EXPECT_NE(now[2], old[2]);
}

TEST(EditImageArrange, PlacesTheBlockBesideAnAddedItem) {
  // These dictionary entries mark a stream as an added item. The cases below pin the rule that
  // such a stream's content is never split or extended: a block goes before or after it, or the
  // move is refused.
  const std::string item = "/SVMark /Added /SVAdded << /Kind /Text >>";
  {
    // The item's stream holds exactly the destination: the block becomes
    // a stream of its own after it.
    cos::Document doc =
        page_of_streams({{"", "q 10 0 0 10 0 0 cm /Im0 Do Q 0 0 9 9 re f"}, {item, "0 0 5 5 re f"}});
    // To the front means after the item's rectangle, the last unit on the page. The block could
    // not be appended there without entering the item's stream, so a third stream is created for
    // it.
    EXPECT_EQ(arranged(doc, kFront), "0 0 9 9 re f | 0 0 5 5 re f | q 10 0 0 10 0 0 cm /Im0 Do Q");
    const auto page = page_entry(doc, 0);
    const cos::Array* contents = page->dictionary.get("Contents")->as_array();
    ASSERT_TRUE(contents);
    ASSERT_EQ(contents->size(), 3u);
    // Streams are numbered from 7, so the item in second place is object 8. The same reference
    // after the move shows that the item's stream was not rewritten.
    EXPECT_EQ((*contents)[1], cos::Object::reference(8, 0));
  }
  {
    // Sent behind an item at the start of the page.
    cos::Document doc = page_of_streams({{item, "0 0 5 5 re f"}, {"", "q 10 0 0 10 0 0 cm /Im0 Do Q"}});
    // The block becomes a new first stream, the item follows, and the stream the image came from
    // is left empty at the end.
    EXPECT_EQ(arranged(doc, kBack), "q 10 0 0 10 0 0 cm /Im0 Do Q | 0 0 5 5 re f | ");
  }
  {
    // The item's stream also holds other units.
    cos::Document doc =
        page_of_streams({{"", "q 10 0 0 10 0 0 cm /Im0 Do Q"}, {item, "0 0 5 5 re f 0 0 9 9 re f"}});
    // One step forward would land between the item's two rectangles, in the middle of its stream,
    // so there is no stream boundary to use.
    EXPECT_EQ(arranged(doc, kForward),
              "error: cannot arrange an image inside an added item's content stream");
  }
  {
    // The image itself is in the item's stream.
    cos::Document doc =
        page_of_streams({{"", "0 0 9 9 re f"}, {item, "0 0 5 5 re f q 10 0 0 10 0 0 cm /Im0 Do Q"}});
    // Taking the image out would mean changing the item's own stream, which is refused even though
    // the destination is an ordinary one.
    EXPECT_EQ(arranged(doc, kBackward),
              "error: cannot arrange an image inside an added item's content stream");
  }
}

TEST(EditImageArrange, CarriesTheImagesGraphicsState) {
  // The name appears in the failure message, as the contents are too alike to tell a failing case
  // from its text.
  struct Case {
    std::string name;
    std::string content;
    Arrangement arrangement;
    std::string expected;
  };
  // This box sets no state of its own, so a state operator in an expected block comes from the
  // image or from what the case puts around the box.
  const std::string box = "0 0 5 5 re f";
  // The block's matrix is relative to the new place: 100 0 0 50 10 20 moved under a scale of 2
  // becomes 50 0 0 25 5 10. Clips are converted likewise: 0 0 25 25 under a scale of 2 becomes a
  // path with corners at 0 and 50, and the crop of 0.5 under a scale of 10 reaches 5. A clip at
  // the new place that the image lacks is refused, because PDF operators can narrow a clip but not
  // widen it inside q...Q.
  const std::vector<Case> cases = {
      {"gs re-issued", "q /GS0 gs 100 0 0 50 10 20 cm /Im0 Do Q " + box, kFront,
       box + " q /GS0 gs 100 0 0 50 10 20 cm /Im0 Do Q"},
      {"gs under the matrix the page issued it at",
       "q 2 0 0 2 0 0 cm /GS0 gs 50 0 0 25 5 10 cm /Im0 Do Q " + box, kFront,
       box + " q 2 0 0 2 0 0 cm /GS0 gs 50 0 0 25 5 10 cm /Im0 Do Q"},
      {"matrix relative to the new place", "q 100 0 0 50 10 20 cm /Im0 Do Q 2 0 0 2 0 0 cm " + box, kFront,
       "2 0 0 2 0 0 cm " + box + " q 50 0 0 25 5 10 cm /Im0 Do Q"},
      {"same alpha from another ExtGState", "q /GS0 gs 10 0 0 10 0 0 cm /Im0 Do Q /GSH gs " + box, kFront,
       "/GSH gs " + box + " q /GS0 gs 10 0 0 10 0 0 cm /Im0 Do Q"},
      {"blend mode at the new place", "q /GS0 gs 10 0 0 10 0 0 cm /Im0 Do Q /GSM gs " + box, kFront,
       "error: unsupported graphics state: moving the image would alter opacity, blend mode, soft mask, or "
       "printing parameters"},
      {"inherited clip re-created", "0 0 1 rg " + box + " 0 0 100 100 re W n q 10 0 0 10 0 0 cm /Im0 Do Q",
       kBack,
       "q 0 0 1 rg 0 0 m 100 0 l 100 100 l 0 100 l h W n 10 0 0 10 0 0 cm /Im0 Do Q 0 0 1 rg " + box +
           " 0 0 100 100 re W n"},
      {"soft mask under the matrix the page set it at",
       "q 2 0 0 2 0 0 cm /GSS gs 5 0 0 5 0 0 cm /Im0 Do Q " + box, kFront,
       box + " q 2 0 0 2 0 0 cm /GSS gs 5 0 0 5 0 0 cm /Im0 Do Q"},
      {"soft mask at the new place", "q 10 0 0 10 0 0 cm /Im0 Do Q /GSS gs " + box, kFront,
       "error: unsupported graphics state: moving the image would alter opacity, blend mode, soft mask, or "
       "printing parameters"},
      // An ExtGState that sets a font makes the font slot unknown.
      {"font set by an ExtGState", "BT /F1 9 Tf ET /GSF gs " + box + " q 10 0 0 10 0 0 cm /Im0 Do Q", kBack,
       "BT /F1 9 Tf ET q /GSF gs 10 0 0 10 0 0 cm /Im0 Do Q /GSF gs " + box},
      {"clip the image does not have", "q 10 0 0 10 0 0 cm /Im0 Do Q 0 0 50 50 re W n " + box, kFront,
       "error: unsupported graphics state: moving the image past a clipping path would change what part of "
       "it "
       "shows"},
      {"own clip at page scale", box + " q 0 0 50 50 re W n 10 0 0 10 0 0 cm /Im0 Do Q", kBack,
       "q 0 0 50 50 re W n 10 0 0 10 0 0 cm /Im0 Do Q " + box},
      {"own clip under a matrix: the Do alone moves",
       box + " q 2 0 0 2 0 0 cm 0 0 25 25 re W n 5 0 0 5 0 0 cm /Im0 Do Q", kBack,
       "q 0 0 m 50 0 l 50 50 l 0 50 l h W n 10 0 0 10 0 0 cm /Im0 Do Q " + box +
           " q 2 0 0 2 0 0 cm 0 0 25 25 re W n 5 0 0 5 0 0 cm Q"},
      {"program crop", "q 10 0 0 10 0 0 cm /VEXAImageCrop MP 0 0 0.5 0.5 re W n /Im0 Do Q " + box, kFront,
       "q 10 0 0 10 0 0 cm /VEXAImageCrop MP 0 0 0.5 0.5 re W n Q " + box +
           " q /VEXAImageCrop MP 0 0 m 5 0 l 5 5 l 0 5 l h W n 10 0 0 10 0 0 cm /Im0 Do Q"},
      {"colours of both sides", "1 0 0 rg q 10 0 0 10 0 0 cm /Im0 Do Q 0 0 1 RG 0 0 5 5 re S", kFront,
       "1 0 0 rg 0 0 1 RG 0 0 5 5 re S q 1 0 0 rg 0 G 10 0 0 10 0 0 cm /Im0 Do Q"},
      {"colour set in the scope", "q 0 1 0 rg 10 0 0 10 0 0 cm /Im0 Do Q 1 0 0 rg " + box, kFront,
       "1 0 0 rg " + box + " q 0 1 0 rg 10 0 0 10 0 0 cm /Im0 Do Q"},
      {"text state reset", "q 10 0 0 10 0 0 cm /Im0 Do Q BT /F1 12 Tf 2 Tc (a) Tj ET", kFront,
       "BT /F1 12 Tf 2 Tc (a) Tj ET q BT 0 Tc ET 10 0 0 10 0 0 cm /Im0 Do Q"},
      {"line width carried", "3 w q 10 0 0 10 0 0 cm /Im0 Do Q 1 w 0 0 m 5 5 l S", kFront,
       "3 w 1 w 0 0 m 5 5 l S q 3 w 10 0 0 10 0 0 cm /Im0 Do Q"},
      {"clip under the matrix the span changes",
       "/Artifact BMC 0 0 50 50 re W n 2 0 0 2 0 0 cm /Im0 Do EMC " + box, kFront,
       "error: unsupported graphics state: moving the image would alter clipping path transform"},
  };
  for (const Case& c : cases) {
    cos::Document doc = page_drawing(c.content);
    EXPECT_EQ(arranged(doc, c.arrangement), c.expected) << c.name;
  }
}

// Whatever a move does, every image keeps its place, size and clipping.
TEST(EditImageArrange, EveryMoveKeepsEveryImageWhereItWas) {
  // The three images sit in different surroundings: one shares a clipped group with a rectangle,
  // one has its own clip under a page-level scale of 2, and one is inside marked content. Other
  // drawings stand before and after them, which gives every move somewhere to go.
  const std::string content =
      "q 0 0 100 100 re W n 1 0 0 rg 0 0 50 50 re f q /GS0 gs 20 0 0 20 5 5 cm /Im0 Do Q Q "
      "BT /F1 12 Tf 10 150 Td (text) Tj ET "
      "2 0 0 2 0 0 cm q 0 0 30 30 re W n 10 0 0 10 0 0 cm /Im1 Do Q "
      "/Artifact BMC 0 0 1 RG 0 0 m 90 90 l S EMC "
      "/Span BMC q 15 0 0 15 40 40 cm /Im2 Do Q EMC 0.5 g 60 60 10 10 re f";
  // Describes each image by name, bounds, clip box and number of clips. Four decimals hide tiny
  // rounding differences from recomputed matrices.
  auto placements = [](const cos::Document& doc) {
    std::vector<std::string> out;
    auto listed = list_page_images(doc, 0);
    EXPECT_TRUE(listed);
    if (!listed) return out;
    for (const ImagePlacement& p : *listed) {
      // An image without a clip box is written with an empty rectangle, so gaining or losing one
      // shows up as a difference unless the box itself is empty.
      out.push_back(fmt::format("{} [{:.4f}] [{:.4f}] {}", p.name, fmt::join(p.bounds, " "),
                                fmt::join(p.clip_box.value_or(Rect{}), " "), p.clips.size()));
    }
    // The images are listed in an order that the moves are meant to change, so sorting is needed
    // before lists from before and after can be compared.
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<std::string> before = placements(page_drawing(content));
  ASSERT_EQ(before.size(), 3u);
  std::size_t moved = 0;
  for (std::size_t image = 0; image < 3; ++image) {
    for (const Arrangement arrangement : {kFront, kBack, kForward, kBackward}) {
      // A new document per combination keeps moves from adding up, so a failure points to one
      // image and one move.
      cos::Document doc = page_drawing(content);
      const std::string result = arranged(doc, arrangement, image);
      // A refused move is passed over here, but the count after the loops still catches it.
      if (result.starts_with("error: ")) continue;
      ++moved;
      EXPECT_EQ(placements(doc), before) << image << " " << static_cast<int>(arrangement) << ": " << result;
      std::string joined;
      // The raw texts are joined, not the squeezed ones, and a space keeps the last token of one
      // stream apart from the first of the next.
      for (const std::string& text : stream_texts(doc)) joined += text + " ";
      // Nothing skipped means the parser understood the whole rewritten page, so the edit left no
      // broken operators or operands behind.
      EXPECT_EQ(content::parse(cos::as_bytes(joined)).skipped, 0u) << result;
    }
  }
  // Three images times four moves: none may be refused on this page. Without this check a build
  // that refused everything would pass the loop.
  EXPECT_EQ(moved, 12u);
}

TEST(EditImageArrange, RefusesAnUnknownMove) {
  cos::Document doc = page_drawing("q /Im0 Do Q 0 0 5 5 re f");
  // The valid moves are 0 to 3, so 4 is the first number past the range. It must produce an error
  // and not be treated as one of the moves.
  auto done = edit_image(doc, 0, 0, ImageOperation{ImageOperation::Arrange{4}});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().fmt(), "the image arrangement 4 is not one of the four moves (0 to 3)");
}

TEST(EditImageArrange, WritesNumbersByTheBlockRule) {
  struct Case {
    double value;
    std::string text;
  };
  // Numbers carry at most four decimals without trailing zeros: 0.123456 becomes 0.1235 and 3.0
  // becomes 3. The small negative value rounds to -0.0001 and not to zero, while negative zero
  // loses its sign. At 1e15 the digits are written out with a closing point, not in exponent form.
  const std::vector<Case> cases = {{0.123456, "0.1235"},        {3.0, "3"},
                                   {-0.00005, "-0.0001"},       {-0.0, "0"},
                                   {1e15, "1000000000000000."}, {2.5, "2.5"}};
  for (const Case& c : cases) {
    // The w operator is just a carrier here, since encoding an operation is how the operand's
    // written form is obtained.
    const cos::Bytes text =
        content::encode(std::vector{content::Operation::create("w", {number_operand(c.value)})});
    EXPECT_EQ(std::string(text.begin(), text.end()), c.text + " w\n") << c.value;
  }
  // The two checks mark the limit on whole numbers: 1e15 is kept as a real, while a magnitude one
  // smaller is still an integer.
  EXPECT_EQ(number_operand(1e15).kind(), cos::Kind::Real);
  EXPECT_EQ(number_operand(-999999999999999).kind(), cos::Kind::Integer);
}

TEST(EditImageArrange, BroughtForwardImageCoversWhatItWasUnder) {
  // A red picture under a blue square that covers its right half.
  cos::Document doc = page_drawing("q 100 0 0 100 50 50 cm /Im0 Do Q 0 0 1 rg 100 0 100 200 re f");
  // Pixels are stored row by row with four bytes each, so x 75, y 100 at width 200 starts at (100
  // * 200 + 75) * 4 = 80300. The fourth byte is not compared.
  auto pixel = [](const render::Raster& raster, std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (static_cast<std::size_t>(y) * raster.width + x) * 4;
    return std::array<int, 3>{raster.pixels[at], raster.pixels[at + 1], raster.pixels[at + 2]};
  };
  const std::array<int, 3> red{255, 0, 0}, blue{0, 0, 255};
  const render::Raster before = testing_render::render_page(doc);
  // A width of 200 for a page 200 units wide means one pixel per unit, so the sample positions can
  // be read straight from the content. They use y 100, halfway up the picture.
  ASSERT_EQ(before.width, 200u);
  EXPECT_EQ(pixel(before, 75, 100), red);
  // The picture spans x 50 to 150 and the square 100 to 200, so 125 lies in the overlap, 75 in the
  // picture alone and 175 in the square alone.
  EXPECT_EQ(pixel(before, 125, 100), blue);
  // The page used to begin with q. Beginning with the square's colour shows that the move happened
  // and was not refused.
  ASSERT_EQ(arranged(doc, kForward).substr(0, 6), "0 0 1 ");
  const render::Raster after = testing_render::render_page(doc);
  EXPECT_EQ(pixel(after, 75, 100), red);
  // This is the pixel that must change. The two around it must not, which shows that the picture
  // came forward without changing its place or size.
  EXPECT_EQ(pixel(after, 125, 100), red);
  EXPECT_EQ(pixel(after, 175, 100), blue);

  // A half-transparent picture keeps its transparency in front.
  doc = page_drawing("q /GS0 gs 100 0 0 100 50 50 cm /Im0 Do Q 0 0 1 rg 100 0 100 200 re f");
  const render::Raster faded = testing_render::render_page(doc);
  ASSERT_EQ(arranged(doc, kFront).substr(0, 6), "0 0 1 ");
  const render::Raster in_front = testing_render::render_page(doc);
  // Blending at half alpha gives 127.5, which may round either way, so a difference of up to 2 per
  // channel is accepted.
  auto near = [](std::array<int, 3> a, std::array<int, 3> b) {
    for (std::size_t k = 0; k < 3; ++k) {
      if (std::abs(a[k] - b[k]) > 2) return false;
    }
    return true;
  };
  // Half red over white gives 255, 127.5, 127.5. The same value is expected after the move, as
  // nothing else is painted at this spot.
  EXPECT_TRUE(near(pixel(faded, 75, 100), {255, 128, 128}));
  EXPECT_TRUE(near(pixel(in_front, 75, 100), {255, 128, 128}));
  // In the overlap the picture is now blended over blue: half of 255 red and half of 255 blue.
  // Pure red here would mean the alpha was lost, and pure blue that the picture was still behind.
  EXPECT_TRUE(near(pixel(in_front, 125, 100), {128, 0, 128}));
}

}  // namespace
}  // namespace vexa::edit::images
