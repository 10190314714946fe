// Where a font's glyphs put ink: the bounding boxes of their outlines in
// the font's embedded program, found for a page's character codes the way
// a viewer finds the glyph it draws, so that a redaction can tell the
// glyphs it covers from those whose boxes only reach into it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "fonts/pdf_font.hpp"

namespace vexa::fonts {

// Bytes of an embedded program decoded to read its outlines.
inline constexpr std::uint64_t kMaxInkProgramBytes = 33'554'432;
// A glyph whose program advance differs from the font's width by more than
// this (in em) is not taken for the glyph the code shows: its box is not
// trusted.
inline constexpr double kInkAdvanceSlack = 0.05;

// A box per unit font size in text space: x along the advance from the
// glyph's origin, y up from its baseline.
struct InkBox {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
};

// The glyph outlines of one font's embedded program (Type 1, TrueType,
// CFF or OpenType; simple or composite), each code's box read once and
// kept; for a standard font without a program, the glyph boxes of the
// metrics its widths come from (the faces viewers draw it with). Safe to
// share between threads.
class GlyphInk {
 public:
  // None when the font has neither a program that can be read nor
  // standard metrics (a substituted font, a Type 3 font, a damaged
  // program). `pdf_font` is the dictionary read by pdf::load_font.
  static std::shared_ptr<const GlyphInk> load(const cos::Document& document, const cos::Dictionary& font,
                                              const PdfFont& pdf_font);
  ~GlyphInk();
  GlyphInk(const GlyphInk&) = delete;
  GlyphInk& operator=(const GlyphInk&) = delete;

  // The ink box of the glyph the code shows; none when the glyph has no
  // outline (a space), can't be found, or its advance says it is not the
  // glyph the font's widths describe.
  // `font` is the same font dictionary read by pdf::load_font.
  std::optional<InkBox> box(const PdfFont& font, std::uint32_t code) const;

  // Whether a simple font's Type 1 or CFF program lacks the glyph the code
  // names: the name its /Differences give the code, or where it gives none
  // and the font uses the program's own encoding, the glyph that encoding
  // names. False for other programs and where it can't be told.
  bool lacks_named_glyph(std::uint32_t code) const;

  struct Face;

 private:
  explicit GlyphInk(std::unique_ptr<Face> face);
  std::unique_ptr<Face> face_;
  mutable std::mutex mutex_;
  mutable std::unordered_map<std::uint32_t, std::optional<InkBox>> boxes_;
};

}  // namespace vexa::fonts
