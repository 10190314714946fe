/*
 * Builds the form model from XFA text. parse_template limits the nesting, parses the XML, finds
 * the template element and its root subform, and hands that to parse_subform, which calls
 * parse_node for its children; the two recurse into each other, with a depth count that parse_node
 * checks. Problems that do not stop the parse are collected in a notes list passed down the
 * recursion and stored in the result. Once the tree and its page set are complete, the saved
 * state, scope indexes and page number fields are worked out over it, in that order.
 */
#include "xfa/parse/template_parser.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "xfa/messages.hpp"
#include "xfa/model/som.hpp"
#include "xfa/parse/border.hpp"
#include "xfa/parse/elements.hpp"
#include "xfa/parse/field.hpp"
#include "xfa/parse/form_state.hpp"
#include "xfa/parse/page_set.hpp"
#include "xfa/parse/style.hpp"
#include "xfa/parse/value.hpp"
#include "xfa/words.hpp"

namespace vexa::xfa::parse {

namespace {

// The namespace test accepts a URI that contains xfa-template, so the version part after it does
// not matter. An element named template in another namespace or none still counts if it has a
// subform child.
bool is_template_element(const xml::Node& n) {
  if (!n.is_element() || n.local_name() != "template") return false;
  return n.namespace_uri().find("xfa-template") != std::string_view::npos || child_element(n, "subform");
}

std::uint64_t col_span(std::optional<std::string_view> value) {
  if (!value) return 1;
  const std::optional<std::uint64_t> n = read_count(trim(*value));
  if (!n || *n == 0) return 1;
  // Zero, absent and unreadable spans have become 1 by now, so the result lies between 1 and 64.
  return std::min<std::uint64_t>(*n, 64);
}

// Gives the number of quarter turns, 0 to 3; an angle that is no multiple of 90 counts as no
// rotation.
std::uint8_t rotate(std::optional<std::string_view> value) {
  if (!value) return 0;
  std::string_view text = trim(*value);
  if (text.ends_with("deg")) {
    text.remove_suffix(3);
    text = trim(text);
  }
  const std::optional<double> angle = read_float(text);
  if (!angle) return 0;
  // fmod keeps the sign of the angle, so negative remainders are moved up by a full turn: -90
  // becomes 270 and then 3, and "450deg" becomes 90 and then 1.
  double r = std::fmod(*angle, 360.0);
  if (r < 0) r += 360;
  const double q = r / 90;
  // An infinite angle leaves NaN after fmod and is turned away here, before the cast to an
  // integer; 45 gives 0.5 and fails the floor test.
  if (!std::isfinite(q) || q != std::floor(q)) return 0;
  // A tiny negative angle can round to exactly 360 when the full turn is added, which gives 4; the
  // modulo brings that back to 0.
  return static_cast<std::uint8_t>(std::min(q, 255.0)) % 4;
}

bool is_page_or_content_area(std::optional<std::string_view> v) {
  return v == "pageArea" || v == "contentArea";
}

// A break is asked for by a breakBefore child or by the before attribute of a break child. A
// breakBefore without a targetType counts, and one with some other target does not end the search,
// so a later one can still match.
bool break_before(const xml::Node& element) {
  for (xml::Node n = element.first_element(); n; n = n.next_element()) {
    if (n.local_name() != "breakBefore") continue;
    const auto target = n.attribute("targetType");
    if (!target || is_page_or_content_area(target)) return true;
  }
  return is_page_or_content_area(attribute(child_element(element, "break"), "before"));
}

bool break_after(const xml::Node& element) {
  for (xml::Node n = element.first_element(); n; n = n.next_element()) {
    if (n.local_name() != "breakAfter") continue;
    const auto target = n.attribute("targetType");
    if (!target || is_page_or_content_area(target)) return true;
  }
  return false;
}

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Reads widths separated by white space, in points. "1in -1 2in" gives 72, 0 and 144, as negative
// widths are raised to 0. A token that is no measurement adds no entry.
std::vector<double> column_widths(std::optional<std::string_view> value) {
  std::vector<double> out;
  if (!value) return out;
  const std::string_view text = *value;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_ascii_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_ascii_space(text[i])) ++i;
    // Trailing white space leaves an empty token at the end of the text.
    if (i == start) break;
    if (auto width = measurement(text.substr(start, i - start))) out.push_back(std::max(*width, 0.0));
  }
  return out;
}

// An empty attribute counts as absent; white space is not trimmed and so makes a value.
std::optional<std::string> nonempty(std::optional<std::string_view> value) {
  if (!value || value->empty()) return std::nullopt;
  return std::string(*value);
}

}  // namespace

LayoutKind layout_kind(std::optional<std::string_view> value) {
  if (!value) return LayoutKind::Position;
  const std::string_view v = trim(*value);
  if (v == "tb") return LayoutKind::Tb;
  if (v == "lr-tb") return LayoutKind::LrTb;
  if (v == "rl-tb") return LayoutKind::RlTb;
  if (v == "table") return LayoutKind::Table;
  if (v == "row") return LayoutKind::Row;
  // Unknown words fall back to Position, the same as an absent attribute.
  return LayoutKind::Position;
}

std::uint64_t occur_min(const xml::Node& occur) {
  const auto value = occur.attribute("min");
  const std::optional<std::int64_t> min = value ? read_integer(*value) : std::nullopt;
  if (!min) return 1;
  // A negative minimum becomes 0 and 5000 becomes 1000; only an absent or unreadable one gives 1.
  return static_cast<std::uint64_t>(std::clamp<std::int64_t>(*min, 0, kMaxOccur));
}

std::optional<std::uint64_t> occur_max(const xml::Node& occur, std::uint64_t min) {
  const auto value = occur.attribute("max");
  const std::optional<std::int64_t> max = value ? read_integer(*value) : std::nullopt;
  // Without a readable maximum, a minimum of 3 gives 3 and a minimum of 0 gives 1, so the element
  // may still occur once.
  if (!max) return min == 0 ? 1 : min;
  if (*max < 0) return std::nullopt;
  // The cap comes first and the minimum last, so the result is never below min: max 2 with min 5
  // gives 5. As occur_min is capped too, its minimum cannot push the result over kMaxOccur.
  return std::max(std::min<std::uint64_t>(static_cast<std::uint64_t>(*max), kMaxOccur), min);
}

Occur subform_occur(const xml::Node& occur) {
  if (!occur) return Occur{};
  Occur out;
  out.min = occur_min(occur);
  out.max = occur_max(occur, out.min);
  const auto value = occur.attribute("initial");
  const std::optional<std::int64_t> initial = value ? read_integer(*value) : std::nullopt;
  // The initial count is raised to the minimum here and lowered to the maximum below. With min 2
  // and max 5, an initial of 0 gives 2 and one of 9 gives 5. As the maximum is never below the
  // minimum, the second step cannot undo the first.
  out.initial =
      initial
          ? std::max(static_cast<std::uint64_t>(std::clamp<std::int64_t>(*initial, 0, kMaxOccur)), out.min)
          : out.min;
  if (out.max) out.initial = std::min(out.initial, *out.max);
  return out;
}

std::vector<Event> parse_events(const xml::Node& element) {
  std::vector<Event> out;
  std::size_t seen = 0;
  for (xml::Node n = element.first_element(); n && seen < kMaxEvents; n = n.next_element()) {
    if (n.local_name() != "event") continue;
    // Events without a script count towards the limit too, so it bounds the elements looked at and
    // not just the results.
    ++seen;
    const xml::Node script = child_element(n, "script");
    if (!script) continue;
    // An event without an activity attribute is taken as a click.
    out.push_back(parse_script(script, std::string(n.attribute("activity").value_or("click"))));
  }
  return out;
}

// The elements of the variables that hold a plain value.
constexpr std::array<std::string_view, 8> kValueElements = {"text",    "integer", "decimal", "float",
                                                            "boolean", "date",    "time",    "dateTime"};

std::vector<ScriptObject> parse_script_objects(const xml::Node& variables) {
  std::vector<ScriptObject> out;
  for (xml::Node n = variables.first_element(); n && out.size() < kMaxScriptObjects; n = n.next_element()) {
    const std::string_view name = trim(n.attribute("name").value_or(""));
    if (name.empty()) continue;
    if (std::ranges::find(kValueElements, n.local_name()) != kValueElements.end()) {
      // A plain value is stored like a script but is never FormCalc; the last flag tells it apart
      // from real scripts.
      out.push_back(ScriptObject{std::string(name), element_text(n), false, true});
      continue;
    }
    if (n.local_name() != "script") continue;
    // A named script belongs to no event, so its activity is empty; only the text and the language
    // are used.
    Event parsed = parse_script(n, std::string());
    out.push_back(ScriptObject{std::string(name), std::move(parsed.script), parsed.formcalc});
  }
  return out;
}

Event parse_script(const xml::Node& script, std::string activity) {
  Event out;
  out.activity = std::move(activity);
  const std::string text = element_text(script);
  out.script = std::string(trim(text));
  std::string content_type(script.attribute("contentType").value_or(""));
  std::ranges::transform(content_type, content_type.begin(),
                         [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  // Scripts are FormCalc unless the content type names JavaScript in any letter case. A script
  // without a contentType is therefore FormCalc.
  out.formcalc = content_type.find("javascript") == std::string::npos;
  return out;
}

// Reads what all node kinds share. Lengths stay empty when absent or unreadable, so later code can
// tell "not given" from 0.
NodeCommon parse_common(const xml::Node& element) {
  NodeCommon out;
  auto length = [&](std::string_view name) -> std::optional<double> {
    const auto value = element.attribute(name);
    return value ? measurement(*value) : std::nullopt;
  };
  out.x = length("x");
  out.y = length("y");
  out.w = length("w");
  out.h = length("h");
  out.min_w = length("minW");
  out.max_w = length("maxW");
  out.min_h = length("minH");
  out.max_h = length("maxH");
  // An empty name is dropped, so the node counts as unnamed; an empty id is kept as it stands.
  out.name = nonempty(element.attribute("name"));
  if (auto id = element.attribute("id")) out.id = std::string(*id);
  out.anchor = anchor_type(element.attribute("anchorType"));
  out.col_span = col_span(element.attribute("colSpan"));
  out.presence = presence(element.attribute("presence"));
  out.rotate = rotate(element.attribute("rotate"));
  out.margin = margin(child_element(element, "margin"));
  out.border = border(child_element(element, "border"));
  out.font = font(child_element(element, "font"));
  out.para = para(child_element(element, "para"));
  return out;
}

// The depth is passed on but not checked here; parse_node does that before it calls this.
Subform parse_subform(const xml::Node& element, std::vector<std::string>& notes, std::size_t depth) {
  Subform out;
  out.common = parse_common(element);
  // Every child that is not a page set or variables goes to parse_node, which returns none for
  // property elements such as margin or occur. Those are looked up by name outside this loop.
  for (xml::Node n = element.first_element(); n; n = n.next_element()) {
    if (n.local_name() == "pageSet") {
      // The last page set wins.
      out.page_set = parse_page_set(n, notes, depth + 1);
    } else if (n.local_name() == "variables") {
      for (ScriptObject& object : parse_script_objects(n)) {
        // parse_script_objects limits one variables element; this test limits the total when a
        // subform has several.
        if (out.script_objects.size() < kMaxScriptObjects) out.script_objects.push_back(std::move(object));
      }
    } else if (std::optional<FormNode> child = parse_node(n, notes, depth + 1)) {
      out.children.push_back(std::move(*child));
    }
  }
  out.column_widths = column_widths(element.attribute("columnWidths"));
  out.layout = layout_kind(element.attribute("layout"));
  out.events = parse_events(element);
  out.occur = subform_occur(child_element(element, "occur"));
  out.break_before = break_before(element);
  out.break_after = break_after(element);
  out.overflow_leader = nonempty(attribute(child_element(element, "overflow"), "leader"));
  return out;
}

std::optional<FormNode> parse_node(const xml::Node& element, std::vector<std::string>& notes,
                                   std::size_t depth) {
  // The root subform is parsed at depth 0 and its children at 1, so nodes down to level 64 are
  // kept. This check also ends the recursion, and a dropped container takes its whole subtree with
  // it, without a note.
  if (depth > kMaxNodeDepth || !element.is_element()) return std::nullopt;
  const std::string_view name = element.local_name();
  if (name == "subform") return FormNode{parse_subform(element, notes, depth)};
  if (name == "subformSet") {
    Subform set = parse_subform(element, notes, depth);
    // A subformSet becomes an ordinary Subform in the model. Its layout is set after parsing, so a
    // layout attribute on the element has no effect.
    set.layout = LayoutKind::Tb;
    return FormNode{std::move(set)};
  }
  if (name == "area") {
    Area area;
    area.common = parse_common(element);
    for (xml::Node n = element.first_element(); n; n = n.next_element()) {
      // Children of an area may be any node kind and count one level deeper, like those of a
      // subform.
      if (std::optional<FormNode> child = parse_node(n, notes, depth + 1))
        area.children.push_back(std::move(*child));
    }
    return FormNode{std::move(area)};
  }
  if (name == "draw") {
    Draw draw;
    draw.common = parse_common(element);
    draw.value = value(child_element(element, "value"), notes);
    return FormNode{std::move(draw)};
  }
  if (name == "field") return FormNode{field(element, notes)};
  if (name == "exclGroup") {
    ExclGroup group;
    group.common = parse_common(element);
    group.layout = layout_kind(element.attribute("layout"));
    for (xml::Node n = element.first_element(); n; n = n.next_element()) {
      // Only direct field children join the group; other children are not read as nodes.
      if (n.local_name() == "field") group.fields.push_back(field(n, notes));
    }
    group.tool_tip = optional_text(child_element(element, "assist"), "toolTip");
    group.events = parse_events(element);
    return FormNode{std::move(group)};
  }
  return std::nullopt;
}

namespace {

// The text from the first template start tag to the last template end tag,
// or none.
std::optional<std::string_view> template_element_text(std::string_view text) {
  constexpr std::string_view kOpen = "<template";
  constexpr std::string_view kClose = "</template>";
  std::size_t start = text.find(kOpen);
  while (start != std::string_view::npos) {
    const std::size_t next = start + kOpen.size();
    // The character after the match must end the tag name, or a longer name such as "<templateSet"
    // would be taken for the template. A prefixed tag such as "<xfa:template" is not found.
    if (next < text.size() && (text[next] == '>' || text[next] == '/' || text[next] == ' ' ||
                               text[next] == '\t' || text[next] == '\n' || text[next] == '\r'))
      break;
    start = text.find(kOpen, next);
  }
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t end = text.rfind(kClose);
  if (end == std::string_view::npos || end < start) return std::nullopt;
  // The length runs to the end of the closing tag, so the slice holds both tags and can be parsed
  // as a document.
  return text.substr(start, end + kClose.size() - start);
}

}  // namespace

std::expected<Template, XfaError> parse_template(std::string_view text) {
  // The nesting is measured on the raw text, so text that is too deep is refused before a document
  // is built from it.
  if (const XmlNesting nesting = xml_nesting(text); nesting.depth > kMaxTemplateXmlDepth) {
    // The text may hold every packet; nesting that lies outside the
    // template names the packet it is in.
    const std::optional<std::string> packet = xml::packet_at(text, nesting.deepest_at);
    if (packet && *packet != "template")
      return std::unexpected(
          XfaError::template_error(msg::packet_too_deep(*packet, nesting.depth, kMaxTemplateXmlDepth)));
    return std::unexpected(XfaError::template_error(msg::template_too_deep(nesting.depth, kMaxTemplateXmlDepth)));
  }
  auto doc = xml::parse(text, {.max_nodes = xml::kTemplateNodeLimit});
  std::optional<std::string> read_alone;
  if (!doc) {
    // The packets may not join into one document, one of them being written
    // as a document of its own (a declaration or a root of its own): the
    // template element is then read by itself when it can be. Broken markup
    // anywhere still fails, so that data which cannot be read is never
    // taken for no data.
    const bool several_documents = doc.error().text.find("junk after document element") != std::string::npos ||
                                   doc.error().text.find("declaration not at start") != std::string::npos;
    if (const std::optional<std::string_view> alone =
            several_documents ? template_element_text(text) : std::nullopt) {
      // doc is replaced only when the second parse succeeds. Otherwise it keeps the first error,
      // whose offset refers to the whole text and is used below to find the packet.
      if (auto own = xml::parse(*alone, {.max_nodes = xml::kTemplateNodeLimit})) {
        // The note must be made before the assignment, which discards the error it quotes.
        read_alone = msg::template_read_alone(doc.error().text);
        doc = std::move(own);
      }
    }
  }
  if (!doc) {
    // The text may hold every packet; a fault outside the template names
    // the packet it is in.
    const std::optional<std::string> packet =
        doc.error().offset ? xml::packet_at(text, *doc.error().offset) : std::nullopt;
    if (packet && *packet != "template")
      return std::unexpected(XfaError::template_error(msg::packet_xml(*packet, doc.error().text)));
    return std::unexpected(XfaError::template_error(msg::template_xml(doc.error().text)));
  }

  const xml::Node root_element = doc->root_element();
  xml::Node template_element;
  if (is_template_element(root_element)) {
    template_element = root_element;
  } else {
    // When the root is not the template itself, only its direct children are searched, and the
    // first match wins.
    for (xml::Node n = root_element.first_element(); n; n = n.next_element()) {
      if (is_template_element(n)) {
        template_element = n;
        break;
      }
    }
  }
  if (!template_element)
    return std::unexpected(XfaError::template_error(std::string(msg::kNoTemplateElement)));
  const xml::Node root_subform = child_element(template_element, "subform");
  if (!root_subform) return std::unexpected(XfaError::template_error(std::string(msg::kNoRootSubform)));

  Template out;
  // parse_subform appends to the same list, so this note comes first.
  if (read_alone) out.notes.push_back(std::move(*read_alone));
  out.root = parse_subform(root_subform, out.notes, 0);
  // A page set inside the root subform takes precedence; one directly under the template element
  // is used only when there is none.
  if (!out.root.page_set) {
    if (const xml::Node page_set = child_element(template_element, "pageSet")) {
      out.root.page_set = parse_page_set(page_set, out.notes, 0);
    }
  }
  if (doc->bare_markup() > 0) {
    const std::optional<std::string> packet = xml::packet_at(text, doc->first_bare_markup());
    out.notes.push_back(msg::bare_markup_read(packet.value_or("XFA"), doc->bare_markup()));
  }
  // This gets the document's root and not just the template element, so it can see the packets
  // beside the template. It runs after the page set fallback, so the tree is complete.
  apply_saved_state(root_element, out.root);
  assign_scope_indexes(out.root);
  out.page_number_fields = page_number_fields(out.root);
  return out;
}

}  // namespace vexa::xfa::parse
