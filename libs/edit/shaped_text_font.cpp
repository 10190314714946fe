/*
 * Draws shaped text by turning the built-in faces' glyph outlines into Type3 fonts and writing the
 * page content that shows them. A first pass over the lines gives each glyph a position in its
 * face, the fonts are then written from those positions, and a second pass derives font name and
 * code from the same positions. The passes share the per-face glyph lists, so both must see the
 * same lines and use the same group size.
 */
#include "edit/shaped_text_font.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "edit/glyph_procedure.hpp"
#include "edit/marks.hpp"
#include "fonts/program.hpp"
#include "fonts/strings.hpp"
#include "fonts/win_ansi.hpp"

namespace vexa::edit {
namespace {

using fonts::ComplexFace;

// Codes run from 1 to this count and are written as two hexadecimal digits, so it must not exceed
// 255.
constexpr std::size_t kGlyphsPerFont = kShapedGlyphsPerFont;
// Glyph space units per em.
constexpr double kUnitsPerEm = 1000;

std::string n(double value) { return format_number(value); }

// The result is used in font resource names as well as in error messages, so it must stay valid
// within a PDF name.
std::string_view face_name(ComplexFace face) {
  switch (face) {
    case ComplexFace::Arabic:
      return "Arabic";
    case ComplexFace::Hebrew:
      return "Hebrew";
    case ComplexFace::Thai:
      return "Thai";
  }
  return "Thai";
}

// The UTF-16BE hexadecimal text string, with its byte-order mark.
std::string utf16_hex(std::string_view text) {
  std::string out = "<FEFF";
  for (char32_t c : fonts::detail::decode_utf8(text)) {
    // Code points past the basic plane become a surrogate pair: for U+1F600, v is F600, which
    // gives D83D and DE00.
    if (c >= 0x10000) {
      const char32_t v = c - 0x10000;
      out += fmt::format("{:04X}{:04X}", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
    } else {
      out += fmt::format("{:04X}", static_cast<std::uint32_t>(c));
    }
  }
  return out + ">";
}

// Thai failures are reported through the Thai shaper's own error; for it, each failure other than
// TooComplex counts as a missing glyph.
Error glyph_error(ComplexFace face, fonts::BuiltinOutlineFailure failure, std::string_view text) {
  if (face == ComplexFace::Thai) {
    return thai_shaping_error(failure == fonts::BuiltinOutlineFailure::TooComplex
                                  ? fonts::RowFailure::OverBudget
                                  : fonts::RowFailure::MissingGlyph,
                              text);
  }
  if (failure == fonts::BuiltinOutlineFailure::TooComplex) {
    return Error::message(
        fmt::format("the {} font's glyphs for \"{}\" are too complex", face_name(face), text));
  }
  return Error::message(fmt::format("the {} font can't show \"{}\"", face_name(face), text));
}

// A ToUnicode CMap of one-byte codes, each entry (code, UTF-8 text), at
// most 100 entries a section.
std::string shaped_to_unicode(const std::vector<std::pair<std::size_t, std::string>>& entries) {
  std::string text =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CMapType 2 def\n"
      "1 begincodespacerange\n<01> <FF>\nendcodespacerange\n";
  // Splits the entries into sections, so 130 entries give one of 100 and one of 30.
  for (std::size_t first = 0; first < entries.size(); first += 100) {
    const std::size_t count = std::min<std::size_t>(100, entries.size() - first);
    text += fmt::format("{} beginbfchar\n", count);
    for (std::size_t k = first; k < first + count; ++k) {
      // Dropping five characters removes "<FEFF" and leaves the closing ">", which is why the
      // format below opens the second bracket but doesn't close it. Code 1 with text "A" gives
      // "<01> <0041>".
      const auto hex = utf16_hex(entries[k].second);
      // Without the byte-order mark: a ToUnicode destination is plain UTF-16BE.
      text += fmt::format("<{:02X}> <{}\n", entries[k].first, hex.substr(5));
    }
    text += "endbfchar\n";
  }
  text += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return text;
}

// The glyph procedure: its advance and box (d1), then its outline filled.
std::string glyph_procedure(const fonts::GlyphOutline& outline) {
  // Outlines are measured in em, so an advance of 0.5 is written as 500. With d1 the glyph takes
  // its colour from the text that shows it, here the fill colour set in the page content.
  std::string proc = fmt::format("{} 0 {} {} {} {} d1\n", n(outline.advance * kUnitsPerEm),
                                 n(outline.bbox.x0 * kUnitsPerEm), n(outline.bbox.y0 * kUnitsPerEm),
                                 n(outline.bbox.x1 * kUnitsPerEm), n(outline.bbox.y1 * kUnitsPerEm));
  // The fill is written only when polygons were appended; otherwise the procedure holds just its
  // metrics.
  if (append_glyph_polygons(proc, outline.contours, 0, 0, n)) proc += "f\n";
  return proc;
}

// Tries numbers from `next` on against both the page's fonts and those added so far. If
// SVArArabic0 is taken it returns SVArArabic1 and leaves `next` at 2, so the following call
// doesn't try the same names again.
std::string free_name(ComplexFace face, const cos::Dictionary& page_fonts, const cos::Dictionary& fonts,
                      std::size_t& next) {
  for (;; ++next) {
    auto name = fmt::format("SVAr{}{}", face_name(face), next);
    if (!page_fonts.contains(name) && !fonts.contains(name)) {
      ++next;
      return name;
    }
  }
}

}  // namespace

// Positions follow first appearance and never change: a known glyph returns its old position, and
// a new one gets the list's length before it is appended.
std::size_t ShapedFaceFonts::position_of(std::uint32_t glyph) {
  const auto [found, added] = index.emplace(glyph, glyphs.size());
  if (added) glyphs.push_back(glyph);
  return found->second;
}

// Writes one Type3 font for each group of kGlyphsPerFont glyphs, in position order. The first
// glyph that has no usable outline ends the work with an error, when fonts of earlier groups may
// already have been added.
std::expected<void, Error> write_shaped_face_fonts(cos::Document& document, ComplexFace face,
                                                   ShapedFaceFonts& faces,
                                                   const std::map<std::uint32_t, std::string>& glyph_texts,
                                                   const cos::Dictionary& page_fonts,
                                                   cos::Dictionary& fonts) {
  // Numbering can restart for each face because the face's name is part of the font name.
  std::size_t next = 0;
  for (std::size_t first = 0; first < faces.glyphs.size(); first += kGlyphsPerFont) {
    const std::size_t count = std::min(kGlyphsPerFont, faces.glyphs.size() - first);
    cos::Dictionary procs;
    // The leading 1 is the code of the first name after it; the names that follow take 2, 3 and so
    // on, matching the k + 1 used for ToUnicode.
    cos::Array differences{cos::Object::integer(1)};
    cos::Array widths;
    std::vector<std::pair<std::size_t, std::string>> texts;
    // The font's box grows from the origin to enclose the box of each glyph in the group.
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const auto glyph = faces.glyphs[first + k];
      auto outline = fonts::builtin_glyph_outline(face, glyph);
      if (!outline) {
        const auto text = glyph_texts.contains(glyph) ? glyph_texts.at(glyph) : std::string();
        return std::unexpected(glyph_error(face, outline.error(), text));
      }
      // A glyph without a text of its own (a further glyph of a cluster)
      // reads back as nothing.
      if (const auto text = glyph_texts.find(glyph); text != glyph_texts.end()) {
        texts.emplace_back(k + 1, text->second);
      }
      const auto proc = glyph_procedure(*outline);
      const auto name = fmt::format("g{}", glyph);
      procs.set(name, cos::Object::reference(document.add_object(
                          cos::Object::stream(cos::Stream::flate({}, cos::as_bytes(proc))))));
      differences.push_back(cos::Object::name(name));
      widths.push_back(cos::Object::real(outline->advance * kUnitsPerEm));
      x0 = std::min(x0, outline->bbox.x0 * kUnitsPerEm);
      y0 = std::min(y0, outline->bbox.y0 * kUnitsPerEm);
      x1 = std::max(x1, outline->bbox.x1 * kUnitsPerEm);
      y1 = std::max(y1, outline->bbox.y1 * kUnitsPerEm);
    }
    cos::Dictionary encoding;
    encoding.set("Type", cos::Object::name("Encoding"));
    encoding.set("Differences", cos::Object::array(std::move(differences)));
    cos::Dictionary font;
    font.set("Type", cos::Object::name("Font"));
    font.set("Subtype", cos::Object::name("Type3"));
    font.set("FontBBox", cos::Object::array({cos::Object::real(x0), cos::Object::real(y0),
                                             cos::Object::real(x1), cos::Object::real(y1)}));
    // Undoes the scaling by kUnitsPerEm, so 500 glyph units become 0.5 of the font size.
    font.set("FontMatrix", cos::Object::array({cos::Object::real(1 / kUnitsPerEm), cos::Object::integer(0),
                                               cos::Object::integer(0), cos::Object::real(1 / kUnitsPerEm),
                                               cos::Object::integer(0), cos::Object::integer(0)}));
    font.set("CharProcs", cos::Object::dictionary(std::move(procs)));
    font.set("Encoding", cos::Object::dictionary(std::move(encoding)));
    font.set("FirstChar", cos::Object::integer(1));
    font.set("LastChar", cos::Object::integer(static_cast<std::int64_t>(count)));
    font.set("Widths", cos::Object::array(std::move(widths)));
    font.set("Resources", cos::Object::dictionary({}));
    if (!texts.empty()) {
      // Text extraction reads each glyph as the cluster it draws.
      const auto cmap = shaped_to_unicode(texts);
      font.set("ToUnicode", cos::Object::reference(document.add_object(
                                cos::Object::stream(cos::Stream::flate({}, cos::as_bytes(cmap))))));
    }
    auto name = free_name(face, page_fonts, fonts, next);
    fonts.set(name, cos::Object::reference(document.add_dictionary(std::move(font))));
    // Names are stored in group order, which lets the content writer find a glyph's font as
    // position / kGlyphsPerFont.
    faces.names.push_back(std::move(name));
  }
  return {};
}

// Fonts are written before any content because the content needs their names; if that fails,
// `content` is left as it was.
std::expected<void, Error> build_shaped_text_font(cos::Document& document, const AddedText& item,
                                                  std::span<const ShapedLine> lines,
                                                  const cos::Dictionary& page_fonts,
                                                  std::string_view standard_font, cos::Dictionary& fonts,
                                                  std::string& content) {
  // Codes first: every glyph of every line gets its place in its face.
  std::map<ComplexFace, ShapedFaceFonts> faces;
  std::map<ComplexFace, std::map<std::uint32_t, std::string>> glyph_texts;
  for (const auto& line : lines) {
    for (const auto& piece : line.shaped.pieces) {
      if (const auto* glyphs = std::get_if<ShapedGlyphs>(&piece)) {
        for (const auto& glyph : glyphs->row.glyphs) {
          faces[glyphs->face].position_of(glyph.glyph);
          // emplace keeps the first text seen for a glyph, even if it recurs with another one.
          glyph_texts[glyphs->face].emplace(glyph.glyph, glyph.text);
        }
      }
    }
  }
  for (auto& [face, face_fonts] : faces) {
    if (auto written =
            write_shaped_face_fonts(document, face, face_fonts, glyph_texts[face], page_fonts, fonts);
        !written) {
      return std::unexpected(written.error());
    }
  }

  // The rectangle's corners may come in either order: x values of 200 and 100 give x0 100 and
  // width 100.
  const double x0 = std::min(item.rect[0], item.rect[2]);
  const double width = std::max(item.rect[0], item.rect[2]) - x0;
  const double top = std::max(item.rect[1], item.rect[3]);
  const double size = item.size;
  // std::clamp would let a NaN through, so it is turned into 0 first.
  const auto clamp01 = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); };
  content += fmt::format("BT {} {} {} rg\n", n(clamp01(item.color[0])), n(clamp01(item.color[1])),
                         n(clamp01(item.color[2])));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& line = lines[i];
    // A skipped line still counts in `i`, so blank lines keep their height.
    if (line.shaped.pieces.empty()) continue;
    std::uint8_t align = item.align;
    if (line.paragraph < item.aligns.size() && item.aligns[line.paragraph] != kInheritAlign) {
      align = item.aligns[line.paragraph];
    }
    double x = x0;
    // In a box 100 wide, a line of width 40 starts 30 from the left when centred and 60 when set
    // right; other values of `align` leave it at the left edge.
    if (align == 1) x = x0 + (width - line.shaped.width) / 2;
    if (align == 2) x = x0 + width - line.shaped.width;
    // Baselines lie 1.2 sizes apart, the first 0.95 below the top: with top 700 and size 10 they
    // are 690.5, 678.5 and so on.
    const double y = top - (1.2 * static_cast<double>(i) + 0.95) * size;
    // Gives readers the line's text as a whole instead of leaving them to join it from separately
    // placed glyphs.
    content += fmt::format("/Span << /ActualText {} >> BDC\n", utf16_hex(line.text));
    for (const auto& piece : line.shaped.pieces) {
      if (const auto* plain = std::get_if<PlainPiece>(&piece)) {
        content += fmt::format("/{} {} Tf {} Tc 1 0 0 1 {} {} Tm {} Tj\n", standard_font, n(size),
                               n(item.char_spacing), n(x), n(y),
                               fonts::pdf_literal_string(fonts::encode_win_ansi(plain->text)));
        x += plain_text_width(item, plain->text);
        continue;
      }
      const auto& glyphs = std::get<ShapedGlyphs>(piece);
      auto& face_fonts = faces[glyphs.face];
      // Starts unset for each piece, since a plain piece in between changes both the font and the
      // character spacing.
      std::size_t current = SIZE_MAX;
      for (const auto& glyph : glyphs.row.glyphs) {
        // The first pass has already listed this glyph, so this is a plain lookup; one added here
        // would have no written font.
        const auto position = face_fonts.position_of(glyph.glyph);
        const auto font = position / kGlyphsPerFont;
        if (font != current) {
          content += fmt::format("/{} {} Tf 0 Tc\n", face_fonts.names[font], n(size));
          current = font;
        }
        // The offsets move only the drawn glyph, not the pen. The code restarts at 01 in each
        // font, so position kGlyphsPerFont is code 01 of the second font.
        content += fmt::format("1 0 0 1 {} {} Tm <{:02X}> Tj\n", n(x + glyph.x_offset * size),
                               n(y + glyph.y_offset * size), position % kGlyphsPerFont + 1);
        // Character spacing is added by hand because Tc is 0 here and each glyph has its own Tm:
        // at size 10, an advance of 0.5 with spacing 1 moves the pen by 6.
        x += glyph.advance * size + item.char_spacing;
      }
    }
    content += "EMC\n";
  }
  content += "ET\n";
  return {};
}

}  // namespace vexa::edit
