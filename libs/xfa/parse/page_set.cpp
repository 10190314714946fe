/*
 * Reads page areas into a flat list, including those of nested page sets. For each area the paper
 * size is settled first, since the content areas take their defaults and limits from it; other
 * children go to the general node parser and are kept as fixed content. Notes are passed through
 * to that parser.
 */
#include "xfa/parse/page_set.hpp"

#include <algorithm>

#include "xfa/parse/elements.hpp"
#include "xfa/parse/style.hpp"
#include "xfa/parse/template_parser.hpp"

namespace vexa::xfa::parse {

namespace {

// An absent and an unreadable length both give the fallback.
double length_or(const xml::Node& element, std::string_view name, double fallback) {
  const auto value = element.attribute(name);
  return value ? measurement(*value).value_or(fallback) : fallback;
}

PageArea page_area(const xml::Node& element, std::vector<std::string>& notes, std::size_t depth) {
  PageArea out;
  if (const xml::Node medium = child_element(element, "medium")) {
    // A length of 0 becomes 1, and one of 20000 becomes 14400.
    const double short_side = std::clamp(length_or(medium, "short", 612), 1.0, kMaxPageSide);
    const double long_side = std::clamp(length_or(medium, "long", 792), 1.0, kMaxPageSide);
    // Only the orientation decides which side is the width; the two lengths are not compared. With
    // the fallbacks, landscape gives 792 by 612.
    const bool landscape = medium.attribute("orientation") == "landscape";
    out.width = landscape ? long_side : short_side;
    out.height = landscape ? short_side : long_side;
  }
  for (xml::Node n = element.first_element(); n; n = n.next_element()) {
    if (n.local_name() == "contentArea") {
      ContentArea area;
      area.x = length_or(n, "x", 0);
      area.y = length_or(n, "y", 0);
      area.w = std::clamp(length_or(n, "w", out.width), 1.0, out.width);
      area.h = std::clamp(length_or(n, "h", out.height), 1.0, out.height);
      out.content_areas.push_back(area);
    } else if (std::optional<FormNode> child = parse_node(n, notes, depth + 1)) {
      out.children.push_back(std::move(*child));
    }
  }
  // A page area always ends with at least one content area, here the whole page.
  if (out.content_areas.empty()) out.content_areas.push_back({0, 0, out.width, out.height});
  if (const xml::Node occur = child_element(element, "occur")) {
    out.occur.min = occur_min(occur);
    // The minimum must be read first, because reading the maximum takes it as an argument.
    out.occur.max = occur_max(occur, out.occur.min);
  }
  if (auto name = element.attribute("name")) out.name = std::string(*name);
  return out;
}

}  // namespace

std::vector<PageArea> parse_page_set(const xml::Node& element, std::vector<std::string>& notes,
                                     std::size_t depth) {
  std::vector<PageArea> out;
  // Two walks put the set's own areas first: area A, a nested set with B, then area C give A, C,
  // B.
  for (xml::Node n = element.first_element(); n; n = n.next_element()) {
    if (n.local_name() == "pageArea") out.push_back(page_area(n, notes, depth));
  }
  if (depth < kMaxPageSetDepth) {
    for (xml::Node n = element.first_element(); n; n = n.next_element()) {
      if (n.local_name() != "pageSet") continue;
      std::vector<PageArea> nested = parse_page_set(n, notes, depth + 1);
      std::ranges::move(nested, std::back_inserter(out));
    }
  }
  return out;
}

}  // namespace vexa::xfa::parse
