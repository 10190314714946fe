#include "edit/fonts/rewrite_fonts.hpp"

#include <fmt/format.h>

#include <array>
#include <map>
#include <unordered_map>
#include <utility>

#include "content/content.hpp"
#include "cos/utf8.hpp"
#include "edit/text/bidi_order.hpp"
#include "edit/text/complex_text.hpp"
#include "edit/text/unread_glyphs.hpp"
#include "edit/fonts/fallback_faces.hpp"
#include "edit/fonts/font_families.hpp"
#include "edit/text/logical_order.hpp"
#include "edit/fonts/replacement_fonts.hpp"
#include "edit/fonts/replacement_measure.hpp"
#include "fonts/win_ansi.hpp"

namespace vexa::edit::text::rewrite {
namespace {

// A glyph procedure decodes to at most this many bytes.
constexpr std::uint64_t kMaxGlyphProcedureBytes = 1'073'741'824;

// The advance of a blank when the paragraph's font is missing.
constexpr double kMissingFontSpaceAdvance = 0.33;

// The operators that put paint on the page. Width-only procedures ("d0",
// "d1") and those that draw through "F", "Do" or text show nothing of the
// glyph the font promises.
bool is_drawing_operator(std::string_view op) {
  static constexpr std::array<std::string_view, 16> kDrawing = {"B", "S", "b",  "c",  "f",  "l",  "m",  "s",
                                                                "v", "y", "B*", "BI", "b*", "f*", "re", "sh"};
  for (auto d : kDrawing) {
    if (op == d) return true;
  }
  return false;
}

// A resolved value as a dictionary: a dictionary, or a stream's dictionary.
const cos::Dictionary* dictionary_of(const cos::Object& value) {
  if (const auto* dict = value.as_dictionary()) return dict;
  if (const auto* stream = value.as_stream()) return &stream->dict;
  return nullptr;
}

// Code -> glyph name of a Type 3 font's /Differences. Only a direct array
// is read: an integer sets the code, each name takes the current code (up
// to 255) and moves it on; anything before the first integer, above 255 or
// of another kind is passed over.
std::map<std::uint32_t, std::string> differences_map(const cos::Document& document,
                                                     const cos::Dictionary& font) {
  std::map<std::uint32_t, std::string> names;
  const auto* encoding_value = font.get("Encoding");
  if (!encoding_value) return names;
  const auto encoding = document.resolve(*encoding_value);
  const auto* encoding_dict = dictionary_of(*encoding);
  if (!encoding_dict) return names;
  const auto* differences = encoding_dict->get("Differences");
  const auto* items = differences ? differences->as_array() : nullptr;
  if (!items) return names;
  std::optional<std::int64_t> code;
  for (const auto& item : *items) {
    if (const auto number = item.as_integer()) {
      code = *number;
    } else if (const auto name = item.as_name()) {
      if (!code) continue;
      if (*code >= 0 && *code <= 255) names[static_cast<std::uint32_t>(*code)] = std::string(*name);
      ++*code;
    }
  }
  return names;
}

// Whether the glyph procedure draws something: it decodes, parses and
// holds a drawing operator.
bool procedure_draws(const cos::Document& document, const cos::Object& value) {
  const auto resolved = document.resolve(value);
  const auto* stream = resolved->as_stream();
  if (!stream) return false;
  const auto decoded = document.resolve_stream_params(*stream).decode(kMaxGlyphProcedureBytes);
  if (!decoded) return false;
  const auto parsed = content::parse(*decoded);
  for (const auto& operation : parsed.operations) {
    if (is_drawing_operator(operation.op)) return true;
  }
  return false;
}

// Whether every code of a Type 3 font leads through its /Differences and
// /CharProcs to a procedure that draws. Fonts of other kinds pass.
bool glyphs_drawn(const cos::Document& document, const cos::Dictionary& fonts, std::string_view resource_name,
                  const cos::Bytes& codes) {
  const auto* value = fonts.get(resource_name);
  if (!value) return true;
  const auto resolved = document.resolve(*value);
  const auto* font = dictionary_of(*resolved);
  if (!font || !font->get("Subtype") || !font->get("Subtype")->is_name("Type3")) return true;
  if (codes.empty()) return true;

  const auto names = differences_map(document, *font);
  const auto* procs_value = font->get("CharProcs");
  if (!procs_value) return false;
  const auto procs_resolved = document.resolve(*procs_value);
  const auto* procs = dictionary_of(*procs_resolved);
  if (!procs) return false;

  // A code repeats often in a text; its procedure is decoded once.
  std::unordered_map<std::uint8_t, bool> seen;
  for (const auto code : codes) {
    const auto known = seen.find(code);
    if (known != seen.end()) {
      if (!known->second) return false;
      continue;
    }
    bool draws = false;
    if (const auto name = names.find(code); name != names.end()) {
      if (const auto* procedure = procs->get(name->second)) draws = procedure_draws(document, *procedure);
    }
    seen.emplace(code, draws);
    if (!draws) return false;
  }
  return true;
}

}  // namespace

bool win_ansi_lost_char(std::string_view text, const std::string& bytes) {
  std::size_t k = 0;
  bool lost = false;
  cos::for_each_code_point(text, [&](char32_t c) {
    if (k < bytes.size() && bytes[k] == '?' && c != U'?') lost = true;
    ++k;
  });
  return lost;
}

cos::Bytes word_codes(std::string_view text, const fonts::PdfFont& font) {
  cos::Bytes codes;
  std::size_t start = 0;
  for (;;) {
    const std::size_t blank = text.find(' ', start);
    const auto piece =
        text.substr(start, blank == std::string_view::npos ? std::string_view::npos : blank - start);
    if (const auto bytes = fonts::PdfFont::encode_text(font, piece)) {
      codes.insert(codes.end(), bytes->begin(), bytes->end());
    }
    if (blank == std::string_view::npos) return codes;
    start = blank + 1;
  }
}

SourceFont source_font_state(const cos::Document& document, const cos::Dictionary& fonts,
                             std::string_view resource_name, bool indic, std::string_view text,
                             bool font_choice, bool bold,
                             std::span<const std::pair<std::uint32_t, std::string>> stand_ins) {
  std::optional<cos::Dictionary> font_dict;
  if (const auto* value = fonts.get(resource_name)) font_dict = document.resolve_dictionary(*value);
  if (!font_dict) return SourceFont{std::nullopt, kMissingFontSpaceAdvance, false};

  SourceFont answer;
  answer.font = fonts::pdf::load_font(document, *font_dict);
  leave_out_undrawn_ligatures(document, *font_dict, *answer.font);
  text::read_stand_ins(*answer.font, stand_ins);
  const auto& font = *answer.font;

  // The characters as they are drawn: Indic vowel signs before their
  // consonants, right-to-left runs reversed with brackets mirrored.
  const bool reorder = indic || font.indic;
  const std::string shown = text_regions::visual_order(reorder ? indic_to_visual(text) : std::string(text));

  // Arabic letters join: a font's codes name one form per letter, so
  // Arabic text is shaped rather than shown in the paragraph's font.
  if (!font_choice && !bold && !has_script(text, ScriptClass::Arabic)) {
    answer.reuse = glyphs_drawn(document, fonts, resource_name, word_codes(shown, font)) &&
                   font_shows_text(font, shown) && embedded_program_draws(document, *font_dict, font, shown);
  }
  answer.space_advance = space_advance(document, fonts, font);
  return answer;
}

std::string standard_font_resource(std::string_view base_font) {
  std::string resource = "SVEd";
  for (char c : base_font) {
    if (c != '-') resource += c;
  }
  return resource;
}

std::expected<ReplacementFont, Error> make_replacement_font(const FontRequest& request,
                                                            cos::Dictionary& fonts) {
  if (request.source && request.source->font) {
    return ReplacementFont{request.source_name, std::nullopt,
                           document_font_encoder(*request.source->font, request.source_name)};
  }
  if (request.code_map) {
    if (request.code_map->font_names.empty()) return std::unexpected(japanese_fallback_missing_error());
    return ReplacementFont{request.code_map->font_names.front(),
                           fmt::format("{} Type3", request.code_map->face),
                           font_state_encoder(*request.code_map)};
  }

  const std::string base_font(standard_font_name(request.family, request.bold, request.italic));
  if (win_ansi_lost_char(request.text, fonts::encode_win_ansi(request.text))) {
    return std::unexpected(Error::message(fmt::format("\"{}\" has characters neither {} nor {} can show",
                                                      request.text, request.paragraph_font, base_font)));
  }
  std::string resource = standard_font_resource(base_font);
  fonts.set(resource, cos::Object::dictionary(standard_font_dictionary(base_font)));
  std::optional<std::string> font_name;
  if (!request.font_requested) font_name = base_font;
  return ReplacementFont{resource, std::move(font_name), win_ansi_font_encoder(resource)};
}

}  // namespace vexa::edit::text::rewrite
