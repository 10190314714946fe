/*
 * Reads a value element into a Value. The first child of a known kind decides the result: scalars
 * keep their text, exData becomes rich or plain text, and lines, rectangles, arcs and images
 * become their own kinds. No failure is reported as an error; an unreadable or oversized image
 * gives an empty Value and adds a note.
 */
#include "xfa/parse/value.hpp"

#include <cmath>

#include "xfa/base64.hpp"
#include "xfa/messages.hpp"
#include "xfa/parse/border.hpp"
#include "xfa/parse/elements.hpp"
#include "xfa/parse/rich_text.hpp"
#include "xfa/words.hpp"

namespace vexa::xfa::parse {

namespace {

bool is_scalar(std::string_view name) {
  return name == "text" || name == "integer" || name == "decimal" || name == "float" || name == "boolean" ||
         name == "date" || name == "time" || name == "dateTime";
}

bool is_xml_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Walks all descendants depth first without recursion and joins their text with white space
// removed, so data wrapped over many lines reaches the decoder as one run.
Value image(const xml::Node& element, std::vector<std::string>& notes) {
  std::string gathered;
  xml::Node n = element.first_child();
  while (n) {
    if (n.is_text()) {
      for (char c : n.text()) {
        if (!is_xml_space(c)) gathered += c;
      }
      // Checked after each text node, so an oversized image stops the walk early.
      if (gathered.size() > kMaxImageBase64) {
        push_note(notes, std::string(msg::kImageTooLarge));
        return {};
      }
    }
    // Go down first; without a child, climb until some node has a next sibling. The climb stops at
    // the element itself, so the walk never strays into its siblings.
    if (xml::Node child = n.first_child()) {
      n = child;
      continue;
    }
    while (n && n != element && !n.next_sibling()) n = n.parent();
    if (!n || n == element) break;
    n = n.next_sibling();
  }
  std::vector<std::uint8_t> data;
  const std::optional<std::string_view> encoding = element.attribute("transferEncoding");
  // Without a transferEncoding the data is taken as base64; with any other encoding the gathered
  // characters are used as the bytes.
  if (!encoding || *encoding == "base64") {
    std::optional<std::vector<std::uint8_t>> decoded = decode_base64(gathered);
    if (!decoded) {
      push_note(notes, std::string(msg::kImageBase64Unreadable));
      return {};
    }
    data = std::move(*decoded);
  } else {
    data.assign(gathered.begin(), gathered.end());
  }
  // The earlier limit was on encoded characters; this one is on the resulting bytes, whichever way
  // they were obtained.
  if (data.size() > kMaxImageBytes) {
    push_note(notes, std::string(msg::kImageTooLarge));
    return {};
  }
  Value::Image out;
  out.content_type = std::string(element.attribute("contentType").value_or(""));
  out.data = std::move(data);
  return Value{std::move(out)};
}

// An angle in degrees; the fallback when it is absent or not a finite
// number.
double angle(const xml::Node& element, std::string_view name, double fallback) {
  const std::optional<std::string_view> text = element.attribute(name);
  if (!text) return fallback;
  const std::optional<double> read = read_float(trim(*text));
  return read && std::isfinite(*read) ? *read : fallback;
}

// Without attributes the arc is a full turn, from 0 through 360 degrees. An unknown hand or an
// absent edge leaves the default of Value::Arc.
Value arc(const xml::Node& element) {
  Value::Arc out;
  out.start_angle = angle(element, "startAngle", 0);
  out.sweep_angle = angle(element, "sweepAngle", 360);
  out.circular = element.attribute("circular") == "1";
  const std::optional<std::string_view> hand = element.attribute("hand");
  if (hand == "left") out.hand = Hand::Left;
  if (hand == "right") out.hand = Hand::Right;
  if (const xml::Node e = child_element(element, "edge")) out.edge = edge(e);
  out.fill = fill_color(child_element(element, "fill"));
  return Value{out};
}

}  // namespace

Value value(const xml::Node& element, std::vector<std::string>& notes) {
  if (!element) return {};
  // Unknown children are skipped and anything after the first known one is ignored.
  for (xml::Node n = element.first_element(); n; n = n.next_element()) {
    const std::string_view name = n.local_name();
    if (is_scalar(name)) return Value{element_text(n)};
    if (name == "exData") {
      const xml::Node body = child_element(n, "body");
      const bool html = n.attribute("contentType").value_or("").find("html") != std::string_view::npos;
      // A body child makes the content rich text whatever the content type says. With an html type
      // but no body, the paragraphs are read from the exData element itself.
      if (html || body) return Value{rich_text(body ? body : n)};
      return Value{element_text(n)};
    }
    if (name == "line") {
      Value::Line line;
      // Only an exact "/" slopes up; an absent or different slope does not.
      line.slope_up = n.attribute("slope") == "/";
      if (const xml::Node e = child_element(n, "edge")) line.edge = edge(e);
      return Value{line};
    }
    if (name == "rectangle") return Value{Value::Rectangle{*border(n)}};
    if (name == "arc") return arc(n);
    if (name == "image") return image(n, notes);
  }
  return {};
}

}  // namespace vexa::xfa::parse
