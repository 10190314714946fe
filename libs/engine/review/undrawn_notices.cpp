#include "engine/review/undrawn_notices.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "engine/xfa/xfa_forms.hpp"
#include "fonts/strings.hpp"
#include "forms/appearance/missing.hpp"

namespace vexa::engine::forms {

std::string escaped_character(char32_t c) {
  std::string shown = fonts::escape_char(c);
  // The font module writes combining marks and separators as escapes; a
  // grapheme extender of another category or white space such as U+0085
  // would still join or hide the quotes around it.
  const bool as_itself = c > 0x7F && c <= 0x10FFFF && shown.front() != '\\';
  if (as_itself) {
    const auto cp = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(cp, UCHAR_GRAPHEME_EXTEND) || u_hasBinaryProperty(cp, UCHAR_WHITE_SPACE))
      shown = fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
  }
  return shown;
}

namespace {

std::vector<std::string> notices_of(const std::vector<vexa::forms::UndrawnField>& fields) {
  std::vector<std::string> notices;
  for (const vexa::forms::UndrawnField& field : fields) {
    notices.push_back(fmt::format(msg::kUndrawnCharacter, field.name, escaped_character(field.character),
                                  static_cast<std::uint32_t>(field.character)));
  }
  return notices;
}

}  // namespace

std::vector<std::string> undrawn_notices(const cos::Document& model) {
  return notices_of(vexa::forms::undrawn_report(model));
}

std::vector<std::string> undrawn_notices(const cos::Document& model, const vexa::forms::Form& form) {
  return notices_of(vexa::forms::undrawn_report(model, form));
}

}  // namespace vexa::engine::forms
