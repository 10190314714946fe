/*
 * Turns chosen annotations of a PDF into one XFDF string. The /Annots arrays of all pages are
 * flattened into slots, the selection grows by replies until a round adds nothing, names are
 * settled, and then each chosen slot whose subtype has an XFDF element is written in slot order. A
 * page and index pair says which slot is chosen, while object ids link a reply to its parent.
 * Names must be complete before the first element is written, because a reply may stand before its
 * parent. Entries that are absent or of the wrong kind are left out and do not fail the export.
 */
#include "automation/comment_xfdf.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "annot/arrays.hpp"
#include "annot/pages.hpp"
#include "cos/utf8.hpp"
#include "cos/writer.hpp"
#include "pages/page_tree.hpp"

namespace vexa::automation::xfdf {

namespace {

using annot::dictionary_of;
using annot::number_list;
using Pair = std::pair<std::uint64_t, std::uint64_t>;
using PairSet = std::unordered_set<Pair, comments::CommentKeyHash>;

// Private entries nest at most this deep, counting the value itself.
constexpr std::size_t kMaxPlainDepth = 4;

// One element of a page's /Annots.
struct Slot {
  // 0-based position in the page list; pages without /Annots count too.
  std::uint64_t page = 0;
  // 0-based position in the /Annots array, in the same numbering as the index of a CommentRef.
  std::uint64_t index = 0;
  // Set only when the array element is an indirect reference. Replies and generated names are
  // keyed by it, so an annotation written directly in the array can be neither found as a parent
  // nor given a name.
  std::optional<cos::ObjectId> reference;
  // The /IRT entry as stored, empty when it is not a reference.
  std::optional<cos::ObjectId> in_reply_to;
  // May be null or something other than a dictionary, so users go through dictionary_of() and test
  // the result.
  cos::ObjectPtr value;  // resolved
};

// Makes a slot for each array element, even one that is not a dictionary, so that `index` stays
// the true array position: in [ref, null, ref] the second annotation keeps index 2. Leaving odd
// elements out here would shift the later ones away from the caller's indices.
std::vector<Slot> collect_slots(const cos::Document& document) {
  std::vector<Slot> slots;
  const std::vector<pages::PageEntry> pages = pages::list(document);
  for (std::uint64_t page = 0; page < pages.size(); ++page) {
    const cos::Object* annots_entry = pages[page].dictionary.get("Annots");
    if (!annots_entry) continue;
    const cos::ObjectPtr annots = document.resolve(*annots_entry);
    const cos::Array* array = annots ? annots->as_array() : nullptr;
    if (!array) continue;
    for (std::uint64_t index = 0; index < array->size(); ++index) {
      const cos::Object& element = (*array)[index];
      Slot slot{page, index, element.as_reference(), std::nullopt, document.resolve(element)};
      if (const cos::Dictionary* dict = dictionary_of(slot.value.get())) {
        if (const cos::Object* irt = dict->get("IRT")) slot.in_reply_to = irt->as_reference();
      }
      slots.push_back(std::move(slot));
    }
  }
  return slots;
}

// Numbers joined by commas, {1, 2.5} as "1,2.5"; an empty list gives an empty text.
std::string joined(const std::vector<double>& numbers) {
  std::string text;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i) text += ',';
    text += format_number(numbers[i]);
  }
  return text;
}

// Pairs "x,y" joined by ";"; an odd last number is dropped.
std::string point_list(const std::vector<double>& numbers) {
  std::string text;
  // Testing i + 1 against the size, without subtracting from it, keeps an empty list from wrapping
  // around. {1, 2, 3, 4, 5} gives "1,2;3,4".
  for (std::size_t i = 0; i + 1 < numbers.size(); i += 2) {
    if (i) text += ';';
    text += format_number(numbers[i]) + ',' + format_number(numbers[i + 1]);
  }
  return text;
}

// A name's bytes as text for XFDF: unchanged when they are UTF-8 (but "#"
// as "#23"); otherwise every byte outside "!" to "~", and "#", as "#XX".
std::string encode_name(std::string_view bytes) {
  // The name is judged as a whole, so a single bad byte changes how all its bytes are written: "A
  // B" is kept as it is, but the bytes 41 E9 20 42 become "A#E9#20B". Escaping "#" in both cases
  // keeps a literal "#" apart from the start of an escape.
  const bool utf8 = cos::is_valid_utf8(bytes);
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '#' || (!utf8 && (byte < '!' || byte > '~')))
      text += fmt::format("#{:02X}", byte);
    else
      text += c;
  }
  return text;
}

// A text entry: a string decoded as a PDF text string, or a name; other
// kinds count as absent.
std::optional<std::string> text_of(const cos::Document& document, const cos::Dictionary& dict,
                                   std::string_view key) {
  // An empty string still counts as present; only a missing key, a value that does not resolve or
  // another kind gives nullopt.
  const cos::Object* value = dict.get(key);
  if (!value) return std::nullopt;
  const cos::ObjectPtr resolved = document.resolve(*value);
  if (!resolved) return std::nullopt;
  if (const cos::StringValue* string = resolved->as_string()) return cos::decode_text_string(string->bytes);
  if (const std::optional<std::string_view> name = resolved->as_name()) return encode_name(*name);
  return std::nullopt;
}

// "#RRGGBB" of a colour of 1 (grey), 3 (RGB) or 4 (CMYK) numbers.
std::optional<std::string> colour_of(const std::vector<double>& numbers) {
  // Any other count of numbers, including the empty array, gives nullopt, and the caller then
  // writes no colour attribute.
  std::array<double, 3> rgb{};
  if (numbers.size() == 1) {
    rgb = {numbers[0], numbers[0], numbers[0]};
  } else if (numbers.size() == 3) {
    rgb = {numbers[0], numbers[1], numbers[2]};
  } else if (numbers.size() == 4) {
    // Each of the first three numbers is inverted and scaled by what black leaves over: {0, 1, 1,
    // 0} gives "#FF0000", and {0, 0, 0, 0.5} gives 0.5 three times, which is 127.5 rounded to 128,
    // so "#808080".
    const double k = numbers[3];
    for (int i = 0; i < 3; ++i) rgb[i] = (1 - numbers[i]) * (1 - k);
  } else {
    return std::nullopt;
  }
  std::string text = "#";
  for (const double component : rgb) {
    // NaN is caught first because clamping does not remove it and lround has no defined result for
    // it. The limits keep each component at two hex digits.
    const double limited = std::isnan(component) ? 0.0 : std::clamp(component, 0.0, 1.0);
    text += fmt::format("{:02X}", static_cast<unsigned>(std::lround(limited * 255.0)));
  }
  return text;
}

// The table's order is the order of the names in the flags attribute; bits that are not listed are
// not written.
constexpr std::pair<std::int64_t, std::string_view> kFlagNames[] = {
    {1, "invisible"}, {2, "hidden"},    {4, "print"},    {8, "nozoom"},         {16, "norotate"},
    {32, "noview"},   {64, "readonly"}, {128, "locked"}, {256, "togglenoview"},
};

// A missing or non-integer /F counts as 0 and gives an empty text. A value of 68 is 4 + 64 and
// gives "print,readonly".
std::string flags_of(const cos::Document& document, const cos::Dictionary& dict) {
  std::int64_t flags = 0;
  if (const cos::Object* value = dict.get("F")) {
    const cos::ObjectPtr resolved = document.resolve(*value);
    if (resolved) flags = resolved->as_integral().value_or(0);
  }
  std::string text;
  for (const auto& [bit, name] : kFlagNames) {
    if (!(flags & bit)) continue;
    if (!text.empty()) text += ',';
    text += name;
  }
  return text;
}

// Tells whether a value can be carried as text on its own. References are refused because an
// object number means something only within its own file, and streams because they cannot stand
// inside a dictionary. Depth starts at 0 for the entry's value and only containers are limited:
// [[[[1]]]] passes, since its innermost array is at depth 3, while a fifth pair of brackets fails.
bool is_plain_value(const cos::Object& value, std::size_t depth) {
  switch (value.kind()) {
    case cos::Kind::Stream:
    case cos::Kind::Reference:
      return false;
    case cos::Kind::Array:
      if (depth >= kMaxPlainDepth) return false;
      return std::all_of(value.as_array()->begin(), value.as_array()->end(),
                         [&](const cos::Object& item) { return is_plain_value(item, depth + 1); });
    case cos::Kind::Dictionary: {
      if (depth >= kMaxPlainDepth) return false;
      const auto& entries = value.as_dictionary()->entries();
      return std::all_of(entries.begin(), entries.end(), [&](const cos::Dictionary::Entry& entry) {
        return is_plain_value(entry.value, depth + 1);
      });
    }
    default:
      return true;
  }
}

// The value in PDF syntax, as the document writer would put it into a file.
std::string written(const cos::Object& value) {
  cos::Bytes bytes;
  cos::writer::write_object(value, bytes);
  return std::string(bytes.begin(), bytes.end());
}

// The program's private entries of an annotation as one PDF dictionary, or
// none when it has no entry to carry.
std::optional<std::string> private_keys(const cos::Dictionary& dict) {
  // Entries are judged one by one, so a refused entry drops only itself and the others are still
  // carried.
  cos::Dictionary kept;
  for (const cos::Dictionary::Entry& entry : dict.entries()) {
    if (!entry.key.starts_with("SV")) continue;
    if (!is_plain_value(entry.value, 0)) continue;
    // The text ends up in an XML attribute, where escape_xml() would turn bytes that are not UTF-8
    // into U+FFFD and so change the value.
    if (!cos::is_valid_utf8(written(entry.value))) continue;
    kept.set(entry.key, entry.value);
  }
  if (kept.empty()) return std::nullopt;
  return written(cos::Object::dictionary(std::move(kept)));
}

std::string_view element_name(std::string_view subtype) {
  static constexpr std::pair<std::string_view, std::string_view> kElements[] = {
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
  };
  // The match is exact and case-sensitive. An empty result, as for "Link" or "Popup", tells the
  // caller to skip the annotation; popups are written inside the element of their parent instead.
  for (const auto& [pdf, xml] : kElements) {
    if (pdf == subtype) return xml;
  }
  return {};
}

using NameMap = std::unordered_map<cos::ObjectId, std::string, cos::ObjectIdHash>;

// Names every chosen comment can be found by: its /NM, or a generated
// "vexa-{page}-{index}" that clashes with no /NM and no other generated name.
NameMap name_pass(const cos::Document& document, const std::vector<Slot>& slots, const PairSet& chosen) {
  // Works in two passes. The first gathers the /NM of all slots, chosen or not, so that a
  // generated name cannot clash with one that comes later; the second generates names for the
  // chosen slots that lack one. Stored names of comments outside the selection are kept as well,
  // so a chosen reply can still name a parent that is not exported.
  NameMap names;
  std::unordered_set<std::string> used;
  std::vector<const Slot*> unnamed;
  for (const Slot& slot : slots) {
    const cos::Dictionary* dict = dictionary_of(slot.value.get());
    std::optional<std::string> name = dict ? text_of(document, *dict, "NM") : std::nullopt;
    if (name) {
      // The name is copied into `used` before the next line moves it away.
      used.insert(*name);
      if (slot.reference) names[*slot.reference] = std::move(*name);
    } else if (slot.reference && chosen.contains({slot.page, slot.index})) {
      unnamed.push_back(&slot);
    }
  }
  // The slot at page 0, index 2 gets "vexa-0-2", or "vexa-0-2x" if that is taken. `used` is
  // finite, so adding letters always ends at a free name.
  for (const Slot* slot : unnamed) {
    std::string candidate = fmt::format("vexa-{}-{}", slot->page, slot->index);
    while (used.contains(candidate)) candidate += 'x';
    used.insert(candidate);
    names[*slot->reference] = std::move(candidate);
  }
  return names;
}

// Writes the value as given, so document text must have gone through escape_xml() before it gets
// here.
void attribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  out += value;
  out += '"';
}

// The name text of a name value as stored, "None" for anything else.
std::string ending_text(const cos::Object& value) {
  // Unlike in text_of(), the bytes of the name are not "#"-encoded.
  const std::optional<std::string_view> name = value.as_name();
  return name ? std::string(*name) : std::string("None");
}

// Gathers the attributes in a text of their own, then writes the opening tag, the children and the
// closing tag. `names` must be the finished result of name_pass(), and `element` must not be
// empty.
void write_element(std::string& out, const cos::Document& document, const Slot& slot,
                   const cos::Dictionary& dict, std::string_view element, const NameMap& names) {
  std::string attrs;
  attribute(attrs, "page", fmt::format("{}", slot.page));
  // The corners may be stored in any order; they are written as lowest x, lowest y, highest x,
  // highest y, so [100 50 20 80] becomes "20,50,100,80".
  if (const std::vector<double> rect = number_list(document, dict.get("Rect")); rect.size() == 4) {
    attribute(
        attrs, "rect",
        fmt::format("{},{},{},{}", format_number(std::fmin(rect[0], rect[2])),
                    format_number(std::fmin(rect[1], rect[3])), format_number(std::fmax(rect[0], rect[2])),
                    format_number(std::fmax(rect[1], rect[3]))));
  }
  // The annotation's own /NM wins. A generated name is reachable only through the reference, so a
  // direct annotation without /NM gets no name attribute.
  std::optional<std::string> name = text_of(document, dict, "NM");
  if (!name && slot.reference) {
    if (const auto found = names.find(*slot.reference); found != names.end()) name = found->second;
  }
  if (name) attribute(attrs, "name", escape_xml(*name));
  static constexpr std::pair<std::string_view, std::string_view> kTexts[] = {
      {"title", "T"},
      {"subject", "Subj"},
      {"date", "M"},
      {"creationdate", "CreationDate"},
      {"replyType", "RT"},
      {"state", "State"},
      {"statemodel", "StateModel"},
      {"icon", "Name"},
  };
  // text_of() takes both strings and names, which lets string entries such as /T and name entries
  // such as /Icon-style /Name share one loop.
  for (const auto& [attr, key] : kTexts) {
    if (const std::optional<std::string> text = text_of(document, dict, key))
      attribute(attrs, attr, escape_xml(*text));
  }
  // Written even when no flag is set, then as an empty value.
  attribute(attrs, "flags", flags_of(document, dict));
  if (const auto colour = colour_of(number_list(document, dict.get("C")))) attribute(attrs, "color", *colour);
  if (const auto colour = colour_of(number_list(document, dict.get("IC"))))
    attribute(attrs, "interior-color", *colour);
  if (const cos::Object* ca = dict.get("CA")) {
    const cos::ObjectPtr value = document.resolve(*ca);
    if (value && value->is_number()) attribute(attrs, "opacity", format_number(*value->as_number()));
  }
  if (const cos::Object* bs = dict.get("BS")) {
    const cos::ObjectPtr value = document.resolve(*bs);
    const cos::Dictionary* border = dictionary_of(value.get());
    const cos::Object* width = border ? border->get("W") : nullptr;
    if (width && width->is_number()) attribute(attrs, "width", format_number(*width->as_number()));
  }
  if (const std::vector<double> quads = number_list(document, dict.get("QuadPoints")); !quads.empty())
    attribute(attrs, "coords", joined(quads));
  // Both end points are written or neither is, as four numbers are needed.
  if (const std::vector<double> line = number_list(document, dict.get("L")); line.size() == 4) {
    attribute(attrs, "start", format_number(line[0]) + ',' + format_number(line[1]));
    attribute(attrs, "end", format_number(line[2]) + ',' + format_number(line[3]));
  }
  // Resolved once for two uses: an array of two gives head and tail here, and a single name gives
  // the head of a callout further down.
  const cos::ObjectPtr endings = dict.get("LE") ? document.resolve(*dict.get("LE")) : nullptr;
  if (const cos::Array* pair = endings ? endings->as_array() : nullptr; pair && pair->size() == 2) {
    attribute(attrs, "head", escape_xml(ending_text((*pair)[0])));
    attribute(attrs, "tail", escape_xml(ending_text((*pair)[1])));
  }
  // Two or three points make a callout line. The fringe from /RD and a single-name /LE are
  // exported only together with such a line.
  if (const std::vector<double> callout = number_list(document, dict.get("CL"));
      callout.size() == 4 || callout.size() == 6) {
    attribute(attrs, "callout", joined(callout));
    if (const std::vector<double> fringe = number_list(document, dict.get("RD")); fringe.size() == 4)
      attribute(attrs, "fringe", joined(fringe));
    // /LE cannot be an array and a name at once, so `head` is never written twice; a repeated
    // attribute would make the XML ill-formed.
    if (const auto head = endings ? endings->as_name() : std::nullopt)
      attribute(attrs, "head", escape_xml(*head));
  }
  if (const cos::Object* it = dict.get("IT")) {
    const cos::ObjectPtr value = document.resolve(*it);
    if (const auto intent = value ? value->as_name() : std::nullopt)
      attribute(attrs, "intent", escape_xml(*intent));
  }
  if (const cos::Object* be = dict.get("BE")) {
    const cos::ObjectPtr value = document.resolve(*be);
    const cos::Dictionary* effect = dictionary_of(value.get());
    const cos::Object* style = effect ? effect->get("S") : nullptr;
    // The intensity is written only beside the cloudy style; other border effects leave no trace.
    if (style && style->is_name("C")) {
      attribute(attrs, "style", "cloudy");
      const cos::Object* intensity = effect->get("I");
      if (intensity && intensity->is_number())
        attribute(attrs, "intensity", format_number(*intensity->as_number()));
    }
  }
  if (const cos::Object* irt = dict.get("IRT")) {
    // The parent's text comes from the same map that supplies generated names, so it matches the
    // name attribute on the parent's element. A parent without a name there leaves the reply
    // without this attribute.
    if (const auto parent = irt->as_reference()) {
      if (const auto found = names.find(*parent); found != names.end())
        attribute(attrs, "inreplyto", escape_xml(found->second));
    }
  }
  // Escaping is essential here, since a PDF dictionary starts with "<<", which must become
  // "&lt;&lt;" inside an attribute.
  if (const std::optional<std::string> keys = private_keys(dict))
    attribute(attrs, "vexa:keys", escape_xml(*keys));

  out += '<';
  out += element;
  out += attrs;
  out += '>';
  if (const auto contents = text_of(document, dict, "Contents"))
    out += "<contents>" + escape_xml(*contents) + "</contents>";
  if (const auto da = text_of(document, dict, "DA"))
    out += "<defaultappearance>" + escape_xml(*da) + "</defaultappearance>";
  if (const cos::Object* ink = dict.get("InkList")) {
    const cos::ObjectPtr value = document.resolve(*ink);
    if (const cos::Array* paths = value ? value->as_array() : nullptr; paths && !paths->empty()) {
      out += "<inklist>";
      // One gesture per path, even for a path without points, so the number of strokes is kept.
      // The path [1 2 3 4] gives "1,2;3,4".
      for (const cos::Object& path : *paths)
        out += "<gesture>" + point_list(number_list(document, &path)) + "</gesture>";
      out += "</inklist>";
    }
  }
  // Two numbers are the least that make a point.
  if (const std::vector<double> vertices = number_list(document, dict.get("Vertices")); vertices.size() >= 2)
    out += "<vertices>" + point_list(vertices) + "</vertices>";
  if (const cos::Object* popup_entry = dict.get("Popup")) {
    const cos::ObjectPtr value = document.resolve(*popup_entry);
    if (const cos::Dictionary* popup = dictionary_of(value.get())) {
      // A popup without a four-number /Rect is left out, and a missing or non-boolean /Open counts
      // as closed.
      if (const std::vector<double> rect = number_list(document, popup->get("Rect")); rect.size() == 4) {
        const cos::Object* open = popup->get("Open");
        const bool is_open = open && open->as_bool().value_or(false);
        out += fmt::format("<popup page=\"{}\" rect=\"{}\" open=\"{}\"/>", slot.page, joined(rect),
                           is_open ? "yes" : "no");
      }
    }
  }
  out += "</";
  out += element;
  out += ">\n";
}

}  // namespace

std::string escape_xml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    bool valid = true;
    const std::size_t length = cos::decode_utf8(text, i, cp, valid);
    switch (cp) {
      case '\t':
        // Written as character references because an XML parser turns a literal tab or line break
        // in an attribute value into a space.
        out += "&#9;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        if (const std::string_view entity = cos::xml_entity(cp); !entity.empty()) {
          out += entity;
          break;
        }
        // XML 1.0 does not allow these characters even as references, so dropping them is what
        // keeps the document parsable. Tab, line feed and carriage return were dealt with above.
        if (cp < 0x20 || cp == 0xFFFE || cp == 0xFFFF) break;
        if (valid)
          out.append(text.substr(i, length));
        else
          cos::append_utf8(out, 0xFFFD);
    }
    // Steps over the whole decoded sequence, also when it was dropped or replaced.
    i += length;
  }
  return out;
}

std::string format_number(double value) {
  // Infinity and NaN have no form as a plain decimal number.
  if (!std::isfinite(value)) return "0";
  // Fixed notation never gives an exponent and always gives a point, so stripping zeros stops at
  // the point and leaves the integer part alone: 12.5 goes from "12.5000" to "12.5", and 100 from
  // "100.0000" over "100." to "100".
  std::string text = fmt::format("{:.4f}", value);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  // A tiny negative value such as -0.00001 is formatted as "-0.0000" and reaches this line as
  // "-0".
  if (text == "-0") text = "0";
  return text;
}

std::string export_xfdf_comments(const cos::Document& document,
                                 std::span<const comments::CommentRef> selection,
                                 std::string_view file_name) {
  const std::vector<Slot> slots = collect_slots(document);
  PairSet chosen;
  {
    // Only pairs that match a slot pass into `chosen`, and repeated pairs collapse, so its size
    // can be used below to see whether a round added anything.
    PairSet wanted;
    for (const comments::CommentRef& ref : selection) wanted.insert({ref.page, ref.index});
    for (const Slot& slot : slots) {
      if (wanted.contains({slot.page, slot.index})) chosen.insert({slot.page, slot.index});
    }
  }
  // Replies, replies to replies and so on: each round adds the replies to
  // what is chosen so far, until a round adds nothing.
  for (std::size_t round = 0; round < slots.size() && !chosen.empty(); ++round) {
    // The ids are taken before the round adds anything, so each round goes one reply level deeper.
    // With A chosen, B answering A and C answering B, the first round adds B, the second adds C
    // and the third adds nothing. Replies that form a circle end the same way, as the set stops
    // growing.
    std::unordered_set<cos::ObjectId, cos::ObjectIdHash> ids;
    for (const Slot& slot : slots) {
      if (slot.reference && chosen.contains({slot.page, slot.index})) ids.insert(*slot.reference);
    }
    // Without an object id, nothing chosen can be the target of a reply.
    if (ids.empty()) break;
    const std::size_t before = chosen.size();
    for (const Slot& slot : slots) {
      if (slot.in_reply_to && ids.contains(*slot.in_reply_to)) chosen.insert({slot.page, slot.index});
    }
    if (chosen.size() == before) break;
  }

  // Must follow the gathering of replies, because names are generated only for chosen slots.
  const NameMap names = name_pass(document, slots, chosen);
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += fmt::format("<xfdf xmlns=\"{}\" xmlns:vexa=\"{}\" xml:space=\"preserve\">\n", kXfdfNamespace,
                     kVexaNamespace);
  out += "<annots>\n";
  // Walking the slots and not the selection makes the output order independent of the order in
  // which the caller listed the comments.
  for (const Slot& slot : slots) {
    if (!chosen.contains({slot.page, slot.index})) continue;
    const cos::Dictionary* dict = dictionary_of(slot.value.get());
    if (!dict) continue;
    const std::optional<std::string_view> subtype = dict->get_name("Subtype");
    const std::string_view element = subtype ? element_name(*subtype) : std::string_view();
    // Chosen annotations without a matching element are skipped silently; if none is left, the
    // result is still a whole document with an empty annots element.
    if (element.empty()) continue;
    write_element(out, document, slot, *dict, element, names);
  }
  out += "</annots>\n";
  out += fmt::format("<f href=\"{}\"/>\n", escape_xml(file_name));
  out += "</xfdf>\n";
  return out;
}

}  // namespace vexa::automation::xfdf
