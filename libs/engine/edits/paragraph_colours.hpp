// The colours around and inside a paragraph, measured from a rendering of
// its neighbourhood: the background that covers the old text when the
// paragraph is rewritten, and the colour its text is drawn in. A sample
// that cannot be taken is not an error: the edit keeps its own colours.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "content/matrix.hpp"
#include "cos/document.hpp"
#include "render/document.hpp"

namespace vexa::engine {

// What is sampled of a paragraph: its rectangle in user space and whether
// its area can be covered at all.
struct ParagraphArea {
  content::Rect rect = {0, 0, 0, 0};
  bool coverable = true;
};

// Red, green and blue from 0 to 1.
using Rgb = std::array<double, 3>;

struct ParagraphColours {
  Rgb background = {1, 1, 1};
  Rgb text = {0, 0, 0};
};

// No sample (neither set), a sample, or a failure caught while sampling
// (its message), which callers treat like no sample.
struct ColourSample {
  std::optional<ParagraphColours> colours;
  std::optional<std::string> failure;
};

// The renderer draws the neighbourhood at this scale (216 dots per inch)
// unless it would exceed kMaxSamplePixels.
inline constexpr double kSampleScale = 3;
inline constexpr double kMaxSamplePixels = 4'000'000;
// The neighbourhood reaches this many points past the paragraph.
inline constexpr double kSampleMargin = 4;
// Below this luma difference between background and text the text is
// taken to be black on a light background and white on a dark one.
inline constexpr double kMinSampleContrast = 0.25;

// The scale a neighbourhood of width × height points is drawn at.
double sample_scale(double width, double height);

// The BT.601 luma of a colour.
double luma(const Rgb& colour);

// Samples the paragraph's colours on page `page` (0-based) of the model,
// whose displayed geometry is `info`.
ColourSample sample_paragraph_colours(const cos::Document& model, const render::PageInfo& info,
                                      std::uint64_t page, const ParagraphArea& paragraph);

}  // namespace vexa::engine
