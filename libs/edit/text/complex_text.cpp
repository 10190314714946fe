/*
 * Turns a text into pieces ordered left to right, each plain text or a row of shaped glyphs, and
 * adds up their width. shape_bidi_text has visual_runs order the text through ICU, cuts each run
 * into segments of one script, and measures or shapes the segments one after another. The first
 * segment that fails to shape ends the work with a message from shaping_error. added_text_width
 * takes the same path but answers a failure with the plain measure. No state is kept between
 * calls.
 */
#include "edit/text/complex_text.hpp"

#include <fmt/format.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

#include "edit/text/bidi_order.hpp"
#include "fonts/program.hpp"
#include "fonts/standard14.hpp"
#include "fonts/win_ansi.hpp"

namespace vexa::edit {
namespace {

using fonts::ComplexFace;
using fonts::RowFailure;

bool in(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }

// Directional formatting characters that shaping leaves out.
bool is_direction_control(char32_t c) {
  return in(c, 0x202A, 0x202E) || in(c, 0x2066, 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

// The two bounds spare ICU lookups: above ASCII the first alphabetic character is U+00AA and the
// first number U+00B2. So "%" and U+00AB are neutral, while U+00B2 is not.
bool is_neutral(char32_t c) {
  if (c < 0x80) return !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
  if (c >= 0xAA && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return false;
  if (c >= 0xB2) {
    const auto type = u_charType(static_cast<UChar32>(c));
    if (type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER) return false;
  }
  return true;
}

fonts::Standard14 standard_font(const AddedText& style) {
  // The sum must match the order of fonts::Standard14: four faces a family, bold adding 1 and
  // italic 2. Times bold italic gives 1 * 4 + 2 + 1 = 7.
  const auto family = style.family == FontFamily::Helvetica ? 0 : style.family == FontFamily::Times ? 1 : 2;
  return static_cast<fonts::Standard14>(family * 4 + (style.italic ? 2 : 0) + (style.bold ? 1 : 0));
}

struct Segment {
  ScriptClass script = ScriptClass::Plain;
  std::vector<char32_t> chars;
};

// The UTF-16 form of a text, and for each UTF-16 unit the character it
// belongs to.
struct Utf16Text {
  std::vector<UChar> units;
  std::vector<char32_t> chars;  // per unit: the character starting or continuing there
};

// Both vectors get one entry per unit, so an ICU offset indexes either. U+1F600 gives units D83D
// DE00 and chars 1F600, 0.
Utf16Text to_utf16(const std::vector<char32_t>& chars) {
  Utf16Text text;
  for (char32_t c : chars) {
    if (c > 0x10FFFF || in(c, 0xD800, 0xDFFF)) c = 0xFFFD;
    if (c >= 0x10000) {
      text.units.push_back(U16_LEAD(c));
      text.units.push_back(U16_TRAIL(c));
      text.chars.push_back(c);
      text.chars.push_back(0);  // continuation
    } else {
      text.units.push_back(static_cast<UChar>(c));
      text.chars.push_back(c);
    }
  }
  return text;
}

// Runs stand in visual order, but the characters inside one don't: shape_bidi_text decides per
// segment whether to reverse them or leave the direction to shape_row.
struct BidiRun {
  bool right_to_left = false;
  std::vector<char32_t> chars;  // logical order
};

// The visual runs of the text as one line, in visual order. Without a
// usable bidirectional analysis the text is one run in the paragraph's
// direction.
std::vector<BidiRun> visual_runs(const std::vector<char32_t>& chars, bool right_to_left) {
  const auto text = to_utf16(chars);
  std::vector<BidiRun> runs;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UBiDi, decltype(&ubidi_close)> bidi(ubidi_open(), &ubidi_close);
  if (bidi) {
    ubidi_setPara(bidi.get(), text.units.data(), static_cast<std::int32_t>(text.units.size()),
                  right_to_left ? 1 : 0, nullptr, &status);
  }
  const std::int32_t count = bidi && U_SUCCESS(status) ? ubidi_countRuns(bidi.get(), &status) : -1;
  if (!bidi || U_FAILURE(status) || count < 0) {
    runs.push_back(BidiRun{right_to_left, chars});
    return runs;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t start = 0;
    std::int32_t length = 0;
    const auto direction = ubidi_getVisualRun(bidi.get(), i, &start, &length);
    BidiRun run;
    run.right_to_left = direction == UBIDI_RTL;
    for (std::int32_t u = start; u < start + length; ++u) {
      const char32_t c = text.chars[static_cast<std::size_t>(u)];
      if (c != 0) run.chars.push_back(c);
    }
    runs.push_back(std::move(run));
  }
  return runs;
}

std::string utf8_of(const std::vector<char32_t>& chars) {
  std::string out;
  for (char32_t c : chars) append_utf8(out, c);
  return out;
}

double glyph_width(const fonts::ShapedRow& row, const AddedText& style) {
  double width = 0;
  // An advance is a fraction of the font size, and spacing is added per glyph. At size 12 with
  // spacing 1, two glyphs of advance 0.5 measure 2 * (6 + 1) = 14.
  for (const auto& glyph : row.glyphs) width += glyph.advance * style.size + style.char_spacing;
  return width;
}

}  // namespace

void append_utf8(std::string& out, char32_t c) {
  char buffer[4];
  std::int32_t length = 0;
  UBool error = false;
  // Surrogates and values past U+10FFFF set error and append nothing; four bytes hold the longest
  // UTF-8 form.
  U8_APPEND(buffer, length, 4, static_cast<UChar32>(c), error);
  if (!error) out.append(buffer, static_cast<std::size_t>(length));
}

// Digits and punctuation inside the Arabic ranges count as Arabic, for example U+0661.
// Right-to-left scripts without a class of their own, such as Syriac at U+0710, come out as Plain.
ScriptClass script_class(char32_t c) {
  if (in(c, 0x0600, 0x06FF) || in(c, 0x0750, 0x077F) || in(c, 0x0870, 0x08FF) || in(c, 0xFB50, 0xFDFF) ||
      in(c, 0xFE70, 0xFEFC)) {
    return ScriptClass::Arabic;
  }
  if (in(c, 0x0591, 0x05F4) || in(c, 0xFB1D, 0xFB4F)) return ScriptClass::Hebrew;
  if (in(c, 0x0E00, 0x0E7F)) return ScriptClass::Thai;
  return ScriptClass::Plain;
}

bool has_script(std::string_view text, ScriptClass script) {
  return std::ranges::any_of(fonts::detail::decode_utf8(text),
                             [&](char32_t c) { return script_class(c) == script; });
}

double plain_text_width(const AddedText& style, std::string_view text) {
  const auto& widths = fonts::standard_widths(standard_font(style));
  double sum = 0;
  for (unsigned char byte : fonts::encode_win_ansi(text)) sum += widths[byte];
  // Spacing goes by decoded characters, not UTF-8 bytes. Widths are thousandths of the font size:
  // two of 500 at size 12 with spacing 1 give 12 + 2 = 14.
  const auto characters = static_cast<double>(fonts::detail::decode_utf8(text).size());
  return sum * style.size / 1000.0 + style.char_spacing * characters;
}

Error thai_glyph_error(RowFailure failure, std::string_view text) {
  switch (failure) {
    case RowFailure::FaceMissing:
      return Error::message(
          "Thai text needs a Thai font in this build; rebuild with QUARN_FONTS_DIR pointing to quarn-fonts "
          "with a "
          "Thai face");
    case RowFailure::MissingGlyph:
      return Error::message(fmt::format("the Thai font can't show \"{}\"", text));
    case RowFailure::OverBudget:
      return Error::message("the Thai glyphs are too complex; use a shorter text box");
  }
  return Error::message("");
}

Error shaping_error(ComplexFace face, RowFailure failure, std::string_view text) {
  if (face == ComplexFace::Thai) return thai_glyph_error(failure, text);
  const bool arabic = face == ComplexFace::Arabic;
  switch (failure) {
    case RowFailure::FaceMissing:
      return Error::message(
          arabic
              ? "Arabic text needs VEXA's Arabic font, which this build doesn't include (to build it in, set "
                "QUARN_FONTS_DIR to a quarn-fonts checkout that has an Arab face)"
              : "Hebrew text needs VEXA's Hebrew font, which this build doesn't include (to build it in, set "
                "QUARN_FONTS_DIR to a quarn-fonts checkout that has a Hebr face)");
    case RowFailure::MissingGlyph:
      return Error::message(fmt::format("the {} font can't show \"{}\"", arabic ? "Arabic" : "Hebrew", text));
    case RowFailure::OverBudget:
      return Error::message(
          fmt::format("the {} font's glyphs for \"{}\" are too complex", arabic ? "Arabic" : "Hebrew", text));
  }
  return Error::message("");
}

std::expected<ShapedText, Error> shape_bidi_text(const AddedText& style, std::string_view text,
                                                 bool right_to_left) {
  ShapedText shaped;
  const auto chars = fonts::detail::decode_utf8(text);
  if (chars.empty()) return shaped;
  for (const auto& run : visual_runs(chars, right_to_left)) {
    std::vector<Segment> segments;
    for (char32_t c : run.chars) {
      // Skipped only here, after the bidirectional analysis, so these characters still steer the
      // order of the runs.
      if (is_direction_control(c)) continue;
      auto script = script_class(c);
      // A neutral in a right-to-left run takes the class of a built-in face that has a glyph for
      // it, so that a space need not split a phrase into separate rows. Between two Hebrew words
      // it extends the Hebrew segment; when that face lacks it, or no Hebrew stands right before
      // it, the Arabic face is tried, and failing both it stays Plain.
      if (script == ScriptClass::Plain && run.right_to_left && is_neutral(c)) {
        const bool after_hebrew = !segments.empty() && segments.back().script == ScriptClass::Hebrew;
        if (after_hebrew && fonts::builtin_glyph(ComplexFace::Hebrew, c)) {
          script = ScriptClass::Hebrew;
        } else if (fonts::builtin_glyph(ComplexFace::Arabic, c)) {
          script = ScriptClass::Arabic;
        }
      }
      if (segments.empty() || segments.back().script != script) segments.push_back(Segment{script, {}});
      segments.back().chars.push_back(c);
    }
    // Segments were gathered in reading order, and the first one of a right-to-left run stands
    // rightmost.
    if (run.right_to_left) std::ranges::reverse(segments);
    for (auto& segment : segments) {
      if (segment.script == ScriptClass::Plain) {
        if (run.right_to_left) {
          // A plain piece is stored in display order with no direction flag, so it is turned here:
          // "(!" becomes "!)".
          std::ranges::reverse(segment.chars);
          for (auto& c : segment.chars) c = mirror_char(c);
        }
        PlainPiece piece{utf8_of(segment.chars)};
        shaped.width += plain_text_width(style, piece.text);
        shaped.pieces.emplace_back(std::move(piece));
        continue;
      }
      const auto face = segment.script == ScriptClass::Arabic   ? ComplexFace::Arabic
                        : segment.script == ScriptClass::Hebrew ? ComplexFace::Hebrew
                                                                : ComplexFace::Thai;
      const auto segment_text = utf8_of(segment.chars);
      // Shaped segments stay in logical order and carry the direction as a flag; Thai is shaped
      // left to right even inside a right-to-left run.
      auto row = fonts::shape_row(segment_text, face != ComplexFace::Thai && run.right_to_left, face);
      if (!row) return std::unexpected(shaping_error(face, row.error(), segment_text));
      shaped.width += glyph_width(*row, style);
      shaped.pieces.emplace_back(ShapedGlyphs{face, std::move(*row)});
    }
  }
  return shaped;
}

double added_text_width(const AddedText& style, std::string_view text, bool right_to_left) {
  // An empty text counts as shaped and gives 0.
  if (auto shaped = shape_bidi_text(style, text, right_to_left)) return shaped->width;
  return plain_text_width(style, text);
}

}  // namespace vexa::edit
