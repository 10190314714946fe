// The checks the comment tools make on pasted text before anything
// changes: whether it is a comment clipboard at all, and the box that its
// top-level comments cover, so that a paste can be centred on a point.
#include <algorithm>
#include <string>

#include "xfdf/comment_vocabulary.hpp"
#include "xfdf/xfdf.hpp"
#include "xfdf/xml.hpp"

namespace vexa::xfdf {

namespace {

// The root element must begin within this many characters of the start.
constexpr std::size_t SNIFF_CHARACTERS = 400;

constexpr std::string_view ROOT_TAG = "<xfdf";
constexpr std::string_view ANNOTS_TAG = "<annots";

std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

bool looks_like_xfdf(std::string_view text) {
  const std::size_t start = text.find(ROOT_TAG);
  if (start == std::string_view::npos) return false;
  // Characters before it: every byte that does not continue a UTF-8
  // sequence starts one. Counting stops as soon as the answer is known.
  std::size_t characters = 0;
  for (std::size_t i = 0; i < start; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && ++characters >= SNIFF_CHARACTERS)
      return false;
  }
  return text.find(ANNOTS_TAG) != std::string_view::npos;
}

std::optional<Rect> parse_pasted_comments(std::string_view text) {
  if (!check_xml_nesting(text)) return std::nullopt;
  const auto tree = read_xml(text);
  if (!tree) return std::nullopt;
  const pugi::xml_node root = (*tree)->root();
  if (!root || local_name(root.name()) != ROOT_ELEMENT) return std::nullopt;
  const pugi::xml_node annots = child_element(root, ANNOTS_ELEMENT);
  if (!annots) return std::nullopt;

  std::optional<Rect> box;
  for (const pugi::xml_node element : annots.children()) {
    if (element.type() != pugi::node_element) continue;
    if (!subtype_for_element(ascii_lowered(local_name(element.name())))) continue;
    // Replies move with their parents and do not widen the box.
    if (attribute(element, attr::IN_REPLY_TO)) continue;
    const pugi::xml_attribute rect_text = attribute(element, attr::RECT);
    if (!rect_text) continue;
    const std::vector<double> n = parse_number_list(rect_text.value());
    if (n.size() != 4) continue;
    const Rect rect{std::min(n[0], n[2]), std::min(n[1], n[3]), std::max(n[0], n[2]), std::max(n[1], n[3])};
    if (!box) {
      box = rect;
      continue;
    }
    (*box)[0] = std::min((*box)[0], rect[0]);
    (*box)[1] = std::min((*box)[1], rect[1]);
    (*box)[2] = std::max((*box)[2], rect[2]);
    (*box)[3] = std::max((*box)[3], rect[3]);
  }
  return box;
}

}  // namespace vexa::xfdf
