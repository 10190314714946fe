// Link annotations: listing, adding, changing and removing the links of a
// document, and finding the web and e-mail addresses in a page's text that
// links can be made over.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "annot/error.hpp"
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

// A rectangle x0, y0, x1, y1 in the page's user space.
using LinkRect = std::array<double, 4>;

// Where a new or changed link is asked to lead.
struct LinkTarget {
  enum class Kind : std::uint8_t { None, Page, WebAddress };
  Kind kind = Kind::None;
  std::uint64_t page = 0;  // Page: 0-based
  std::string address;     // WebAddress: as typed

  static LinkTarget none() { return {}; }
  static LinkTarget to_page(std::uint64_t page) { return {Kind::Page, page, {}}; }
  static LinkTarget web_address(std::string address) { return {Kind::WebAddress, 0, std::move(address)}; }
  friend bool operator==(const LinkTarget&, const LinkTarget&) = default;
};

// The look of a new or changed link. The defaults are those of a new link.
struct LinkStyle {
  std::array<double, 3> colour{0, 0, 1};
  double width = 1;
  LinkHighlight highlight = LinkHighlight::Invert;
  bool visible = false;
  bool dashed = false;
  bool underline = false;
  friend bool operator==(const LinkStyle&, const LinkStyle&) = default;
};

// One web address to make links over: the rectangles of its pieces on one
// page (one link each) and its address.
struct UrlLinks {
  std::uint64_t page = 0;
  std::vector<LinkRect> rects;
  std::string web_address;
};

// Which web addresses a new link target may name. Links made by the program
// open only web pages and mail unless the caller asks for more, so that a
// typed or pasted address cannot make a link that runs a script or opens a
// local file.
enum class SchemePolicy : std::uint8_t { WebAndMail, Any };

// The area of a link: finite, normalised to (smallest x, smallest y,
// largest x, largest y), at least 2 points wide and high.
std::expected<LinkRect, Error> check_area(const LinkRect& rect);

// The address as a link stores it: white space trimmed at both ends, and
// every byte outside 33 to 126 written as %XX.
std::string encode_web_address(std::string_view address);

// The stored form of a requested address (encode_web_address), checked
// against the policy: with WebAndMail it must be an http:// or https://
// address with a host, or a mailto: address; a scheme-less address that
// begins with "www." is completed with "http://".
std::expected<std::string, Error> web_address_for_link(std::string_view address, SchemePolicy policy);

// Adds a link over `rect` on the page and answers the new entry's index in
// the page's /Annots.
std::expected<std::uint64_t, Error> add_link(cos::Document& document, std::uint64_t page,
                                             const LinkRect& rect, const LinkTarget& target,
                                             const LinkStyle& style,
                                             SchemePolicy policy = SchemePolicy::WebAndMail);

// Changes the area, target and look of the link at (page, index), each only
// when given; a None target keeps the link's target. Nothing changes when a
// check fails.
std::expected<void, Error> edit_link(cos::Document& document, std::uint64_t page, std::uint64_t index,
                                     const std::optional<LinkRect>& rect,
                                     const std::optional<LinkTarget>& target,
                                     const std::optional<LinkStyle>& style,
                                     SchemePolicy policy = SchemePolicy::WebAndMail);

// Takes the link at (page, index) out of its page's /Annots.
std::expected<void, Error> delete_link(cos::Document& document, std::uint64_t page, std::uint64_t index);

// Takes every link (inline ones too) out of the /Annots of the chosen pages,
// every page when none are given; answers how many entries went.
std::expected<std::uint64_t, Error> remove_links(cos::Document& document,
                                                 std::optional<std::span<const std::uint64_t>> pages);

// Makes one web-address link per rectangle of every item, all with the same
// style; every item is checked before anything changes. Answers the number
// of links made.
std::expected<std::uint64_t, Error> add_url_links(cos::Document& document, std::span<const UrlLinks> items,
                                                  const LinkStyle& style,
                                                  SchemePolicy policy = SchemePolicy::WebAndMail);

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
