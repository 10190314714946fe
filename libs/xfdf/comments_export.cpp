// Comments written as XFDF annotation elements: one line per annotation,
// with its attributes and children in a fixed order, the comment copy's
// names for comments that have none, and the program's private entries in
// `vexa:keys`. Both passes walk the page annotations once, with hash
// lookups for the filter, the names and the ids.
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
#include "cos/utf8.hpp"
#include "cos/writer.hpp"
#include "forms/fields/name_text.hpp"
#include "pages/page_tree.hpp"
#include "xfdf/comment_vocabulary.hpp"
#include "xfdf/taken_names.hpp"
#include "xfdf/xfdf.hpp"

namespace vexa::xfdf {

namespace {

// Names the comment copy gives to chosen comments without a usable /NM:
// page and index, 0-based, then "x" until it clashes with nothing.
constexpr std::string_view GENERATED_NAME = "vexa-{}-{}";
// Names the export gives comments without a usable /NM: a hash of what the
// comment is, so that they survive comments added or removed before them.
constexpr std::string_view DERIVED_NAME = "vexa-{:016x}";

// What makes a private value more than data: the keys of actions and
// scripts, and the name of the script action type.
constexpr std::array<std::string_view, 3> ACTION_KEYS = {"A", "AA", "JS"};
constexpr std::string_view SCRIPT_NAME = "JavaScript";

struct SlotHash {
  std::size_t operator()(const CommentSlot& slot) const noexcept {
    return std::hash<std::size_t>{}(slot.first) * 0x9E3779B97F4A7C15ull ^
           std::hash<std::size_t>{}(slot.second);
  }
};
using SlotSet = std::unordered_set<CommentSlot, SlotHash>;
using IdSet = std::unordered_set<cos::ObjectId, cos::ObjectIdHash>;
using NameMap = std::unordered_map<cos::ObjectId, TakenName, cos::ObjectIdHash>;
using SlotNames = std::unordered_map<CommentSlot, TakenName, SlotHash>;

// The names of one export: by object id, for the replies that name their
// parents, and by slot, for the comments without an /NM text of their own.
struct Names {
  NameMap by_id;
  SlotNames by_slot;
};

// One element of a page's /Annots, whatever it holds.
struct AnnotationSlot {
  std::size_t page = 0;
  std::size_t index = 0;
  cos::ObjectId page_id;
  std::optional<cos::ObjectId> reference;
  std::optional<cos::ObjectId> in_reply_to;
  cos::ObjectPtr value;  // resolved
};

const cos::Dictionary* dictionary_of(const cos::Object* value) {
  if (!value) return nullptr;
  if (const cos::Dictionary* dict = value->as_dictionary()) return dict;
  if (const cos::Stream* stream = value->as_stream()) return &stream->dict;
  return nullptr;
}

std::vector<AnnotationSlot> collect_slots(const cos::Document& document) {
  std::vector<AnnotationSlot> slots;
  const std::vector<pages::PageEntry> pages = pages::list(document);
  for (std::size_t page = 0; page < pages.size(); ++page) {
    const cos::Object* entry = pages[page].dictionary.get("Annots");
    if (!entry) continue;
    const cos::ObjectPtr annots = document.resolve(*entry);
    const cos::Array* array = annots ? annots->as_array() : nullptr;
    if (!array) continue;
    for (std::size_t index = 0; index < array->size(); ++index) {
      const cos::Object& element = (*array)[index];
      AnnotationSlot slot{
          page, index, pages[page].id, element.as_reference(), std::nullopt, document.resolve(element)};
      if (const cos::Dictionary* dict = dictionary_of(slot.value.get())) {
        if (const cos::Object* irt = dict->get("IRT")) slot.in_reply_to = irt->as_reference();
      }
      slots.push_back(std::move(slot));
    }
  }
  return slots;
}

// The entry's value resolved, or none when the key is missing.
cos::ObjectPtr resolved(const cos::Document& document, const cos::Dictionary& dict, std::string_view key) {
  const cos::Object* value = dict.get(key);
  return value ? document.resolve(*value) : nullptr;
}

std::vector<double> numbers_of(const cos::Document& document, const cos::Dictionary& dict,
                               std::string_view key) {
  return annot::number_list(document, dict.get(key));
}

std::string joined(const std::vector<double>& numbers) {
  std::string text;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i) text += NUMBER_SEPARATOR;
    text += format_number(numbers[i]);
  }
  return text;
}

// Pairs "x,y" joined by ";"; an odd last number is dropped.
std::string point_list(const std::vector<double>& numbers) {
  std::string text;
  for (std::size_t i = 0; i + 1 < numbers.size(); i += 2) {
    if (i) text += POINT_SEPARATOR;
    text += format_number(numbers[i]);
    text += NUMBER_SEPARATOR;
    text += format_number(numbers[i + 1]);
  }
  return text;
}

// A text entry: a string decoded as a PDF text string, or a name as its
// name text; other kinds count as absent.
std::optional<std::string> text_of(const cos::Document& document, const cos::Dictionary& dict,
                                   std::string_view key) {
  const cos::ObjectPtr value = resolved(document, dict, key);
  if (!value) return std::nullopt;
  if (const cos::StringValue* string = value->as_string()) return cos::decode_text_string(string->bytes);
  if (const std::optional<std::string_view> name = value->as_name()) return forms::encode_name(*name);
  return std::nullopt;
}

// A name's bytes read as UTF-8, without "#" escapes.
std::string name_text(std::string_view bytes) { return cos::utf8_lossy(bytes); }

// "#RRGGBB" of a colour of 1 (grey), 3 (RGB) or 4 (CMYK) numbers.
std::optional<std::string> colour_of(const std::vector<double>& numbers) {
  std::array<double, 3> rgb{};
  if (numbers.size() == 1) {
    rgb = {numbers[0], numbers[0], numbers[0]};
  } else if (numbers.size() == 3) {
    rgb = {numbers[0], numbers[1], numbers[2]};
  } else if (numbers.size() == 4) {
    const double k = numbers[3];
    for (std::size_t i = 0; i < 3; ++i) rgb[i] = (1 - numbers[i]) * (1 - k);
  } else {
    return std::nullopt;
  }
  std::string text = "#";
  for (const double component : rgb) {
    const double limited = std::isnan(component) ? 0.0 : std::clamp(component, 0.0, 1.0);
    text += fmt::format("{:02X}", static_cast<unsigned>(std::lround(limited * 255.0)));
  }
  return text;
}

// /F as an integer (a real only when it is whole), as flag names.
std::string flags_of(const cos::Document& document, const cos::Dictionary& dict) {
  std::int64_t flags = 0;
  if (const cos::ObjectPtr value = resolved(document, dict, "F")) flags = value->as_integral().value_or(0);
  std::string text;
  for (const FlagName& flag : FLAG_NAMES) {
    if (!(flags & flag.bit)) continue;
    if (!text.empty()) text += NUMBER_SEPARATOR;
    text += flag.name;
  }
  return text;
}

std::string written(const cos::Object& value) {
  cos::Bytes bytes;
  cos::writer::write_object(value, bytes);
  return std::string(cos::as_chars(bytes));
}

// The private entries of an annotation as one PDF dictionary, or none when
// no entry qualifies.
std::optional<std::string> private_keys(const cos::Dictionary& dict) {
  cos::Dictionary kept;
  for (const cos::Dictionary::Entry& entry : dict.entries()) {
    if (entry.key.size() <= 1 || !entry.key.starts_with(PRIVATE_KEY_PREFIX)) continue;
    if (!is_plain_value(entry.value, 0)) continue;
    if (!cos::is_valid_utf8(written(entry.value))) continue;
    kept.set(entry.key, entry.value);
  }
  if (kept.empty()) return std::nullopt;
  return written(cos::Object::dictionary(std::move(kept)));
}

void attribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  out += value;
  out += '"';
}

bool is_number(const cos::Object* value) { return value && value->is_number(); }

// The element a slot is written as, if any.
std::optional<std::string_view> element_of(const cos::Dictionary& dict) {
  const std::optional<std::string_view> subtype = dict.get_name("Subtype");
  return subtype ? element_for_subtype(*subtype) : std::nullopt;
}

// FNV-1a over the parts, each ended by a zero byte.
class NameHash {
 public:
  void add(std::string_view part) {
    for (const char c : part) mix(static_cast<unsigned char>(c));
    mix(0);
  }
  std::uint64_t value() const { return hash_; }

 private:
  void mix(unsigned char byte) {
    hash_ ^= byte;
    hash_ *= 0x100000001B3ull;
  }
  std::uint64_t hash_ = 0xCBF29CE484222325ull;
};

std::string derived_name(const cos::Document& document, const AnnotationSlot& slot,
                         const cos::Dictionary& dict, std::string_view element) {
  NameHash hash;
  hash.add(fmt::format("{}", slot.page));
  hash.add(element);
  hash.add(joined(numbers_of(document, dict, "Rect")));
  for (const std::string_view key : {"T", "CreationDate", "Contents"})
    hash.add(text_of(document, dict, key).value_or(""));
  return fmt::format(fmt::runtime(DERIVED_NAME), hash.value());
}

// The names: every /NM text of the document counts as used. Comments
// without one get a name: with a filter (the comment copy), the chosen ones
// held by reference a name from their place; without, when names are
// derived, every one that is written a name derived from the comment.
Names name_pass(const cos::Document& document, const std::vector<AnnotationSlot>& slots,
                const SlotSet* filter, bool derive_names) {
  Names names;
  TakenNames used;
  std::vector<std::pair<const AnnotationSlot*, std::string>> unnamed;
  for (const AnnotationSlot& slot : slots) {
    const cos::Dictionary* dict = dictionary_of(slot.value.get());
    std::optional<std::string> name = dict ? text_of(document, *dict, "NM") : std::nullopt;
    if (name) {
      used.take(*name);
      if (slot.reference) names.by_id[*slot.reference] = TakenName{std::move(*name)};
    } else if (filter) {
      if (slot.reference && !filter->empty() && filter->contains({slot.page, slot.index}))
        unnamed.emplace_back(&slot, fmt::format(fmt::runtime(GENERATED_NAME), slot.page, slot.index));
    } else if (!dict || !derive_names) {
      continue;
    } else if (const std::optional<std::string_view> element = element_of(*dict)) {
      unnamed.emplace_back(&slot, derived_name(document, slot, *dict, *element));
    }
  }
  for (auto& [slot, candidate] : unnamed) {
    TakenName name = used.claim(std::move(candidate));
    if (slot->reference) names.by_id[*slot->reference] = name;
    names.by_slot[{slot->page, slot->index}] = std::move(name);
  }
  return names;
}

// A name as written: its text escaped, then its x's, which need none.
std::string escaped_name(const TakenName& name) {
  std::string text = escape_xml(name.base);
  text.append(name.extra, APPENDED_LETTER);
  return text;
}

void write_element(std::string& out, const cos::Document& document, const AnnotationSlot& slot,
                   const cos::Dictionary& dict, std::string_view element, const Names& names,
                   bool with_keys) {
  std::string attrs;
  attribute(attrs, attr::PAGE, fmt::format("{}", slot.page));
  if (const std::vector<double> rect = numbers_of(document, dict, "Rect"); rect.size() == 4) {
    attribute(
        attrs, attr::RECT,
        fmt::format("{},{},{},{}", format_number(std::fmin(rect[0], rect[2])),
                    format_number(std::fmin(rect[1], rect[3])), format_number(std::fmax(rect[0], rect[2])),
                    format_number(std::fmax(rect[1], rect[3]))));
  }
  if (std::optional<std::string> own = text_of(document, dict, "NM")) {
    attribute(attrs, attr::NAME, escape_xml(*own));
  } else if (const auto found = names.by_slot.find({slot.page, slot.index}); found != names.by_slot.end()) {
    attribute(attrs, attr::NAME, escaped_name(found->second));
  }
  for (const TextAttribute& text : TEXT_ATTRIBUTES) {
    if (const std::optional<std::string> value = text_of(document, dict, text.key))
      attribute(attrs, text.attribute, escape_xml(*value));
  }
  attribute(attrs, attr::FLAGS, flags_of(document, dict));
  if (const auto colour = colour_of(numbers_of(document, dict, "C"))) attribute(attrs, attr::COLOR, *colour);
  if (const auto colour = colour_of(numbers_of(document, dict, "IC")))
    attribute(attrs, attr::INTERIOR_COLOR, *colour);
  if (const cos::ObjectPtr opacity = resolved(document, dict, "CA"); is_number(opacity.get()))
    attribute(attrs, attr::OPACITY, format_number(*opacity->as_number()));
  if (const cos::ObjectPtr border = resolved(document, dict, "BS")) {
    const cos::Dictionary* style = dictionary_of(border.get());
    if (const cos::Object* width = style ? style->get("W") : nullptr; is_number(width))
      attribute(attrs, attr::WIDTH, format_number(*width->as_number()));
  }
  if (const std::vector<double> quads = numbers_of(document, dict, "QuadPoints"); !quads.empty())
    attribute(attrs, attr::COORDS, joined(quads));
  if (const std::vector<double> line = numbers_of(document, dict, "L"); line.size() == 4) {
    attribute(attrs, attr::START, joined({line[0], line[1]}));
    attribute(attrs, attr::END, joined({line[2], line[3]}));
  }
  const cos::ObjectPtr endings = resolved(document, dict, "LE");
  if (const cos::Array* pair = endings ? endings->as_array() : nullptr; pair && pair->size() == 2) {
    for (std::size_t i = 0; i < 2; ++i) {
      const std::optional<std::string_view> ending = (*pair)[i].as_name();
      attribute(attrs, i == 0 ? attr::HEAD : attr::TAIL,
                escape_xml(ending ? name_text(*ending) : std::string(NO_ENDING)));
    }
  }
  if (const std::vector<double> callout = numbers_of(document, dict, "CL");
      callout.size() == 4 || callout.size() == 6) {
    attribute(attrs, attr::CALLOUT, joined(callout));
    if (const std::vector<double> fringe = numbers_of(document, dict, "RD"); fringe.size() == 4)
      attribute(attrs, attr::FRINGE, joined(fringe));
    if (const auto head = endings ? endings->as_name() : std::nullopt)
      attribute(attrs, attr::HEAD, escape_xml(name_text(*head)));
  }
  if (const cos::ObjectPtr intent = resolved(document, dict, "IT")) {
    if (const auto intent_name = intent->as_name())
      attribute(attrs, attr::INTENT, escape_xml(name_text(*intent_name)));
  }
  if (const cos::ObjectPtr effect_value = resolved(document, dict, "BE")) {
    const cos::Dictionary* effect = dictionary_of(effect_value.get());
    const cos::Object* style = effect ? effect->get("S") : nullptr;
    if (style && style->is_name("C")) {
      attribute(attrs, attr::STYLE, CLOUDY_STYLE);
      if (const cos::Object* intensity = effect->get("I"); is_number(intensity))
        attribute(attrs, attr::INTENSITY, format_number(*intensity->as_number()));
    }
  }
  if (const cos::Object* irt = dict.get("IRT")) {
    if (const auto parent = irt->as_reference()) {
      if (const auto found = names.by_id.find(*parent); found != names.by_id.end())
        attribute(attrs, attr::IN_REPLY_TO, escaped_name(found->second));
    }
  }
  if (with_keys) {
    if (const std::optional<std::string> keys = private_keys(dict))
      attribute(attrs, PRIVATE_KEYS_ATTRIBUTE, escape_xml(*keys));
  }

  out += '<';
  out += element;
  out += attrs;
  out += '>';
  auto text_child = [&](std::string_view child_name, const std::string& text) {
    out += fmt::format("<{0}>{1}</{0}>", child_name, escape_xml(text));
  };
  if (const auto contents = text_of(document, dict, "Contents")) text_child(child::CONTENTS, *contents);
  if (const auto appearance = text_of(document, dict, "DA"))
    text_child(child::DEFAULT_APPEARANCE, *appearance);
  if (const cos::ObjectPtr ink = resolved(document, dict, "InkList")) {
    if (const cos::Array* paths = ink->as_array(); paths && !paths->empty()) {
      out += fmt::format("<{}>", child::INK_LIST);
      for (const cos::Object& path : *paths)
        out += fmt::format("<{0}>{1}</{0}>", child::GESTURE, point_list(number_list(document, path)));
      out += fmt::format("</{}>", child::INK_LIST);
    }
  }
  if (const std::vector<double> vertices = numbers_of(document, dict, "Vertices"); vertices.size() >= 2)
    out += fmt::format("<{0}>{1}</{0}>", child::VERTICES, point_list(vertices));
  if (const cos::ObjectPtr popup_value = resolved(document, dict, "Popup")) {
    if (const cos::Dictionary* popup = dictionary_of(popup_value.get())) {
      if (const std::vector<double> rect = numbers_of(document, *popup, "Rect"); rect.size() == 4) {
        const cos::Object* open = popup->get("Open");
        const bool is_open = open && open->as_bool().value_or(false);
        out += fmt::format("<{} {}=\"{}\" {}=\"{}\" {}=\"{}\"/>", child::POPUP, attr::PAGE, slot.page,
                           attr::RECT, joined(rect), attr::OPEN, is_open ? OPEN_YES : OPEN_NO);
      }
    }
  }
  out += "</";
  out += element;
  out += ">\n";
}

void write_slots(const cos::Document& document, const std::vector<AnnotationSlot>& slots, std::string& out,
                 const SlotSet* filter, bool with_keys, bool derive_names) {
  if (filter && filter->empty()) return;
  const Names names = name_pass(document, slots, filter, derive_names);
  for (const AnnotationSlot& slot : slots) {
    if (filter && !filter->contains({slot.page, slot.index})) continue;
    const cos::Dictionary* dict = dictionary_of(slot.value.get());
    if (!dict) continue;
    const std::optional<std::string_view> subtype = dict->get_name("Subtype");
    const std::optional<std::string_view> element = subtype ? element_for_subtype(*subtype) : std::nullopt;
    if (!element) continue;
    write_element(out, document, slot, *dict, *element, names, with_keys);
  }
}

}  // namespace

std::vector<DerivedName> derived_comment_names(const cos::Document& document) {
  const std::vector<AnnotationSlot> slots = collect_slots(document);
  const Names names = name_pass(document, slots, nullptr, true);
  std::vector<DerivedName> derived;
  derived.reserve(names.by_slot.size());
  for (const AnnotationSlot& slot : slots) {
    if (const auto found = names.by_slot.find({slot.page, slot.index}); found != names.by_slot.end())
      derived.push_back({slot.page_id, slot.index, slot.reference, found->second});
  }
  return derived;
}

std::vector<double> number_list(const cos::Document& document, const cos::Object& value) {
  return annot::number_list(document, &value);
}

std::string format_number(double value) {
  // Not finite never reaches a file: such a value is written as 0.
  if (!std::isfinite(value)) return "0";
  std::string text = fmt::format("{:.4f}", value);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  if (text == "-0") text = "0";
  return text;
}

bool is_plain_value(const cos::Object& value, std::size_t depth) {
  switch (value.kind()) {
    case cos::Kind::Stream:
    case cos::Kind::Reference:
      return false;
    // Private entries are data: nothing shaped like an action or a script
    // travels in them, so that no paste or import can bring one in.
    case cos::Kind::Name:
      return value.as_name() != SCRIPT_NAME;
    case cos::Kind::Array: {
      if (depth >= PLAIN_DEPTH_LIMIT) return false;
      const cos::Array& items = *value.as_array();
      return std::all_of(items.begin(), items.end(),
                         [&](const cos::Object& item) { return is_plain_value(item, depth + 1); });
    }
    case cos::Kind::Dictionary: {
      if (depth >= PLAIN_DEPTH_LIMIT) return false;
      const auto& entries = value.as_dictionary()->entries();
      return std::all_of(entries.begin(), entries.end(), [&](const cos::Dictionary::Entry& entry) {
        return std::find(ACTION_KEYS.begin(), ACTION_KEYS.end(), entry.key) == ACTION_KEYS.end() &&
               is_plain_value(entry.value, depth + 1);
      });
    }
    default:
      return true;
  }
}

void write_annotation(const cos::Document& document, std::string& out, const std::set<CommentSlot>* filter,
                      bool with_keys, bool derive_names) {
  std::optional<SlotSet> lookup;
  if (filter) lookup.emplace(filter->begin(), filter->end());
  write_slots(document, collect_slots(document), out, lookup ? &*lookup : nullptr, with_keys, derive_names);
}

std::string export_xfdf_comments(const cos::Document& document, std::span<const CommentSlot> selection,
                                 std::string_view file_name) {
  const std::vector<AnnotationSlot> slots = collect_slots(document);
  SlotSet chosen;
  {
    const SlotSet wanted(selection.begin(), selection.end());
    for (const AnnotationSlot& slot : slots) {
      if (wanted.contains({slot.page, slot.index})) chosen.insert({slot.page, slot.index});
    }
  }
  // Replies, replies to replies and so on: every slot that answers a
  // chosen comment held by reference is chosen too. Each id is followed
  // once, so deep reply chains cost no more than wide ones.
  std::unordered_map<cos::ObjectId, std::vector<std::size_t>, cos::ObjectIdHash> replies;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (slots[i].in_reply_to) replies[*slots[i].in_reply_to].push_back(i);
  }
  IdSet followed;
  std::vector<cos::ObjectId> pending;
  for (const AnnotationSlot& slot : slots) {
    if (slot.reference && chosen.contains({slot.page, slot.index}) && followed.insert(*slot.reference).second)
      pending.push_back(*slot.reference);
  }
  while (!pending.empty()) {
    const cos::ObjectId parent = pending.back();
    pending.pop_back();
    const auto found = replies.find(parent);
    if (found == replies.end()) continue;
    for (const std::size_t i : found->second) {
      const AnnotationSlot& reply = slots[i];
      chosen.insert({reply.page, reply.index});
      if (reply.reference && followed.insert(*reply.reference).second) pending.push_back(*reply.reference);
    }
  }

  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += fmt::format("<{} xmlns=\"{}\" xmlns:{}=\"{}\" xml:space=\"preserve\">\n", ROOT_ELEMENT,
                     XFDF_NAMESPACE, PRIVATE_PREFIX, PRIVATE_NAMESPACE);
  out += fmt::format("<{}>\n", ANNOTS_ELEMENT);
  write_slots(document, slots, out, &chosen, true, false);
  out += fmt::format("</{}>\n", ANNOTS_ELEMENT);
  out += fmt::format("<f href=\"{}\"/>\n", escape_xml(file_name));
  out += fmt::format("</{}>\n", ROOT_ELEMENT);
  return out;
}

}  // namespace vexa::xfdf
