// Link annotations: listing the links of a document, and finding the web
// and e-mail addresses in a page's text that links can be made over.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"

namespace vexa::annot::links {

// The most bytes of web addresses one listing takes; addresses past it are
// listed as too long.
inline constexpr std::uint64_t kWebAddressBudget = 16'777'216;

// Where a listed link leads.
struct ListedTarget {
  enum class Kind : std::uint8_t { Page, WebAddress, Other };
  Kind kind = Kind::Other;
  std::uint64_t page = 0;  // Page: 0-based
  // WebAddress: the address; Other: "named destination", "no action",
  // "web address too long" or the action type's name.
  std::string text;

  static ListedTarget to_page(std::uint64_t page) { return {Kind::Page, page, {}}; }
  static ListedTarget web_address(std::string address) { return {Kind::WebAddress, 0, std::move(address)}; }
  static ListedTarget other(std::string description) { return {Kind::Other, 0, std::move(description)}; }
  friend bool operator==(const ListedTarget&, const ListedTarget&) = default;
};

// How a link reacts to a click, in the order of the PDF names N, I, O, P.
enum class LinkHighlight : std::uint8_t { None = 0, Invert = 1, Outline = 2, Inset = 3 };

// One link annotation of a document.
struct LinkInfo {
  std::uint64_t page = 0;   // 0-based
  std::uint64_t index = 0;  // position in the page's /Annots, counting every entry
  // The link's object; absent for a dictionary written inside /Annots.
  std::optional<cos::ObjectId> id;
  // /Rect as (smallest x, smallest y, largest x, largest y) in user space.
  std::array<double, 4> rect{};
  ListedTarget target;
  std::array<double, 3> colour{0, 0, 1};
  double width = 1;  // the border width, 1 when there is no visible border
  bool visible = true;
  LinkHighlight highlight = LinkHighlight::Invert;
  bool dashed = false;
  bool underline = false;
  friend bool operator==(const LinkInfo&, const LinkInfo&) = default;
};

// Every link annotation of the document in page order and /Annots order.
// Never fails: without a page tree the list is empty, and unreadable
// entries are left out. An object named by several /Annots entries is
// listed once.
std::vector<LinkInfo> list_links(const cos::Document& document);

// One address found in a text: characters [start, end) and the address a
// link over them leads to.
struct UrlMatch {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string address;  // UTF-8
  friend bool operator==(const UrlMatch&, const UrlMatch&) = default;
};

// Whether the character has the Unicode White_Space property.
bool is_white_space(char32_t c);

// The web addresses (http://, https:// or www. at the start of a word) and
// e-mail addresses of a page's text, in text order, not overlapping.
// Delimiters around an address and punctuation after it are not part of
// it; a www. address is completed with "http://", an e-mail address with
// "mailto:".
std::vector<UrlMatch> find_urls(std::span<const char32_t> text);

}  // namespace vexa::annot::links
