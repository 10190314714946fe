#include "preflight/pdfa_glyphs.hpp"

#include <fmt/format.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CID_H

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_map>
#include <vector>

#include "fonts/encodings.hpp"
#include "fonts/pdf_font.hpp"
#include "fonts/program.hpp"
#include "preflight/pdfa.hpp"

namespace vexa::preflight::pdfa_detail {
namespace {

// The largest font program opened.
constexpr std::uint64_t kMaxGlyphProgramBytes = 32u << 20;
// The most codes whose answer is kept per font.
constexpr std::size_t kMaxGlyphAnswers = 65'536;
// The symbol character map's code offsets a simple TrueType font's code is
// tried at.
constexpr std::uint32_t kSymbolOffsets[] = {0x0000, 0xF000, 0xF100, 0xF200};

enum class GlyphsKind : std::uint8_t { Type1, TrueType, CidTrueType };

std::optional<cos::Dictionary> glyphs_dict(const cos::Document& document, const cos::Dictionary& dict,
                                           std::string_view key) {
  const cos::Object* entry = dict.get(key);
  if (!entry) return std::nullopt;
  return document.resolve_dictionary(*entry);
}

// Blank characters: white space, controls, and the invisible format
// characters, whose glyphs are rightly empty.
bool glyphs_blank_character(char32_t c) {
  return c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD || c == 0x1680 || (c >= 0x2000 && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x206F) || c == 0x3000 || c == 0xFEFF;
}

}  // namespace

struct FontGlyphs::State {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  cos::Bytes program;
  GlyphsKind kind = GlyphsKind::Type1;
  // Simple fonts: the glyph name the PDF encoding gives each code.
  std::array<std::optional<std::string>, 256> names;
  bool symbolic = false;
  // Composite fonts: the font read for its codes and CIDs, and the
  // CIDToGIDMap (none for Identity).
  fonts::PdfFont font;
  std::optional<cos::Bytes> cid_to_gid;
  // What has been asked: code -> whether its glyph is defined.
  std::unordered_map<std::uint32_t, bool> answers;

  ~State() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

FontGlyphs::FontGlyphs(std::unique_ptr<State> state, std::string name)
    : state_(std::move(state)), name_(std::move(name)) {}

FontGlyphs::~FontGlyphs() = default;

std::unique_ptr<FontGlyphs> FontGlyphs::open(const cos::Document& document, const cos::Dictionary& font) {
  auto state = std::make_unique<State>();
  const std::string subtype(font.get_name("Subtype").value_or(""));
  std::optional<cos::Dictionary> program_owner;
  if (subtype == "Type0") {
    const cos::Object* descendants = font.get("DescendantFonts");
    const cos::ObjectPtr list = descendants ? document.resolve(*descendants) : nullptr;
    const cos::Array* array = list ? list->as_array() : nullptr;
    if (!array || array->empty()) return nullptr;
    program_owner = document.resolve_dictionary((*array)[0]);
    if (!program_owner || program_owner->get_name("Subtype") != std::optional<std::string_view>("CIDFontType2"))
      return nullptr;
    state->kind = GlyphsKind::CidTrueType;
    if (const cos::Object* map = program_owner->get("CIDToGIDMap"); map && !map->is_name("Identity")) {
      const cos::ObjectPtr value = document.resolve(*map);
      const cos::Stream* stream = value->as_stream();
      if (!stream) return nullptr;
      auto bytes = document.resolve_stream_params(*stream).decode(kMaxCheckedStreamBytes);
      if (!bytes) return nullptr;
      state->cid_to_gid = std::move(*bytes);
    }
    state->font = fonts::pdf::load_font(document, font);
  } else if (subtype == "Type1" || subtype == "MMType1" || subtype == "TrueType") {
    program_owner = font;
    state->kind = subtype == "TrueType" ? GlyphsKind::TrueType : GlyphsKind::Type1;
  } else {
    return nullptr;
  }
  const auto descriptor = glyphs_dict(document, *program_owner, "FontDescriptor");
  if (!descriptor) return nullptr;
  const cos::Object* file = nullptr;
  for (const char* key : {"FontFile", "FontFile2", "FontFile3"}) {
    if ((file = descriptor->get(key))) break;
  }
  if (!file) return nullptr;
  const cos::ObjectPtr file_value = document.resolve(*file);
  const cos::Stream* stream = file_value->as_stream();
  if (!stream) return nullptr;
  const auto file_subtype = stream->dict.get_name("Subtype");
  if (file_subtype == std::optional<std::string_view>("CIDFontType0C")) return nullptr;
  auto bytes = document.resolve_stream_params(*stream).decode(kMaxGlyphProgramBytes);
  if (!bytes || bytes->empty() || bytes->size() > static_cast<std::size_t>(std::numeric_limits<FT_Long>::max()))
    return nullptr;
  state->program = std::move(*bytes);
  if (FT_Init_FreeType(&state->library) != 0) {
    state->library = nullptr;
    return nullptr;
  }
  if (FT_New_Memory_Face(state->library, state->program.data(), static_cast<FT_Long>(state->program.size()), 0,
                         &state->face) != 0) {
    state->face = nullptr;
    return nullptr;
  }
  // A CID-keyed CFF program numbers its glyphs by CID through a charset
  // this doesn't read.
  FT_Bool cid_keyed = 0;
  if (FT_Get_CID_Is_Internally_CID_Keyed(state->face, &cid_keyed) == 0 && cid_keyed) return nullptr;
  state->symbolic = (descriptor->get_integer("Flags").value_or(0) & 4) != 0;

  if (state->kind != GlyphsKind::CidTrueType) {
    // The names of the PDF encoding: a named base encoding, then the
    // differences. Codes it names nothing for are left to the program.
    const cos::Object* encoding = font.get("Encoding");
    const cos::ObjectPtr value = encoding ? document.resolve(*encoding) : nullptr;
    std::optional<fonts::BaseEncoding> base;
    const cos::Array* differences = nullptr;
    cos::ObjectPtr differences_value;
    if (value && value->as_name()) {
      base = fonts::encoding_by_name(*value->as_name());
    } else if (value && value->as_dictionary()) {
      if (const auto name = value->as_dictionary()->get_name("BaseEncoding")) base = fonts::encoding_by_name(*name);
      if (const cos::Object* list = value->as_dictionary()->get("Differences")) {
        differences_value = document.resolve(*list);
        differences = differences_value->as_array();
      }
    }
    if (!base && !state->symbolic && state->kind == GlyphsKind::TrueType) base = fonts::BaseEncoding::Standard;
    if (base) {
      for (std::uint32_t code = 0; code < 256; ++code) {
        if (const auto name = fonts::encoding_glyph_name(*base, static_cast<std::uint8_t>(code)))
          state->names[code] = std::string(*name);
      }
    }
    if (differences) {
      std::optional<std::int64_t> code;
      for (const cos::Object& item : *differences) {
        if (const auto number = item.as_integer()) {
          code = *number;
        } else if (const auto name = item.as_name(); name && code) {
          if (*code >= 0 && *code < 256) state->names[static_cast<std::size_t>(*code)] = std::string(*name);
          ++*code;
        }
      }
    }
  }
  return std::unique_ptr<FontGlyphs>(
      new FontGlyphs(std::move(state), std::string(font.get_name("BaseFont").value_or(""))));
}

// The glyph a code selects: 0 when the program has none for it, none when
// it can't be told.
std::optional<std::uint32_t> FontGlyphs::glyph_of(std::uint32_t code) const {
  const State& s = *state_;
  FT_Face face = s.face;
  switch (s.kind) {
    case GlyphsKind::Type1: {
      if (code > 255) return std::nullopt;
      if (const auto& name = s.names[code]) {
        if (*name == ".notdef") return std::nullopt;
        if (FT_HAS_GLYPH_NAMES(face)) {
          if (const FT_UInt glyph = FT_Get_Name_Index(face, name->c_str())) return glyph;
        }
        // Programs may name their glyphs otherwise ("uni0041" for "A"):
        // the character the name stands for is looked up too.
        const auto unicode = fonts::glyph_name_unicode(*name);
        if (unicode && FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0) {
          if (const FT_UInt glyph = FT_Get_Char_Index(face, *unicode)) return glyph;
        }
        if (unicode && FT_HAS_GLYPH_NAMES(face)) {
          const std::string uni = fmt::format("uni{:04X}", static_cast<std::uint32_t>(*unicode));
          if (const FT_UInt glyph = FT_Get_Name_Index(face, uni.c_str())) return glyph;
        }
        return FT_HAS_GLYPH_NAMES(face) || unicode ? std::optional<std::uint32_t>(0) : std::nullopt;
      }
      // The program's own encoding.
      if (FT_Select_Charmap(face, FT_ENCODING_ADOBE_CUSTOM) != 0 &&
          FT_Select_Charmap(face, FT_ENCODING_ADOBE_STANDARD) != 0)
        return std::nullopt;
      return FT_Get_Char_Index(face, code);
    }
    case GlyphsKind::TrueType: {
      if (code > 255) return std::nullopt;
      // The character maps a viewer asks in turn: the symbol map at the
      // offsets viewers try, the Unicode map by the encoding's glyph name,
      // the names of the program, and the Macintosh map by code. The glyph
      // is missing when some map could be asked and none had it.
      bool asked = false;
      if (FT_Select_Charmap(face, FT_ENCODING_MS_SYMBOL) == 0) {
        asked = true;
        for (const std::uint32_t offset : kSymbolOffsets) {
          if (const FT_UInt glyph = FT_Get_Char_Index(face, offset + code)) return glyph;
        }
      }
      if (const auto& name = s.names[code]) {
        if (const auto unicode = fonts::glyph_name_unicode(*name);
            unicode && FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0) {
          asked = true;
          if (const FT_UInt glyph = FT_Get_Char_Index(face, *unicode)) return glyph;
        }
        if (FT_HAS_GLYPH_NAMES(face)) {
          if (const FT_UInt glyph = FT_Get_Name_Index(face, name->c_str())) return glyph;
        }
      }
      if (FT_Select_Charmap(face, FT_ENCODING_APPLE_ROMAN) == 0) {
        asked = true;
        if (const FT_UInt glyph = FT_Get_Char_Index(face, code)) return glyph;
      }
      // A code a non-symbolic font's encoding names nothing for selects
      // no glyph.
      if (!s.symbolic && !s.names[code]) return 0;
      return asked ? std::optional<std::uint32_t>(0) : std::nullopt;
    }
    case GlyphsKind::CidTrueType: {
      const std::uint32_t cid = s.font.cid_of(code);
      std::uint32_t gid = cid;
      if (s.cid_to_gid) {
        const std::size_t at = static_cast<std::size_t>(cid) * 2;
        if (at + 1 >= s.cid_to_gid->size()) return cid == 0 ? std::nullopt : std::optional<std::uint32_t>(0);
        gid = (static_cast<std::uint32_t>((*s.cid_to_gid)[at]) << 8) | (*s.cid_to_gid)[at + 1];
        if (gid == 0) return cid == 0 ? std::nullopt : std::optional<std::uint32_t>(0);
      }
      // Glyph 0 exists in every program: a GID past the last is what is
      // missing here.
      if (gid >= static_cast<std::uint32_t>(face->num_glyphs)) return 0;
      return gid == 0 ? std::nullopt : std::optional<std::uint32_t>(gid);
    }
  }
  return std::nullopt;
}

// The character a code shows, by the font's Unicode map or its encoding's
// glyph name; none when neither tells.
std::optional<char32_t> FontGlyphs::character_of(std::uint32_t code) const {
  const State& s = *state_;
  if (s.kind == GlyphsKind::CidTrueType) {
    const auto text = s.font.code_text(code);
    if (!text || text->empty()) return std::nullopt;
    const auto chars = fonts::detail::decode_utf8(*text);
    return chars.size() == 1 ? std::optional<char32_t>(chars[0]) : std::nullopt;
  }
  if (code > 255 || !s.names[code]) return std::nullopt;
  return fonts::glyph_name_unicode(*s.names[code]);
}

bool FontGlyphs::defines(std::uint32_t code) const {
  if (const auto known = state_->answers.find(code); known != state_->answers.end()) return known->second;
  bool defined = true;
  if (const auto glyph = glyph_of(code)) {
    if (*glyph == 0) {
      defined = false;
    } else if (FT_Load_Glyph(state_->face, *glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) {
      defined = false;
    } else if (state_->face->glyph->format == FT_GLYPH_FORMAT_OUTLINE && state_->face->glyph->outline.n_contours == 0) {
      // An empty outline stands for the glyph only where the character
      // is a blank one; for a visible character the glyph was left out.
      const auto character = character_of(code);
      defined = !character || glyphs_blank_character(*character);
    }
  }
  if (state_->answers.size() < kMaxGlyphAnswers) state_->answers.emplace(code, defined);
  return defined;
}

std::optional<std::uint32_t> FontGlyphs::first_missing(cos::BytesView shown) const {
  if (state_->kind == GlyphsKind::CidTrueType) {
    for (const fonts::CodeUnit& unit : fonts::PdfFont::split_codes(state_->font, shown)) {
      // Bytes that make no code of the font's codespaces (a string
      // ending within a code) select no glyph.
      const auto& spaces = state_->font.codespaces;
      const bool valid = spaces.empty() || std::any_of(spaces.begin(), spaces.end(), [&](const fonts::CodespaceRange& r) {
                           return r.contains(unit.code, unit.length);
                         });
      if (!valid) return unit.code;
      if (!defines(unit.code)) return unit.code;
    }
    return std::nullopt;
  }
  for (const std::uint8_t byte : shown) {
    if (!defines(byte)) return byte;
  }
  return std::nullopt;
}

}  // namespace vexa::preflight::pdfa_detail
