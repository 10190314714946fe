/*
 * Turns border, edge, corner and fill elements into model values, with a default for whatever is
 * absent or unreadable. The border reader draws on the other three: it walks the child elements
 * once for edges and once for corners, spreads what it found over four sides and four corners, and
 * then reads the fill. Nothing is reported; a bad value just falls back.
 */
#include "xfa/parse/border.hpp"

#include <vector>

#include "xfa/parse/elements.hpp"
#include "xfa/parse/style.hpp"

namespace vexa::xfa::parse {

namespace {

// Several names share one stroke: "dashDotDot" reads as Dashed and "etched" as Relief. An absent
// or unknown name is Solid.
Stroke stroke(std::optional<std::string_view> value) {
  if (!value) return Stroke::Solid;
  const std::string_view v = *value;
  if (v == "dashed" || v == "dashDot" || v == "dashDotDot") return Stroke::Dashed;
  if (v == "dotted") return Stroke::Dotted;
  if (v == "raised" || v == "lowered" || v == "etched" || v == "embossed") return Stroke::Relief;
  return Stroke::Solid;
}

}  // namespace

Edge edge(const xml::Node& element) {
  Edge out;
  if (auto thickness = attribute(element, "thickness")) {
    // An unreadable thickness keeps the default of Edge, and a negative one becomes 0.
    if (auto points = measurement(*thickness)) out.thickness = std::max(*points, 0.0);
  }
  out.color = color(child_element(element, "color")).value_or(Color{});
  out.presence = presence(attribute(element, "presence"));
  out.stroke = stroke(attribute(element, "stroke"));
  return out;
}

Corner corner(const xml::Node& element) {
  Corner out;
  if (auto radius = attribute(element, "radius")) {
    if (auto points = measurement(*radius)) out.radius = std::max(*points, 0.0);
  }
  out.presence = presence(attribute(element, "presence"));
  // Only "1" inverts; an absent attribute compares unequal and gives false.
  out.inverted = attribute(element, "inverted") == "1";
  return out;
}

std::optional<Color> fill_color(const xml::Node& element) {
  // A border without a fill child arrives here as a null node.
  if (!element) return std::nullopt;
  if (presence(element.attribute("presence")) != Presence::Visible) return std::nullopt;
  return color(child_element(element, "color")).value_or(Color{1, 1, 1});
}

std::optional<Border> border(const xml::Node& element) {
  if (!element) return std::nullopt;
  Border out;
  // Edges after the fourth change nothing, so they are not kept.
  std::vector<Edge> edges;
  for (xml::Node n = element.first_element(); n && edges.size() < 4; n = n.next_element()) {
    if (n.local_name() == "edge") edges.push_back(edge(n));
  }
  // One edge stands for all four sides, two for top and bottom then right
  // and left, three leave the left side to the second.
  switch (edges.size()) {
    case 0:
      break;
    case 1:
      out.edges = {edges[0], edges[0], edges[0], edges[0]};
      break;
    case 2:
      // The slots run top, right, bottom, left.
      out.edges = {edges[0], edges[1], edges[0], edges[1]};
      break;
    case 3:
      out.edges = {edges[0], edges[1], edges[2], edges[1]};
      break;
    default:
      out.edges = {edges[0], edges[1], edges[2], edges[3]};
      break;
  }
  out.presence = presence(element.attribute("presence"));
  // Corners are counted apart from edges, so the two may be mixed in any order. Corners A and B
  // end as A, B, B, B; with none, the defaults of Border stay.
  std::size_t corners = 0;
  for (xml::Node n = element.first_element(); n && corners < kMaxCorners; n = n.next_element()) {
    if (n.local_name() == "corner") out.corners[corners++] = corner(n);
  }
  // Missing corners repeat the last one read.
  for (std::size_t i = corners; corners > 0 && i < kMaxCorners; ++i)
    out.corners[i] = out.corners[corners - 1];
  out.fill = fill_color(child_element(element, "fill"));
  return out;
}

}  // namespace vexa::xfa::parse
