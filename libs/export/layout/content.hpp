// The content of one exported page as the office writers receive it: text
// as positioned, styled runs, pictures as finished PNG or JPEG files with
// their placement, sticky-note comments, the page size, an optional
// background colour and whether the page keeps fixed positions.
//
// All lengths are points (64-bit floats) on the page as displayed (its
// rotation applied), origin at the bottom-left corner, y upward; a box is
// (x0, y0, x1, y1) = (left, bottom, right, top) with x0 <= x1 and y0 <= y1.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::exporting::layout {

// A colour, each component from 0 to 1; (0, 0, 0) is black.
struct Rgb {
  double r = 0.0;
  double g = 0.0;
  double b = 0.0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The box of one line of a run's text.
struct LineBox {
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;
};

// One run of text with one style.
struct TextRun {
  std::string text;  // UTF-8, never blank once trimmed of white space
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;
  double size = 0.0;   // font size in points as drawn on the page
  Rgb color;
  double angle = 0.0;  // baseline rotation in degrees relative to the displayed page; 0 upright
  bool space_before = false;  // the source text began with a white space character
  bool space_after = false;   // the source text ended with one
  bool bold = false;          // the font name holds "bold", "black" or "heavy"
  bool italic = false;        // the font name holds "italic" or "oblique"
  // Drawn without paint (text render mode 3), as a scan's recognised text
  // lies over its picture: the formats that place text where the page has
  // it keep the text without showing it.
  bool invisible = false;
  // A run of several lines of text: the box of its first line, from where
  // its text starts, and of its last line, to where its text ends. A run
  // of another style set inside the paragraph sits between the two.
  std::optional<LineBox> first_line;
  std::optional<LineBox> last_line;
  // A piece of a paragraph taken apart because pieces of other runs share
  // its lines (words of another style, parts of a formula): the
  // paragraph's number on its page, the piece's place among the
  // paragraph's pieces (row by row, left to right, from 0) and whether it
  // starts a row. Each piece goes on from the one before it: the pieces
  // are one paragraph again once the lines are built.
  struct ParagraphRow {
    std::uint64_t paragraph = 0;
    std::uint64_t piece = 0;
    bool starts_row = false;
  };
  std::optional<ParagraphRow> paragraph_row;
  // A line that a text box comment shows: its place among those lines as
  // the text command reads them. The lines of the boxes are read in that
  // order, in the places the page's reading gives them.
  std::optional<std::size_t> reading_place;
  // How far the box of a slanted face's letters reaches right past where
  // they end at their feet (the slant over the letters' height, taken
  // from letters drawn one by one): the gap to the next run is measured
  // from there. 0 for upright text.
  double lean = 0.0;
};

// The bytes of a picture file, shared by every placement of the same image
// in one export and read-only.
using PictureData = std::shared_ptr<const std::vector<std::uint8_t>>;

// One picture on the page: a placed image or a part of the page rendered
// as PNG (a stamp).
struct Picture {
  std::string_view format = "png";  // "png" or "jpg", always a static text
  PictureData data;                 // the complete file; may be null or empty (geometry only)
  double x0 = 0.0;  // the box the picture covers on the page
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;
  double width = 0.0;   // the drawn lengths of the picture's own x and y axes
  double height = 0.0;
  double angle = 0.0;   // rotation of the picture's x axis in degrees, counter-clockwise
};

// One sticky-note comment of the page.
struct Comment {
  std::string author;               // "VEXA" when the note names nobody
  std::string text;                 // trimmed contents, never empty
  std::optional<std::string> date;  // the note's date text as stored
};

// One link of the page: the box it covers and the address it leads to, an
// address that link_target_allowed accepts.
struct Link {
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;
  std::string target;
};

struct PageContent {
  std::optional<Rgb> background;  // the page's one graphics colour, when it has one
  std::vector<TextRun> runs;      // in the page's content order
  std::vector<Picture> pictures;  // placed images first, then rendered parts of the page
  std::vector<Comment> comments;
  std::vector<Link> links;  // the page's web and mail links, in the page's order
  double width = 0.0;   // the page's size as shown
  double height = 0.0;
  // true: written with fixed positions; false: flowing; absent: the writer
  // decides with needs_fixed_layout (layout.hpp).
  std::optional<bool> fixed;
};

// A box of the displayed page, as stored in the records above.
struct Box {
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;
  friend bool operator==(const Box&, const Box&) = default;
};

// What the box rule needs of a page: its crop box in user space, its
// displayed size and its rotation (0, 90, 180 or 270; other values act as 0).
struct PageFrame {
  float crop_x0 = 0.0F;
  float crop_y0 = 0.0F;
  float crop_x1 = 0.0F;
  float crop_y1 = 0.0F;
  float width = 0.0F;
  float height = 0.0F;
  int rotation = 0;
};

// Turns a rectangle given by two opposite corners in user space into a box
// of the displayed page: the corners as fractions of the crop box from its
// top-left corner, turned by the rotation, scaled to the displayed size and
// flipped to a bottom-left origin. The arithmetic is in 32-bit floats as the
// page list holds them; a crop box side below 0.001 counts as 0.001, and a
// NaN corner falls back on the other corner.
Box displayed_box(const PageFrame& page, float x0, float y0, float x1, float y1);

// Whether a code point has the Unicode White_Space property.
bool is_white_space(char32_t c);
// The text without White_Space characters at either end (UTF-8; an invalid
// byte counts as text).
std::string_view trim_white_space(std::string_view text);
// Whether the text begins, or ends, with a White_Space character.
bool starts_with_white_space(std::string_view text);
bool ends_with_white_space(std::string_view text);
// Whether `next`, drawn `gap` points after text that ends with `before`
// (white space followed it in the source when `space_after`), is a word
// apart from it: one space goes between them, unless either side has white
// space already.
bool word_space(std::string_view before, bool space_after, const TextRun& next, double gap);

// Whether an address may be written as a link into an exported file: an
// http, https or mailto address (the scheme in any case) or a reference
// without a scheme (a relative path or a "#" fragment). Anything with
// another scheme (javascript:, file:, data:...), control characters, white
// space or non-ASCII bytes is refused, as is an empty address.
bool link_target_allowed(std::string_view target);

// The text with the Latin presentation ligatures U+FB00 to U+FB06 spelled
// out as their letters ("ﬁ" becomes "fi"), so the exported words read,
// search and spell-check as words; every other byte is kept.
std::string spell_out_ligatures(std::string_view text);

}  // namespace vexa::exporting::layout
