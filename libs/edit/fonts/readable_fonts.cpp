/*
 * Gives a composite font whose text comes only from its own program a twin dictionary with a
 * ToUnicode map. The predicate decides whether a font qualifies, and the copy is made at most once
 * per resource name, since a later call finds it under the prefixed name.
 */
#include "edit/fonts/readable_fonts.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "fonts/embed.hpp"

namespace vexa::edit {
namespace {

constexpr std::string_view kCopyPrefix = "SVEdText";

bool two_byte_codes(const fonts::PdfFont& font) {
  // all_of is true for an empty range, so a font without codespaces has to be refused first.
  if (font.codespaces.empty()) return false;
  return std::all_of(font.codespaces.begin(), font.codespaces.end(),
                     [](const fonts::CodespaceRange& range) { return range.bytes == 2; });
}

}  // namespace

bool read_only_from_program(const fonts::PdfFont& font) {
  return font.kind == fonts::FontKind::Composite && font.unicode.empty() && !font.unicode_codes &&
         !font.collection_text && !font.program_text.empty() && font.identity && two_byte_codes(font);
}

std::optional<std::string> readable_font_copy(cos::Document& document, cos::Dictionary& fonts,
                                              std::string_view resource_name, const fonts::PdfFont& font) {
  if (!read_only_from_program(font)) return std::nullopt;
  std::string copy_name = std::string(kCopyPrefix) + std::string(resource_name);
  // Returning here avoids adding a second map and dictionary to the document.
  if (fonts.get(copy_name)) return copy_name;
  const cos::Object* value = fonts.get(resource_name);
  if (!value) return std::nullopt;
  std::optional<cos::Dictionary> dictionary = document.resolve_dictionary(*value);
  if (!dictionary) return std::nullopt;

  std::vector<std::pair<std::uint16_t, std::string>> entries;
  entries.reserve(font.program_text.size());
  for (const auto& [cid, text] : font.program_text) {
    // The map's keys are 16 bits wide; a larger CID is left out, as the cast would turn 0x10041
    // into 0x0041.
    if (cid <= 0xFFFF) entries.emplace_back(static_cast<std::uint16_t>(cid), text);
  }
  // Puts the entries in CID order, whatever order program_text is walked in.
  std::sort(entries.begin(), entries.end());
  const std::string cmap = fonts::tounicode_cmap(entries);
  const cos::ObjectId to_unicode =
      document.add_object(cos::Object::stream(cos::Stream::flate({}, cos::as_bytes(cmap))));
  // Changes the resolved copy alone; the dictionary under the old name keeps reading as before.
  dictionary->set("ToUnicode", cos::Object::reference(to_unicode));
  fonts.set(copy_name, cos::Object::reference(document.add_dictionary(std::move(*dictionary))));
  return copy_name;
}

}  // namespace vexa::edit
