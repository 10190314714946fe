// Headers, footers and Bates numbers.
//
// Up to six text boxes (left, centre and right in the header and in the
// footer), each of one or more lines, are written in a standard font onto
// the selected pages with their tokens expanded per page. All text of one
// page is one HeaderFooter mark placed on top, positioned in displayed-page
// coordinates whatever the page's rotation. On request the page's own
// content is first scaled evenly into the room the header and footer leave
// free: a HeaderFooter stream holding the transformation goes right after
// the page's opening wrapper, the page being wrapped for it when its
// wrapper (if any) would leave some of its own content outside.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "edit/error.hpp"
#include "edit/marks/marks.hpp"
#include "edit/page_content.hpp"
#include "pages/page_tree.hpp"

namespace vexa::edit {

// The kinds of page marks the appliers add and remove.
enum class MarkKind : std::uint8_t { HeaderFooter = 0, Watermark = 1, Background = 2 };

// The /SVMark name of a kind.
std::string_view mark_kind_name(MarkKind kind);

}  // namespace vexa::edit

namespace vexa::edit::apply {

// The standard fonts headers and footers are written in.
enum class MarkFont : std::uint8_t { Helvetica, Times, Courier };

struct HeaderFooterSpec {
  std::string header_left;
  std::string header_center;
  std::string header_right;
  std::string footer_left;
  std::string footer_center;
  std::string footer_right;
  double font_size = 8;
  std::array<double, 3> colour{0, 0, 0};
  // top, bottom, left, right, in points from the displayed page's edges.
  std::array<double, 4> margins{36, 36, 72, 72};
  std::uint32_t start_number = 1;
  bool shrink = false;
  MarkFont font = MarkFont::Helvetica;

  // The six boxes in the order header left, centre, right, footer left,
  // centre, right.
  std::array<std::string, 6> boxes() const;
};

inline constexpr double kMaxFontSize = 200;
inline constexpr double kLinePitch = 1.2;

// Messages of the refusals.
inline constexpr std::string_view kNoText = "type the header or footer text first";
inline constexpr std::string_view kInvalidSizeOrMargins = "invalid font size or margins";
inline constexpr std::string_view kNoRoomToShrink =
    "the header and footer margins leave no room for the page content to shrink into";
inline constexpr std::string_view kDegenerateView = "the page can't be shrunk: its view matrix is degenerate";
std::string undrawable_message(char32_t c);
std::string start_number_message(std::uint64_t start, std::uint64_t pages);
std::string bates_start_message(std::uint64_t start, std::uint64_t pages);

// The resource name and BaseFont of a mark font.
std::string_view font_resource(MarkFont font);
std::string_view font_base_name(MarkFont font);

// The lines of a box: split at "\n", a "\r" before it dropped, no empty line
// after a final "\n".
std::vector<std::string_view> split_lines(std::string_view text);

// Whether a box is drawn: it holds something other than white space.
bool is_blank(std::string_view text);

// The largest line count among the non-blank boxes (at least 1 each), or
// none when all are blank.
std::optional<std::size_t> max_line_count(std::span<const std::string> boxes);

// The first character, in box and reading order, that is neither a tab nor
// a WinAnsiEncoding character; line breaks are never reported.
std::optional<char32_t> first_undrawable_char(const HeaderFooterSpec& spec);

// "{r} {g} {b} rg", each clamped to 0..1.
std::string fill_colour_operator(double r, double g, double b);
// "1 0 0 1 {x} {y} Tm ", the line as a literal string of WinAnsi bytes, " Tj\n".
std::string show_text_line(double x, double y, std::string_view text);
// The six numbers as the object writer writes reals.
std::array<std::string, 6> matrix_texts(const std::array<double, 6>& matrix);

// The transformation that scales one page's content into the free room:
// none when shrinking is off.
std::expected<std::optional<std::array<double, 6>>, Error> shrink_page_content(
    std::size_t page_index, const HeaderFooterSpec& spec, std::span<const pages::PageEntry> page_list,
    const cos::Document& document);

// shrink_page_content for every page of `pages` (all of them in the
// selection), in order; stops at the first error.
std::expected<std::vector<std::optional<std::array<double, 6>>>, Error> shrink_matrices(
    std::span<const std::size_t> pages, const HeaderFooterSpec& spec, const PageSelection& page_list,
    const cos::Document& document);

// Writes the header and footer onto the pages (0-based indexes, in the order
// given; page numbers count from spec.start_number in that order). With
// `replace` the pages' earlier headers and footers, their shrink included,
// are removed first. Works on a copy: any error leaves the document as it
// was.
std::expected<void, Error> apply_header_footer(cos::Document& document, std::span<const std::size_t> pages,
                                               const HeaderFooterSpec& spec, bool replace,
                                               const marks::MarkDate& date);

// Removes the marks of `kind` from the pages (0-based indexes), and with
// them the wrappers nothing is left on top of; for headers and footers also
// their shrink streams. Returns the number of /Contents entries dropped,
// wrappers included. Changes the document in place: pages done before a
// failure keep their changes. Removing backgrounds first switches the
// pages' own white backdrops back on where adding the background switched
// them off and the content has not changed since (restore_backdrops).
std::expected<std::size_t, Error> remove_marks(cos::Document& document, std::span<const std::size_t> pages,
                                               MarkKind kind);

}  // namespace vexa::edit::apply
