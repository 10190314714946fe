// The text capture device: what the interpreter reports while it runs a
// page (glyph drawings and marked content) becomes captured glyphs and
// replacement spans, with the caller's exclusions applied.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cos/object.hpp"
#include "render/text/capture.hpp"

namespace vexa::render::text::device {

// [a b c d e f]: (x, y) maps to (a*x + c*y + e, b*x + d*y + f).
using Transform = std::array<double, 6>;

enum class DrawMode : std::uint8_t { Fill, Stroke, Invisible, Clip };

// The visible page in view space.
struct PageArea {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
};

// A glyph box wider or higher than this (view units) is dropped.
inline constexpr double kMaxGlyphExtent = 10000;

// Two glyphs of a vertical font of one size lie side by side in a line when
// the second's origin is this many ems (least to most) along the glyph x
// axis from the first's and at most the drift down or up the column.
inline constexpr double kSideBySideLeast = 0.05;
inline constexpr double kSideBySideMost = 1.5;
inline constexpr double kSideBySideDrift = 0.25;
// Such a glyph's cell ends at the next glyph when that begins at most this
// far (glyph units) right of its ink, at its ink otherwise.
inline constexpr double kSideBearingMost = 200;

// Whether VEXA_TEXT_DEBUG is set (read once per process).
bool text_debug();

// A glyph's cell in glyph units (1000 per em): along its advance, from
// `bottom` to `top` across the baseline.
struct GlyphCell {
  double advance = 0;
  double bottom = -200;
  double top = 800;
};

// The box of a glyph's outline in glyph units.
struct GlyphInk {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
};

class TextDevice {
 public:
  TextDevice(TextExclusions exclusions, PageArea page_area);

  // One drawing of one glyph: its Unicode text (none when the font maps it
  // to nothing), the transform (applied last) and the glyph transform (glyph
  // space of 1000 units per em), its cell in glyph units, and the box of
  // its outline when it has one.
  void draw_glyph(std::optional<std::string_view> text, const Transform& transform,
                  const Transform& glyph_transform, const GlyphCell& cell, bool vertical, DrawMode mode,
                  bool type3, const std::optional<GlyphInk>& ink = std::nullopt);
  void begin_marked_content(std::string_view tag, std::optional<std::int32_t> mcid);
  void begin_replacement_text(cos::BytesView bytes);
  void end_marked_content();
  // Ends the open replacement span, if any.
  void finish_span();

  // What was captured (finishing an open span first).
  Capture take();
  // How many glyphs the page drew whose character nothing gives.
  void set_unread_glyphs(std::uint32_t count) { capture_.unread_glyphs = count; }

 private:
  struct OpenSpan {
    std::string text;
    std::uint64_t depth = 0;
    std::vector<CapturedGlyph> glyphs;
  };

  // The last glyph captured from a vertical font: where its glyph origin
  // lies, its glyph transform and cell, and where it was stored.
  struct VerticalGlyph {
    double x = 0;
    double y = 0;
    double em = 0;                // view units per em
    double ax = 1, ay = 0;        // the unit glyph x axis
    double down_x = 0, down_y = 1;  // the unit vertical writing direction
    Transform full{};
    double bottom = 0;
    double top = 0;
    double advance = 0;
    std::optional<double> ink_right;  // glyph units
    bool in_span = false;
    std::size_t index = 0;
  };

  // Glyphs of a vertical font that the content sets side by side (each
  // moved along its glyph's x axis from the one before, as horizontal text
  // is) are captured as horizontal text: their writing direction follows
  // where the text goes, not the font's writing mode.
  bool set_side_by_side(CapturedGlyph& glyph, const VerticalGlyph& record, double width);

  std::optional<VerticalGlyph> last_vertical_;

  bool excluded_ = false;
  std::uint64_t exclusion_depth_ = 0;
  Capture capture_;
  std::optional<OpenSpan> open_span_;
  TextExclusions exclusions_;
  std::uint64_t depth_ = 0;
  PageArea page_area_;
  bool span_had_excluded_ = false;
  bool span_had_clipped_ = false;
};

}  // namespace vexa::render::text::device
