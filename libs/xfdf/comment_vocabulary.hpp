// The XFDF vocabulary of comments, shared by the writer and the readers so
// that both sides name the same things: which annotation subtype becomes
// which element, the attribute and child names, the flag names and the
// fixed values, and the program's private namespace that carries its own
// annotation entries (keys beginning "SV") in the attribute `vexa:keys`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vexa::xfdf {

// The namespace of XFDF elements, and the program's own namespace bound to
// the prefix `vexa`. Readers recognise `keys` by this URI, not by prefix.
inline constexpr std::string_view XFDF_NAMESPACE = "http://ns.adobe.com/xfdf/";
inline constexpr std::string_view PRIVATE_NAMESPACE = "urn:vexa-cli:xfdf-keys";
inline constexpr std::string_view PRIVATE_PREFIX = "vexa";
inline constexpr std::string_view PRIVATE_KEYS_LOCAL_NAME = "keys";
inline constexpr std::string_view PRIVATE_KEYS_ATTRIBUTE = "vexa:keys";
// Private entries are the annotation keys with this prefix (and longer
// than one byte).
inline constexpr std::string_view PRIVATE_KEY_PREFIX = "SV";
// Containers in a private value nest at most this deep, counting the value.
inline constexpr std::size_t PLAIN_DEPTH_LIMIT = 4;
// The longest `vexa:keys` value that a reader parses.
inline constexpr std::size_t PRIVATE_KEYS_LIMIT = 65'536;

// Element names of the document structure.
inline constexpr std::string_view ROOT_ELEMENT = "xfdf";
inline constexpr std::string_view ANNOTS_ELEMENT = "annots";

struct SubtypeElement {
  std::string_view subtype;  // the /Subtype name, compared exactly
  std::string_view element;  // the XFDF element name, lower case
};

// Every annotation subtype that travels as XFDF. Popups travel only as the
// `popup` child of their parent; links, widgets and the rest do not travel.
inline constexpr std::array<SubtypeElement, 17> SUBTYPE_ELEMENTS = {{
    {"Text", "text"},
    {"FreeText", "freetext"},
    {"Line", "line"},
    {"Square", "square"},
    {"Circle", "circle"},
    {"Polygon", "polygon"},
    {"PolyLine", "polyline"},
    {"Highlight", "highlight"},
    {"Underline", "underline"},
    {"Squiggly", "squiggly"},
    {"StrikeOut", "strikeout"},
    {"Stamp", "stamp"},
    {"Caret", "caret"},
    {"Ink", "ink"},
    {"FileAttachment", "fileattachment"},
    {"Sound", "sound"},
    {"Redact", "redact"},
}};

// The element of a /Subtype name (exact, case included), or none.
constexpr std::optional<std::string_view> element_for_subtype(std::string_view subtype) {
  for (const SubtypeElement& entry : SUBTYPE_ELEMENTS) {
    if (entry.subtype == subtype) return entry.element;
  }
  return std::nullopt;
}

// The /Subtype of an element's local name already lowered to ASCII lower
// case, or none.
constexpr std::optional<std::string_view> subtype_for_element(std::string_view lowered_name) {
  for (const SubtypeElement& entry : SUBTYPE_ELEMENTS) {
    if (entry.element == lowered_name) return entry.subtype;
  }
  return std::nullopt;
}

struct FlagName {
  std::int64_t bit;
  std::string_view name;
};

// The annotation flags that the `flags` attribute names, in written order,
// joined by "," with no blanks. Other bits do not travel.
inline constexpr std::array<FlagName, 9> FLAG_NAMES = {{
    {1, "invisible"},
    {2, "hidden"},
    {4, "print"},
    {8, "nozoom"},
    {16, "norotate"},
    {32, "noview"},
    {64, "readonly"},
    {128, "locked"},
    {256, "togglenoview"},
}};
// What a reader assumes when `flags` is absent.
inline constexpr std::string_view DEFAULT_FLAGS = "print";

// Attribute names of an annotation element.
namespace attr {
inline constexpr std::string_view PAGE = "page";
inline constexpr std::string_view RECT = "rect";
inline constexpr std::string_view NAME = "name";
inline constexpr std::string_view TITLE = "title";
inline constexpr std::string_view SUBJECT = "subject";
inline constexpr std::string_view DATE = "date";
inline constexpr std::string_view CREATION_DATE = "creationdate";
inline constexpr std::string_view REPLY_TYPE = "replyType";
inline constexpr std::string_view STATE = "state";
inline constexpr std::string_view STATE_MODEL = "statemodel";
inline constexpr std::string_view ICON = "icon";
inline constexpr std::string_view FLAGS = "flags";
inline constexpr std::string_view COLOR = "color";
inline constexpr std::string_view INTERIOR_COLOR = "interior-color";
inline constexpr std::string_view OPACITY = "opacity";
inline constexpr std::string_view WIDTH = "width";
inline constexpr std::string_view COORDS = "coords";
inline constexpr std::string_view START = "start";
inline constexpr std::string_view END = "end";
inline constexpr std::string_view HEAD = "head";
inline constexpr std::string_view TAIL = "tail";
inline constexpr std::string_view CALLOUT = "callout";
inline constexpr std::string_view FRINGE = "fringe";
inline constexpr std::string_view INTENT = "intent";
inline constexpr std::string_view STYLE = "style";
inline constexpr std::string_view INTENSITY = "intensity";
inline constexpr std::string_view IN_REPLY_TO = "inreplyto";
// Of the `popup` child.
inline constexpr std::string_view OPEN = "open";
}  // namespace attr

// Child element names of an annotation element.
namespace child {
inline constexpr std::string_view CONTENTS = "contents";
inline constexpr std::string_view DEFAULT_APPEARANCE = "defaultappearance";
inline constexpr std::string_view INK_LIST = "inklist";
inline constexpr std::string_view GESTURE = "gesture";
inline constexpr std::string_view VERTICES = "vertices";
inline constexpr std::string_view POPUP = "popup";
}  // namespace child

// Text attributes and the dictionary entries they come from, in written
// order. The writer writes all of them from a string or name value; the
// readers read `replyType` and `icon` in forms of their own.
struct TextAttribute {
  std::string_view attribute;
  std::string_view key;
};
inline constexpr std::array<TextAttribute, 8> TEXT_ATTRIBUTES = {{
    {attr::TITLE, "T"},
    {attr::SUBJECT, "Subj"},
    {attr::DATE, "M"},
    {attr::CREATION_DATE, "CreationDate"},
    {attr::REPLY_TYPE, "RT"},
    {attr::STATE, "State"},
    {attr::STATE_MODEL, "StateModel"},
    {attr::ICON, "Name"},
}};

// Fixed values.
inline constexpr std::string_view CLOUDY_STYLE = "cloudy";  // `style`, from /BE /S /C
inline constexpr std::string_view NO_ENDING = "None";       // `head`/`tail` of a non-name
inline constexpr std::string_view OPEN_YES = "yes";         // `open` of an open popup
inline constexpr std::string_view OPEN_NO = "no";
inline constexpr std::string_view CALLOUT_INTENT = "FreeTextCallout";  // /IT of a callout without `intent`
inline constexpr std::string_view GROUP_REPLY = "group";               // `replyType` read as /RT /Group
// Separators: numbers in a list, the two numbers of a point, and points.
inline constexpr char NUMBER_SEPARATOR = ',';
inline constexpr char POINT_SEPARATOR = ';';

}  // namespace vexa::xfdf
