// fill_sign_add through the dispatcher: every item type on an upright and a
// turned page with its undo label and box, the refusals in their order
// (each leaving the document as it was), and the picture and scan paths.
#include "automation/editing/fill_sign.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/scan/signature_images.hpp"
#include "engine/scan/signature_ink.hpp"
#include "create/image_decode.hpp"
#include "edit_test_support.hpp"
#include "testing/image_files.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_json;
using test_support::two_pages;
namespace images = testing::images;

// 2024-03-05 12:00 UTC.
constexpr std::int64_t NOON_MARCH_5_2024 = 1'709'640'000;

// A white photo with a dark stroke across its middle, and faint grey dots
// elsewhere that no sensitivity below 100 takes for ink.
images::Bytes photo_png(std::uint8_t ink) {
  // The samples are one grey byte per pixel, row by row, with 250 as nearly white paper.
  const std::uint32_t width = 120;
  const std::uint32_t height = 60;
  images::Samples samples(width * height, 250);
  // The stroke covers x 20 to 99 and y 28 to 31, so 80 by 4 pixels. With an ink of 250 it equals
  // the paper and the picture is blank. The scan test computes its expected box from these
  // numbers.
  for (std::uint32_t x = 20; x < 100; ++x)
    for (std::uint32_t y = 28; y < 32; ++y) samples[y * width + x] = ink;
  return images::write_png({.width = width, .height = height, .samples = samples});
}

// Gives each test a two-page form, the second page turned by 90 degrees, and picture files beside
// it in the session's folder, so that cases can name them by bare file name.
class FillSignTest : public test_support::ToolSessionTest {
 protected:
  void SetUp() override {
    ToolSessionTest::SetUp();
    // Date items take their text from this clock, so it has to be fixed before any item is added.
    session.clock = [] { return NOON_MARCH_5_2024; };
    doc = open("form.pdf", two_pages());
    // The sides are chosen for their proportions: 300 by 30 is ten times as wide as high, and the
    // JPEG is twice as high as wide. The expected boxes follow from that.
    folder.write("wide.png", images::as_string(images::write_png(
                                 {.width = 300, .height = 30, .samples = images::ramp(300, 30, 1)})));
    folder.write("tall.jpg",
                 images::as_string(images::write_jpeg(
                     {.width = 20, .height = 40, .components = 3, .samples = images::ramp(20, 40, 3)})));
    folder.write("notes.txt", "not a picture");
    folder.write("photo.png", images::as_string(photo_png(40)));
    // Ink of the same grey as the paper leaves a scan nothing to find.
    folder.write("blank.png", images::as_string(photo_png(250)));
  }

  json with_frame(json args, int page = 1) const {
    args["doc"] = doc;
    // Page and point are filled in only when absent, so a refusal case can bring its own bad
    // value, such as page 3 or an `at` of three numbers. The document id is always the fixture's.
    if (!args.contains("page")) args["page"] = page;
    if (!args.contains("at")) args["at"] = {100, 100};
    return args;
  }

  const std::vector<annot::CommentInfo>& comments() const { return session.find(doc)->comments(); }
  // Takes a page number from 1, while the session's list counts from 0; at() throws for a page
  // that does not exist.
  const render::PageInfo& info(int page) const { return session.find(doc)->pages().at(page - 1); }
  std::size_t undo_steps() const { return session.find(doc)->undo_stack.size(); }

  // The refusal of a call, its kind, and that nothing changed.
  void expect_refusal(const json& args, const std::string& message,
                      ToolError::Kind kind = ToolError::Kind::InvalidArgument) {
    // Both counts are taken before the call: an item added without an undo step, or a step without
    // an item, would each be noticed.
    const std::size_t steps = undo_steps();
    const std::size_t listed = comments().size();
    const auto outcome = dispatch::call_tool(session, "fill_sign_add", with_frame(args));
    // A failed ASSERT leaves only this helper, so the loop in the calling test goes on with its
    // next case.
    ASSERT_FALSE(outcome) << args.dump();
    EXPECT_EQ(outcome.error().fmt(), message) << args.dump();
    EXPECT_EQ(outcome.error().kind(), kind) << args.dump();
    EXPECT_EQ(undo_steps(), steps) << args.dump();
    EXPECT_EQ(comments().size(), listed) << args.dump();
  }

  std::uint64_t doc = 0;
};

TEST_F(FillSignTest, RefusalsInArgumentOrder) {
  const std::string path_rule = "path is only for an image signature or initials; pass either path or text";
  const std::string scan_rule = "scan and sensitivity need path, a photo of a signature on paper";
  struct Case {
    json args;
    std::string message;
  };
  // Several cases hold more than one fault and so fix the order of the checks: a wrong
  // border_shape wins over page 9, and `Check` with a path gets the path rule before its type is
  // called unknown. A border of 0 counts as none, so border_color is refused with it. The limits
  // are tried just outside, 3.99 and 300.01 for the font size, -0.1 and 12.5 for the border.
  // `Oval` gets past the shape check, so shapes are read without regard to case.
  const std::vector<Case> cases = {
      // The border shape is read first of all.
      {{{"border_shape", 2}, {"page", 9}, {"type", "check"}}, "border_shape must be a string"},
      {{{"border_shape", "hexagon"}, {"type", "check"}},
       "unknown border_shape hexagon: rectangle, oval or circle"},
      {{{"page", 3}, {"type", "check"}}, "page 3 is out of range: the document has 2 pages"},
      {{{"at", {1, 2, 3}}, {"type", "check"}}, "at must be an array of 2 numbers"},
      {{{"at", {2e6, 0}}, {"type", "check"}}, "at must lie within ±1000000 points"},
      {{{"author", 7}, {"type", "check"}}, "author must be a string"},
      {{{"type", 7}}, "type must be a string"},
      {{{"type", "signature"}, {"scan", true}}, scan_rule},
      {{{"type", "signature"}, {"sensitivity", 10}}, scan_rule},
      {{{"type", "signature"}, {"sensitivity", 10}, {"path", "photo.png"}},
       "sensitivity is only for scan: true"},
      {{{"type", "signature"}, {"sensitivity", 1.5}, {"scan", true}, {"path", "photo.png"}},
       "sensitivity must be an integer"},
      {{{"type", "check"}, {"color", "red"}}, "color is only for type text or date"},
      {{{"type", "text"}, {"color", "mauvish"}}, "mauvish is not a colour (use #RRGGBB or a name)"},
      {{{"type", "dot"}, {"font_size", 12}}, "font_size is only for type text or date"},
      {{{"type", "text"}, {"font_size", 3.99}}, "font_size must be 4–300 pt"},
      {{{"type", "text"}, {"font_size", 300.01}}, "font_size must be 4–300 pt"},
      {{{"type", "text"}, {"font_size", "big"}}, "font_size must be a number"},
      {{{"type", "line"}, {"border", 1}}, "border is only for type text or date"},
      {{{"type", "text"}, {"border", 12.5}}, "border must be 0–12 pt"},
      {{{"type", "text"}, {"border", -0.1}}, "border must be 0–12 pt"},
      {{{"type", "text"}, {"border_color", "blue"}}, "border_color needs a border"},
      {{{"type", "text"}, {"border", 0}, {"border_color", "blue"}}, "border_color needs a border"},
      {{{"type", "check"}, {"border_shape", "rectangle"}}, "border_shape is only for type text or date"},
      {{{"type", "text"}, {"border_shape", "Oval"}}, "border_shape needs a border"},
      {{{"type", "text"}, {"path", "wide.png"}}, path_rule},
      {{{"type", "signature"}, {"path", "wide.png"}, {"text", "Ann"}}, path_rule},
      {{{"type", "Check"}, {"path", "wide.png"}}, path_rule},
      {{{"type", "Check"}}, "unknown type Check"},
      {{{"type", "text"}}, "type text needs text"},
      {{{"type", "text"}, {"text", " \n "}}, "text must not be empty"},
      {{{"type", "signature"}}, "type signature needs text (or path, for a picture of it)"},
      {{{"type", "signature"}, {"text", " \t"}}, "text has nothing to draw"},
      {{{"type", "initials"}, {"text", std::string(257, 'a')}},
       "text must be at most 256 characters for a signature or initials"},
      {{{"type", "date"}, {"language", "de"}}, "unknown date language de (see fill_sign_date_format)"},
      {{{"type", "date"}, {"format", "hh:mm"}},
       "`h` is a time letter (H h M s t); put \\ before it to show it as is"},
      {{{"type", "date"}, {"format", "d mmmm yyyy"}, {"language", "ru"}},
       "\"5 марта 2024\" can't be written into the PDF yet: Fill & Sign text is Western European only "
       "(март); "
       "pick a numeric format such as dd.mm.yyyy"},
  };
  for (const Case& c : cases) expect_refusal(c.args, c.message);
  // The dispatcher asks for a missing `at` itself; the handler alone words
  // it its own way.
  const auto direct = comments::fill_sign_add(session, {{"doc", doc}, {"page", 1}, {"type", "check"}});
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().fmt(), "Fill & Sign needs `at`");
}

TEST_F(FillSignTest, SignatureCharactersTheFacesCannotDraw) {
  struct Case {
    std::string type;
    std::string text;
    std::string shown;
  };
  // `shown` is the middle of the message, from the character to its code point. Only the first
  // character that cannot be drawn is named: 日 and not 本. In the second case the letter and the
  // quote can be drawn, and the control character is shown as an escape because it has no visible
  // form.
  const std::vector<Case> cases = {
      {"signature", "Ann 日本", "日\" (U+65E5"},
      {"initials", "A\"\x01", "\\u{1}\" (U+0001"},
  };
  for (const Case& c : cases) {
    expect_refusal(
        {{"type", c.type}, {"text", c.text}},
        "the signature script font can't draw \"" + c.shown + "); type the " + c.type +
            " in Latin, Cyrillic or Greek letters, or pass `path` to a PNG or JPEG image of it instead "
            "of `text`");
  }
}

TEST_F(FillSignTest, PictureRefusals) {
  // The signature bytes make the file pass as a PNG, and with 4 MiB after them it is eight bytes
  // over the limit, so the size rule decides. The explicit length 8 gives exactly the signature.
  folder.write("huge.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(4 * 1024 * 1024, 'x'));
  images::Bytes oversized = images::write_png({.width = 1, .height = 1, .samples = {0}});
  // In a PNG the width follows the 8-byte signature, the chunk length and the chunk type, so it
  // fills bytes 16 to 19, highest byte first: 0x2328 is 9000, above the 8192 allowed per side.
  oversized[16] = 0;  // width 9000 in the header
  oversized[17] = 0;
  oversized[18] = 0x23;
  oversized[19] = 0x28;
  // The header's checksum made right again, so that only the size is wrong.
  const uLong crc = crc32(0, oversized.data() + 12, 17);
  // Written highest byte first, as PNG requires: the shifts are 24, 16, 8 and 0.
  for (int i = 0; i < 4; ++i) oversized[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  folder.write("oversized.png", images::as_string(oversized));
  images::Bytes damaged = images::write_png({.width = 4, .height = 4, .samples = images::Samples(16, 9)});
  // Signature and header take 33 bytes, so a cut at 40 leaves the size readable but no picture
  // data.
  damaged.resize(40);
  folder.write("damaged.png", images::as_string(damaged));

  const std::string size_rule =
      "Choose an image smaller than 4 MiB and 32 megapixels (at most 8192 pixels per side).";
  struct Case {
    json args;
    std::string message;
    ToolError::Kind kind = ToolError::Kind::InvalidArgument;
  };
  // An empty message means that any text will do, as long as there is one. The missing file comes
  // with a sensitivity of 101 and must be reported as Failed: had the range been checked first,
  // the kind would be InvalidArgument. The same value with an existing file gets the range
  // message.
  const std::vector<Case> cases = {
      {{{"path", "notes.txt"}}, "Choose a PNG or JPEG image."},
      {{{"path", "huge.png"}}, size_rule},
      {{{"path", "oversized.png"}}, size_rule},
      {{{"path", "damaged.png"}}, ""},
      // The sensitivity is checked once the file has been opened.
      {{{"path", "missing.png"}, {"scan", true}, {"sensitivity", 101}}, "", ToolError::Kind::Failed},
      {{{"path", "photo.png"}, {"scan", true}, {"sensitivity", 101}}, "sensitivity must be 0–100, got 101"},
      {{{"path", "photo.png"}, {"scan", true}, {"sensitivity", -1}}, "sensitivity must be 0–100, got -1"},
      {{{"path", "blank.png"}, {"scan", true}}, "No signature was found in the frame. Move the frame over the signature or raise the ink sensitivity."},
  };
  for (const Case& c : cases) {
    json args = c.args;
    // The type is added here for all cases, because a path is accepted only for a signature or
    // initials.
    args["type"] = "signature";
    const auto outcome = dispatch::call_tool(session, "fill_sign_add", with_frame(args));
    ASSERT_FALSE(outcome) << args.dump();
    if (c.message.empty()) {
      EXPECT_FALSE(outcome.error().fmt().empty());
    } else {
      EXPECT_EQ(outcome.error().fmt(), c.message) << args.dump();
    }
    EXPECT_EQ(outcome.error().kind(), c.kind) << args.dump();
  }
  // Checked once after the loop: not one of the refused pictures may have left an item or an undo
  // step.
  EXPECT_EQ(undo_steps(), 0u);
  EXPECT_TRUE(comments().empty());
}

TEST_F(FillSignTest, ItemsTheirLabelsAndBoxes) {
  struct Case {
    json args;
    int page;
    std::string label;
    std::string subtype;
    float width;   // user space; 0: not checked
    float height;  // user space; 0: not checked
  };
  // Pictures keep their proportions: 300 by 30 pixels become 150 by 15 points, and 20 by 40 become
  // 12 by 24. On the turned page width and height swap in user space, so the same initials measure
  // 24 by 12. Typed initials carry the label `Add signature`, while a picture of initials says
  // `Add initials`; a date is labelled as text.
  const std::vector<Case> cases = {
      {{{"type", "check"}}, 1, "Add checkmark", "Stamp", 12, 12},
      {{{"type", "cross"}}, 1, "Add cross", "Stamp", 12, 12},
      {{{"type", "dot"}}, 2, "Add dot", "Stamp", 12, 12},
      {{{"type", "line"}}, 1, "Add line", "Stamp", 36, 4},
      // Across the page as displayed: upright in user space.
      {{{"type", "line"}}, 2, "Add line", "Stamp", 4, 36},
      {{{"type", "text"}, {"text", "Hello"}}, 1, "Add text", "FreeText", 0, 18},
      {{{"type", "date"}}, 1, "Add text", "FreeText", 0, 0},
      {{{"type", "signature"}, {"text", "Ann Lee"}}, 1, "Add signature", "Stamp", 0, 0},
      {{{"type", "initials"}, {"text", "AL"}}, 1, "Add signature", "Stamp", 0, 0},
      {{{"type", "signature"}, {"path", "wide.png"}}, 1, "Add signature", "Stamp", 150, 15},
      {{{"type", "initials"}, {"path", "tall.jpg"}}, 1, "Add initials", "Stamp", 12, 24},
      {{{"type", "initials"}, {"path", "tall.jpg"}}, 2, "Add initials", "Stamp", 24, 12},
  };
  for (const Case& c : cases) {
    const std::size_t steps = undo_steps();
    const json answer = call_json(session, "fill_sign_add", with_frame(c.args, c.page));
    ASSERT_TRUE(answer.is_object()) << c.args.dump();
    EXPECT_EQ(answer.at("undo"), c.label) << c.args.dump();
    EXPECT_EQ(undo_steps(), steps + 1) << c.args.dump();
    // Comments count pages from 0, hence the subtraction. The item must also be marked as a Fill &
    // Sign one and carry a modification date.
    const auto added = std::ranges::find_if(comments(), [&](const annot::CommentInfo& comment) {
      return comment.page == static_cast<std::uint64_t>(c.page - 1) && comment.fill_sign &&
             comment.modified.has_value();
    });
    ASSERT_NE(added, comments().end()) << c.args.dump();
    EXPECT_EQ(added->subtype, c.subtype) << c.args.dump();
    // The author used when the call names none.
    EXPECT_EQ(added->author, "VEXA");
    // The rectangle holds x0, y0, x1, y1 in user space, so the differences are its width and
    // height before the page is turned.
    const float width = added->rect[2] - added->rect[0];
    const float height = added->rect[3] - added->rect[1];
    if (c.width > 0) {
      EXPECT_NEAR(width, c.width, 0.01) << c.args.dump();
    }
    if (c.height > 0) {
      EXPECT_NEAR(height, c.height, 0.01) << c.args.dump();
    }
    // Undo takes the item away again, so that each case starts afresh.
    call_json(session, "edit_undo", {{"doc", doc}});
    EXPECT_TRUE(comments().empty()) << c.args.dump();
  }
}

TEST_F(FillSignTest, PlacementOnTheDisplayedPage) {
  // The displayed point (100, 100) in user space on each page.
  const auto user = [&](int page) { return coords::point_to_user_f64(info(page), 100, 100); };
  struct Case {
    json args;
    int page;
    // Which edge of the user-space box lies on the point: 0 x0, 1 y0, 2 x1,
    // 3 y1; -1 for a box centred on it.
    int x_edge;
    int y_edge;
  };
  // User space has y pointing up, so the top-left corner of an upright page is x0 with y1. A
  // signature picture has its left edge on the point and is centred across it: on page 1 that is
  // x0 with y centred, on the turned page x centred with its y0 edge on the point.
  const std::vector<Case> cases = {
      {{{"type", "check"}}, 1, -1, -1},
      {{{"type", "text"}, {"text", "Hi"}}, 1, 0, 3},  // top-left as displayed
      {{{"type", "text"}, {"text", "Hi"}}, 2, 0, 1},  // turned: the displayed top-left is x0, y0
      {{{"type", "signature"}, {"path", "wide.png"}}, 1, 0, -1},
      {{{"type", "signature"}, {"path", "wide.png"}}, 2, -1, 1},
  };
  for (const Case& c : cases) {
    call_json(session, "fill_sign_add", with_frame(c.args, c.page));
    ASSERT_EQ(comments().size(), 1u) << c.args.dump();
    // A reference into the session's own list, so it is used up before the undo below changes that
    // list.
    const auto& r = comments().front().rect;
    const auto at = user(c.page);
    // Checks one axis. Edge numbers 0 and 1 stand for the low side and 2 and 3 for the high side,
    // so text on page 1, with edges 0 and 3, compares r[0] and r[3] with the point.
    const auto check = [&](int edge, double centre, float low, float high, double point) {
      if (edge < 0) {
        EXPECT_NEAR((low + high) / 2, centre, 0.01) << c.args.dump();
      } else {
        EXPECT_NEAR(edge == 0 || edge == 1 ? low : high, point, 0.01) << c.args.dump();
      }
    };
    check(c.x_edge, at[0], r[0], r[2], at[0]);
    check(c.y_edge, at[1], r[1], r[3], at[1]);
    call_json(session, "edit_undo", {{"doc", doc}});
  }
}

TEST_F(FillSignTest, TextStyleBordersAndDates) {
  // The first date brings its own pattern and style, so it does not depend on any preference of
  // the session. The shape is given in capitals and must still be accepted.
  const json answer = call_json(session, "fill_sign_add",
                                with_frame({{"type", "date"},
                                            {"format", "dd.mm.yyyy"},
                                            {"font_size", 20},
                                            {"color", "#FF0000"},
                                            {"border", 2},
                                            {"border_color", "blue"},
                                            {"border_shape", "RECTANGLE"},
                                            {"author", "Kim"}}));
  ASSERT_TRUE(answer.is_object());
  ASSERT_EQ(comments().size(), 1u);
  EXPECT_EQ(comments().front().contents, "05.03.2024");
  EXPECT_EQ(comments().front().author, "Kim");
  EXPECT_EQ(comments().front().colour, (std::array<float, 3>{1, 0, 0}));
  // 20 pt lines at 1.2 plus 6, and the border on both sides.
  EXPECT_NEAR(comments().front().rect[3] - comments().front().rect[1], 20 * 1.2 + 6 + 4, 0.01);

  // The session's preferences apply when the call names none.
  call_json(session, "fill_sign_date_format", {{"format", "yyyy-mm-dd"}});
  // Put on page 2, so that it can be told from the date already on page 1.
  call_json(session, "fill_sign_add", with_frame({{"type", "date"}}, 2));
  // Page 1 here is the second page, as comments count from 0.
  const auto dated = std::ranges::find_if(comments(), [](const auto& c) { return c.page == 1; });
  ASSERT_NE(dated, comments().end());
  EXPECT_EQ(dated->contents, "2024-03-05");

  // A rectangle is at least 20 points wide inside its border; a circle has
  // no smallest width, so the circle round one letter is narrower than the
  // 22 points it would get with one.
  const auto box_width = [&](const char* shape) {
    call_json(session, "fill_sign_add",
              with_frame({{"type", "text"}, {"text", "i"}, {"border", 1}, {"border_shape", shape}}, 1));
    const auto added =
        std::ranges::find(comments(), std::optional<std::string>("i"), &annot::CommentInfo::contents);
    // An EXPECT, because a failed ASSERT returns without a value, which a lambda returning a width
    // does not allow. The line after it handles the missing item for the same reason.
    EXPECT_NE(added, comments().end());
    const float width = added == comments().end() ? 0 : added->rect[2] - added->rect[0];
    // The box is taken away again; otherwise the search for the second shape could find the first
    // one's box.
    call_json(session, "edit_undo", {{"doc", doc}});
    return width;
  };
  // 20 points inside, plus the 1-point border on both sides.
  EXPECT_NEAR(box_width("rectangle"), 22, 0.01);
  EXPECT_LT(box_width("circle"), 22);
}

TEST_F(FillSignTest, ScannedSignatureKeepsOnlyTheInk) {
  const json answer = call_json(session, "fill_sign_add",
                                with_frame({{"type", "signature"}, {"path", "photo.png"}, {"scan", true}}));
  ASSERT_TRUE(answer.is_object());
  EXPECT_EQ(answer.at("undo"), "Add signature");
  ASSERT_EQ(comments().size(), 1u);
  // The frame found around the stroke (80 x 4 pixels, with 4 pixels of
  // margin) bounds the picture, which fills the width.
  const auto& r = comments().front().rect;
  // 150 points is also the width the unscanned wide.png gets.
  EXPECT_NEAR(r[2] - r[0], 150, 0.01);
  // The margin adds 4 pixels on each side: 80 + 8 = 88 wide and 4 + 8 = 12 high. If the whole
  // photo had been kept, the ratio would be 60 / 120 instead.
  EXPECT_NEAR((r[3] - r[1]) / (r[2] - r[0]), 12.0 / 88.0, 0.01);
}

// A picture over the stored limit comes back as a PNG of at most that many
// pixels, of the same proportions, with its transparency; a small one is
// kept at its size. The picture: opaque black on the left half, clear on the
// right.
TEST(FillSignPieces, LargePicturesAreStoredScaledDown) {
  const std::uint32_t width = 2400;
  const std::uint32_t height = 1800;
  // Each pixel has two samples, grey and then alpha. All start at 0, which is black and clear, so
  // only the alpha of the left half has to be set. The cast makes the product one of std::size_t.
  images::Samples samples(std::size_t{width} * height * 2, 0);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width / 2; ++x) samples[(std::size_t{y} * width + x) * 2 + 1] = 255;
  // With 4.32 million pixels and sides below 8192 the picture is within what may be loaded, so it
  // is scaled down and not refused.
  const images::Bytes png = images::write_png(
      {.width = width, .height = height, .colour_type = PNG_COLOR_TYPE_GRAY_ALPHA, .samples = samples});
  namespace sig = engine::signature_scan;
  const auto shrunk = sig::load_image(png);
  ASSERT_TRUE(shrunk) << sig::image_error_text(shrunk.error());
  const sig::SignatureImage& picture = *shrunk;
  EXPECT_LE(std::uint64_t{picture.width} * picture.height, sig::kMaxKeptPixels);
  // Together with the line above this brackets the result: it must fit the limit but use more than
  // 99 percent of it, so no more detail is lost than needed.
  EXPECT_GT(std::uint64_t{picture.width} * picture.height, sig::kMaxKeptPixels * 99 / 100);
  // Whole pixels cannot hit 4:3 exactly, hence the small tolerance.
  EXPECT_NEAR(static_cast<double>(picture.width) / picture.height, 4.0 / 3.0, 0.002);
  // The stored bytes are decoded again, so the checks below look at what would really be embedded
  // and not at the sizes the loader reports.
  const auto decoded = create::decode_image_file("shrunk", *picture.png, 1);
  ASSERT_TRUE(decoded && decoded->size() == 1);
  const create::DecodedImage& image = decoded->front();
  EXPECT_EQ(image.width, picture.width);
  ASSERT_TRUE(image.soft_mask);
  const cos::Bytes& alpha = image.soft_mask->second;
  EXPECT_EQ(alpha.front(), 255);           // top left: opaque
  // The last pixel of the first row, in the half that was clear.
  EXPECT_EQ(alpha[picture.width - 1], 0);  // top right: clear
  EXPECT_EQ(image.data.front(), 0);        // black

  // At 120 by 60 it is far below the limit and must keep its exact size.
  const auto small = sig::load_image(photo_png(40));
  ASSERT_TRUE(small);
  EXPECT_EQ(small->width, 120U);
  EXPECT_EQ(small->height, 60U);
}

TEST(FillSignPieces, InkPlaneFollowsThePaperAndTheSensitivity) {
  // A shadow darkens the right half of the paper; a faint stroke lies in
  // the light half and a dark one in the shadow.
  const std::uint32_t width = 96;
  const std::uint32_t height = 32;
  std::vector<std::uint8_t> gray(width * height);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) gray[y * width + x] = x < 48 ? 240 : 140;
  // 0.7 × 240 = 168. That is still lighter than the shaded paper at 140, so no single threshold
  // for the whole picture could take this stroke and leave the shadow out; ink has to be judged
  // against the paper around it.
  for (std::uint32_t x = 8; x < 40; ++x) gray[16 * width + x] = 168;  // 30 % darker than its paper
  for (std::uint32_t x = 56; x < 88; ++x) gray[16 * width + x] = 30;
  struct Case {
    int sensitivity;
    bool faint;
  };
  // Only the faint stroke depends on the setting: at 0 it must not be full ink, at 50 and 100 it
  // must. The dark stroke counts at every setting tried.
  for (const Case c : {Case{0, false}, Case{50, true}, Case{100, true}}) {
    const auto alpha = engine::signature_scan::ink_mask(
                           gray, width, height,
                           engine::signature_scan::InkOptions{std::nullopt, false, static_cast<std::uint8_t>(c.sensitivity)})
                           .alpha;
    // Row 16 holds both strokes; column 20 lies in the faint one and column 70 in the dark one.
    EXPECT_EQ(alpha[16 * width + 20] == 255, c.faint) << c.sensitivity;
    EXPECT_EQ(alpha[16 * width + 70], 255) << c.sensitivity;
    // Paper in the shadow is no ink.
    EXPECT_EQ(alpha[4 * width + 70], 0) << c.sensitivity;
    // Row 4 is bare paper in both halves and must stay fully clear even at sensitivity 100.
    EXPECT_EQ(alpha[4 * width + 20], 0) << c.sensitivity;
  }
}

TEST(FillSignPieces, HeaderSizes) {
  const std::string png =
      images::as_string(images::write_png({.width = 300, .height = 7, .samples = images::ramp(300, 7, 1)}));
  EXPECT_EQ(comments::png_size(png), (comments::PixelSize{300, 7}));
  // Twenty bytes end just after the width, before the height, so half a size must give no result
  // at all.
  EXPECT_EQ(comments::png_size(png.substr(0, 20)), std::nullopt);
  // A progressive JPEG marks its frame header with another code than a baseline one, so the reader
  // has to know that marker too.
  const std::string jpeg = images::as_string(images::write_jpeg(
      {.width = 33, .height = 9, .components = 1, .samples = images::ramp(33, 9, 1), .progressive = true}));
  EXPECT_EQ(comments::jpeg_size(jpeg), (comments::PixelSize{33, 9}));
  EXPECT_EQ(comments::jpeg_size(jpeg.substr(0, 30)), std::nullopt);
  // Only the start and end markers: the search has to stop without a size when no frame header
  // turns up.
  EXPECT_EQ(comments::jpeg_size(std::string("\xFF\xD8\xFF\xD9", 4)), std::nullopt);
}

}  // namespace
}  // namespace vexa::automation
