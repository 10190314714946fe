// Glyph ink boxes from a font's embedded program, through FreeType.
#include "fonts/glyph_ink.hpp"

#include <ft2build.h>

#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>
#include FT_FREETYPE_H
#include FT_FONT_FORMATS_H
#include FT_BBOX_H
#include FT_OUTLINE_H

#include "cos/utf8.hpp"
#include "fonts/standard14.hpp"
#include "fonts/win_ansi.hpp"

namespace vexa::fonts {

namespace detail {
// Generated at build time from the URW base 35 font metrics
// (tools/standard14_widths.cmake): llx lly urx ury by the width tables' codes.
using GlyphBoxTable = std::array<std::array<std::int16_t, 4>, 256>;
extern const std::array<GlyphBoxTable, kStandard14Count> kStandard14Boxes;
}  // namespace detail

namespace {

// The size outlines are read at: 26.6 fixed-point coordinates at this many
// pixels per em keep a box to a millionth of an em.
constexpr FT_UInt kInkPixelsPerEm = 1000;
// Descriptor flag of a symbolic font.
constexpr std::int64_t kInkFlagSymbolic = 4;
// Most items of a /Differences array read for glyph names.
constexpr std::size_t kInkMaxDifferences = 4'096;

std::optional<cos::Dictionary> ink_dict(const cos::Document& document, const cos::Object* value) {
  if (value == nullptr) return std::nullopt;
  return document.resolve_dictionary(*value);
}

std::optional<std::string> ink_name(const cos::Document& document, const cos::Object* value) {
  if (value == nullptr) return std::nullopt;
  // The resolved object owns the name the pointer reads.
  const cos::ObjectPtr resolved = document.resolve(*value);
  if (const auto name = resolved->as_name()) return std::string(*name);
  return std::nullopt;
}

std::optional<cos::Bytes> ink_stream(const cos::Document& document, const cos::Object* value) {
  if (value == nullptr) return std::nullopt;
  auto resolved = document.resolve(*value);
  const auto* stream = resolved->as_stream();
  if (stream == nullptr) return std::nullopt;
  auto bytes = document.resolve_stream_params(*stream).decode(kMaxInkProgramBytes);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

bool select_map(FT_Face face, FT_UShort platform, FT_UShort encoding) {
  for (FT_Int i = 0; i < face->num_charmaps; ++i) {
    FT_CharMap map = face->charmaps[i];
    if (map->platform_id == platform && map->encoding_id == encoding) return FT_Set_Charmap(face, map) == 0;
  }
  return false;
}

bool select_encoding(FT_Face face, FT_Encoding encoding) {
  for (FT_Int i = 0; i < face->num_charmaps; ++i) {
    if (face->charmaps[i]->encoding == encoding) return FT_Set_Charmap(face, face->charmaps[i]) == 0;
  }
  return false;
}

}  // namespace

struct GlyphInk::Face {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  cos::Bytes program;
  bool composite = false;
  bool truetype = false;  // outlines in a glyf table
  bool symbolic = false;
  // The font's own /Encoding is absent: codes select glyphs by the
  // program's built-in encoding.
  bool builtin_codes = false;
  // CID -> glyph of a composite TrueType font (two bytes a CID); empty
  // for Identity.
  cos::Bytes cid_to_gid;
  // Glyph names of a simple font's /Differences, by code.
  std::array<std::string, 256> names;
  // A standard font without a program: boxes from its metrics.
  std::optional<Standard14> standard;

  ~Face() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }

  // The glyph the code shows, or 0.
  FT_UInt glyph_of(const PdfFont& font, std::uint32_t code) const {
    if (composite) {
      const std::uint32_t cid = font.cid_of(code);
      if (!truetype) return cid;  // CFF: CID-keyed programs load by CID, others by glyph index = CID
      if (cid_to_gid.empty()) return cid;
      const std::size_t at = std::size_t{cid} * 2;
      if (at + 1 >= cid_to_gid.size()) return 0;
      return (FT_UInt{cid_to_gid[at]} << 8) | cid_to_gid[at + 1];
    }
    if (code > 255) return 0;
    if (!names[code].empty() && FT_HAS_GLYPH_NAMES(face)) {
      std::string name = names[code];
      if (FT_UInt glyph = FT_Get_Name_Index(face, name.data()); glyph != 0) return glyph;
    }
    const char32_t ch = code < font.encoding_text.size() ? cos::first_code_point(font.encoding_text[code]) : 0;
    if (truetype) {
      // A symbolic TrueType program maps codes, possibly at U+F000 and up;
      // a nonsymbolic one maps the characters the encoding gives.
      if (!symbolic && ch != 0 && select_map(face, 3, 1))
        if (FT_UInt glyph = FT_Get_Char_Index(face, ch); glyph != 0) return glyph;
      if (select_map(face, 3, 0)) {
        for (FT_ULong base : {0x0000u, 0xF000u, 0xF100u, 0xF200u})
          if (FT_UInt glyph = FT_Get_Char_Index(face, base + code); glyph != 0) return glyph;
      }
      if (select_map(face, 1, 0))
        if (FT_UInt glyph = FT_Get_Char_Index(face, code); glyph != 0) return glyph;
      if (ch != 0 && select_map(face, 3, 1))
        if (FT_UInt glyph = FT_Get_Char_Index(face, ch); glyph != 0) return glyph;
      return 0;
    }
    // Type 1 and CFF: the character map FreeType builds from the glyph
    // names, then the program's own encoding where the font gives none.
    if (ch != 0 && select_encoding(face, FT_ENCODING_UNICODE))
      if (FT_UInt glyph = FT_Get_Char_Index(face, ch); glyph != 0) return glyph;
    if (builtin_codes || symbolic) {
      for (FT_Encoding encoding : {FT_ENCODING_ADOBE_CUSTOM, FT_ENCODING_ADOBE_STANDARD, FT_ENCODING_ADOBE_EXPERT})
        if (select_encoding(face, encoding))
          if (FT_UInt glyph = FT_Get_Char_Index(face, code); glyph != 0) return glyph;
    }
    return 0;
  }

  bool lacks_named(std::uint32_t code) const {
    if (standard || composite || truetype || face == nullptr || code > 255 || FT_IS_SFNT(face)) return false;
    if (!names[code].empty()) {
      if (!FT_HAS_GLYPH_NAMES(face)) return false;
      std::string name = names[code];
      return FT_Get_Name_Index(face, name.data()) == 0;
    }
    if (!builtin_codes) return false;
    for (FT_Encoding encoding : {FT_ENCODING_ADOBE_CUSTOM, FT_ENCODING_ADOBE_STANDARD})
      if (select_encoding(face, encoding)) return FT_Get_Char_Index(face, code) == 0;
    return false;
  }

  // The metrics' box of a standard font's code: by its WinAnsiEncoding
  // byte for the text faces, by the code for Symbol and ZapfDingbats.
  std::optional<InkBox> standard_box(const PdfFont& font, std::uint32_t code) const {
    if (code > 255) return std::nullopt;
    std::uint32_t slot = code;
    if (*standard != Standard14::Symbol && *standard != Standard14::ZapfDingbats) {
      const char32_t ch = code < font.encoding_text.size() ? cos::first_code_point(font.encoding_text[code]) : 0;
      const auto byte = ch != 0 ? win_ansi_byte(ch) : std::nullopt;
      if (!byte) return std::nullopt;
      slot = *byte;
    }
    const double advance = standard_widths(*standard)[slot] / 1000.0;
    if (!(advance > 0) || !(std::abs(advance - PdfFont::code_width(font, code)) <= kInkAdvanceSlack))
      return std::nullopt;
    const auto& b = detail::kStandard14Boxes[static_cast<std::size_t>(*standard)][slot];
    InkBox box{b[0] / 1000.0, b[1] / 1000.0, b[2] / 1000.0, b[3] / 1000.0};
    if (!(box.x1 > box.x0) || !(box.y1 > box.y0)) return std::nullopt;
    return box;
  }

  std::optional<InkBox> box_of(const PdfFont& font, std::uint32_t code) const {
    if (standard) return standard_box(font, code);
    const FT_UInt glyph = glyph_of(font, code);
    if (glyph == 0) return std::nullopt;
    // Loaded at kInkPixelsPerEm the way a viewer scales it (an unscaled
    // TrueType outline is placed by its bounding box, not by its origin),
    // without hinting.
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return std::nullopt;
    const FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points <= 0) return std::nullopt;
    const double units = 64.0 * kInkPixelsPerEm;
    // The glyph must be the one the font's widths describe.
    const double advance = static_cast<double>(slot->metrics.horiAdvance) / units;
    const double width = PdfFont::code_width(font, code);
    if (!(std::abs(advance - width) <= kInkAdvanceSlack)) return std::nullopt;
    FT_BBox cbox;
    if (FT_Outline_Get_BBox(&slot->outline, &cbox) != 0) return std::nullopt;
    InkBox box{cbox.xMin / units, cbox.yMin / units, cbox.xMax / units, cbox.yMax / units};
    if (!std::isfinite(box.x0) || !std::isfinite(box.y0) || !std::isfinite(box.x1) || !std::isfinite(box.y1) ||
        !(box.x1 > box.x0) || !(box.y1 > box.y0))
      return std::nullopt;
    return box;
  }
};

GlyphInk::GlyphInk(std::unique_ptr<Face> face) : face_(std::move(face)) {}
GlyphInk::~GlyphInk() = default;

std::shared_ptr<const GlyphInk> GlyphInk::load(const cos::Document& document, const cos::Dictionary& font,
                                               const PdfFont& pdf_font) {
  auto face = std::make_unique<Face>();
  const auto subtype = ink_name(document, font.get("Subtype"));
  if (!subtype || *subtype == "Type3" || pdf_font.kind == FontKind::Type3) return nullptr;
  // A simple font that embeds nothing and has standard metrics is drawn
  // with a face of those metrics.
  const auto simple_descriptor = ink_dict(document, font.get("FontDescriptor"));
  const bool embeds = simple_descriptor && (simple_descriptor->get("FontFile") || simple_descriptor->get("FontFile2") ||
                                            simple_descriptor->get("FontFile3"));
  if (pdf_font.kind == FontKind::Simple && !embeds && pdf_font.standard && !pdf_font.substituted) {
    face->standard = pdf_font.standard;
    return std::shared_ptr<const GlyphInk>(new GlyphInk(std::move(face)));
  }
  std::optional<cos::Dictionary> program_font = font;
  if (*subtype == "Type0") {
    face->composite = true;
    auto resolved = font.get("DescendantFonts") ? document.resolve(*font.get("DescendantFonts")) : nullptr;
    const auto* descendants = resolved ? resolved->as_array() : nullptr;
    if (descendants == nullptr || descendants->empty()) return nullptr;
    program_font = ink_dict(document, &descendants->front());
    if (!program_font) return nullptr;
    if (const auto* map = program_font->get("CIDToGIDMap"); map != nullptr && !ink_name(document, map)) {
      auto bytes = ink_stream(document, map);
      if (!bytes) return nullptr;
      face->cid_to_gid = std::move(*bytes);
    }
  }
  const auto descriptor = ink_dict(document, program_font->get("FontDescriptor"));
  if (!descriptor) return nullptr;
  if (const auto* flags = descriptor->get("Flags"))
    if (auto n = document.resolve(*flags)->as_number())
      face->symbolic = (static_cast<std::int64_t>(*n) & kInkFlagSymbolic) != 0;
  std::optional<cos::Bytes> program;
  for (const char* key : {"FontFile", "FontFile2", "FontFile3"}) {
    if (const auto* entry = descriptor->get(key)) {
      program = ink_stream(document, entry);
      face->truetype = std::string_view(key) == "FontFile2";
      break;
    }
  }
  if (!program || program->empty()) return nullptr;
  face->program = std::move(*program);
  if (FT_Init_FreeType(&face->library) != 0) {
    face->library = nullptr;
    return nullptr;
  }
  if (FT_New_Memory_Face(face->library, face->program.data(), static_cast<FT_Long>(face->program.size()), 0,
                         &face->face) != 0) {
    face->face = nullptr;
    return nullptr;
  }
  if (!FT_IS_SCALABLE(face->face)) return nullptr;
  if (FT_Set_Pixel_Sizes(face->face, 0, kInkPixelsPerEm) != 0) return nullptr;
  // An OpenType program in FontFile3 may hold glyf outlines.
  if (!face->truetype && FT_IS_SFNT(face->face))
    face->truetype = std::string_view(FT_Get_Font_Format(face->face)) == "TrueType";

  if (!face->composite) {
    const auto* encoding = font.get("Encoding");
    face->builtin_codes = encoding == nullptr;
    if (auto dict = ink_dict(document, encoding)) {
      face->builtin_codes = dict->get("BaseEncoding") == nullptr;
      auto resolved = dict->get("Differences") ? document.resolve(*dict->get("Differences")) : nullptr;
      if (const auto* differences = resolved ? resolved->as_array() : nullptr) {
        std::int64_t code = -1;
        for (std::size_t i = 0; i < differences->size() && i < kInkMaxDifferences; ++i) {
          const auto item = document.resolve((*differences)[i]);
          if (auto n = item->as_number()) {
            code = static_cast<std::int64_t>(*n);
          } else if (auto name = item->as_name(); name && code >= 0) {
            if (code < 256) face->names[static_cast<std::size_t>(code)] = std::string(*name);
            ++code;
          }
        }
      }
    }
  }
  return std::shared_ptr<const GlyphInk>(new GlyphInk(std::move(face)));
}

bool GlyphInk::lacks_named_glyph(std::uint32_t code) const {
  const std::lock_guard lock(mutex_);
  return face_->lacks_named(code);
}

std::optional<InkBox> GlyphInk::box(const PdfFont& font, std::uint32_t code) const {
  const std::lock_guard lock(mutex_);
  if (auto found = boxes_.find(code); found != boxes_.end()) return found->second;
  auto box = face_->box_of(font, code);
  boxes_.emplace(code, box);
  return box;
}

}  // namespace vexa::fonts
