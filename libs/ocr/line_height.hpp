// The height a text line is read at. The detector's boxes of small print
// come out much taller than the text (the probability map of a page read
// at a third of its size rounds every line up to a few map pixels, and the
// growth around it then reaches into the neighbouring lines): read as they
// stand, the recogniser sees the text at two thirds of its input height or
// less, has too few time steps for its letters and drops letters and
// spaces. The text's own band, found from the ink across the box, gives
// the rows the recogniser is given instead.
#pragma once

#include <cstdint>
#include <span>

#include "ocr/text_engine.hpp"

namespace vexa::ocr::text_engine_steps {

// The rectangle a line piece is read from: the same width, direction and
// ends, its height brought to the text it holds: two and a half times the
// height of its main ink band (the rows of lower-case letters, or of
// capitals and digits where a line has no others; with a typewriter face's
// heavy serifs, the rows between them too), centred on that band
// with a little more room above it (for ascenders and capitals) than below
// it (descenders). The rectangle is returned unchanged where its ink tells
// nothing (no band, or a band that fills most of it). gray is the page (1
// byte a pixel, width x height).
RotatedRect fit_text_height(const RotatedRect& piece, std::span<const std::uint8_t> gray, std::uint32_t width,
                            std::uint32_t height);

}  // namespace vexa::ocr::text_engine_steps
