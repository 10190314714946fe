#include "annot/redraw_check.hpp"

#include <fmt/format.h>

#include <string_view>

#include "fonts/builtin_faces.hpp"
#include "fonts/program.hpp"
#include "fonts/strings.hpp"
#include "fonts/undrawn.hpp"

namespace vexa::annot {
namespace {

// What the fonts module says of a character after the place it stands in,
// which the refusal replaces with its own ending.
constexpr std::string_view kFontsEnding = "; only Western European characters can be written there for now";

bool has_normal_appearance(const cos::Document& document, const cos::Dictionary& dict) {
  const cos::Object* ap = dict.get("AP");
  if (ap == nullptr) return false;
  auto resolved = document.resolve_dictionary(*ap);
  return resolved && resolved->contains("N");
}

// True when the built-in face draws every character of a FreeText's text.
bool embedded_face_draws(const cos::Dictionary& dict) {
  if (dict.get_name("Subtype") != "FreeText") return false;
  const cos::Object* contents = dict.get("Contents");
  if (contents == nullptr || contents->as_string() == nullptr) return false;
  auto face = fonts::builtin_face("Inter", "Regular");
  if (!face) return false;
  return !fonts::first_missing_char(face->program, cos::decode_text_string(contents->as_string()->bytes));
}

}  // namespace

std::string redraw_refusal(const UndrawableChar& found) {
  std::string what = fonts::format_char_escaped(found.label, found.character);
  if (what.ends_with(kFontsEnding)) what.resize(what.size() - kFontsEnding.size());
  return fmt::format(
      "VEXA can't redraw this comment: {}, which would then show as ? (the comment was left as it is)", what);
}

std::expected<void, Error> check_redraw(const cos::Document& document, const cos::Dictionary& dict) {
  if (!has_normal_appearance(document, dict) || fonts::pdf::undrawn_char(dict)) return {};
  auto found = find_undrawable_char(dict);
  if (!found || embedded_face_draws(dict)) return {};
  return std::unexpected(Error::kept(redraw_refusal(*found)));
}

}  // namespace vexa::annot
