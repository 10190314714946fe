// The glyph names of a Type 3 font's codes: a standard encoding with the
// font's /Differences laid over it.
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cos/utf8.hpp"
#include "fonts/encodings.hpp"
#include "redact/content/type3.hpp"

namespace vexa::redact {
namespace {

// The encodings a Type 3 font may take its glyph names from.
std::optional<fonts::BaseEncoding> base_encoding(std::string_view name) {
  if (name == "StandardEncoding") return fonts::BaseEncoding::Standard;
  if (name == "MacRomanEncoding") return fonts::BaseEncoding::MacRoman;
  if (name == "WinAnsiEncoding") return fonts::BaseEncoding::WinAnsi;
  if (name == "MacExpertEncoding") return fonts::BaseEncoding::MacExpert;
  return std::nullopt;
}

// Lays the /Differences array (resolved) over `table`: a number sets the
// running code, a name takes it and advances it; anything else is skipped.
void apply_differences(const cos::Document& document, const cos::Dictionary& encoding,
                       std::array<std::optional<std::string>, 256>& differences) {
  const cos::Object* value = encoding.get("Differences");
  if (!value) return;
  const auto resolved = document.resolve(*value);
  const cos::Array* items = resolved->as_array();
  if (!items) return;
  std::int64_t code = 0;
  for (const cos::Object& item : *items) {
    const auto element = document.resolve(item);
    if (auto number = element->as_integer()) {
      code = *number;
    } else if (auto name = element->as_name()) {
      if (static_cast<std::uint64_t>(code) <= 255)
        differences[static_cast<std::size_t>(code)] = std::string(*name);
      if (code < std::numeric_limits<std::int64_t>::max()) ++code;
    }
  }
}

}  // namespace

std::expected<GlyphNameTable, cos::Error> glyph_name_table(const cos::Document& document,
                                                           const cos::Dictionary& font) {
  const cos::Object* stored = font.get("Encoding");
  if (!stored) return std::unexpected(refusal(msg::kType3MissingEncoding));
  const auto encoding = document.resolve(*stored);
  std::string base_name = "StandardEncoding";
  std::array<std::optional<std::string>, 256> differences;
  if (auto name = encoding->as_name()) {
    base_name = std::string(*name);
  } else if (const cos::Dictionary* dict = encoding->as_dictionary()) {
    // Only a name stored directly chooses the base; anything else counts
    // as absent.
    if (auto base = dict->get_name("BaseEncoding")) base_name = std::string(*base);
    apply_differences(document, *dict, differences);
  } else {
    return std::unexpected(refusal(msg::kType3InvalidEncoding));
  }
  const std::optional<fonts::BaseEncoding> base = base_encoding(base_name);
  if (!base)
    return std::unexpected(refusal(msg::type3_unsupported_base_encoding(cos::utf8_lossy(base_name))));
  GlyphNameTable table;
  for (std::size_t code = 0; code < table.size(); ++code) {
    if (differences[code]) {
      table[code] = std::move(differences[code]);
    } else if (auto name = fonts::encoding_glyph_name(*base, static_cast<std::uint8_t>(code))) {
      table[code] = std::string(*name);
    }
  }
  return table;
}

}  // namespace vexa::redact
