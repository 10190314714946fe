/*
 * Draws header and footer text on selected pages and removes page marks of a chosen kind.
 * apply_header_footer checks the request, works out a shrink matrix per page, then edits a copy of
 * the document page by page and hands it back only when everything succeeded, while remove_marks
 * edits the document directly. The six boxes travel as one array, header boxes first; the room
 * calculations and page_unit depend on that order. The room reserved for shrinking and the drawn
 * baselines use the same font size, margins and line pitch, so a change to one needs the other.
 */
#include "edit/apply.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "cos/utf8.hpp"
#include "edit/marks/background.hpp"
#include "edit/page_content.hpp"
#include "edit/marks/place.hpp"
#include "fonts/standard14.hpp"
#include "fonts/strings.hpp"
#include "fonts/win_ansi.hpp"
#include "pages/geometry.hpp"

namespace vexa::edit {

// A value outside the enumeration ends up at the last return as well, and so counts as a header or
// footer.
std::string_view mark_kind_name(MarkKind kind) {
  switch (kind) {
    case MarkKind::Watermark:
      return place::kWatermark;
    case MarkKind::Background:
      return place::kBackground;
    case MarkKind::HeaderFooter:
      break;
  }
  return place::kHeaderFooter;
}

}  // namespace vexa::edit

namespace vexa::edit::apply {

namespace {

using Matrix = std::array<double, 6>;

// Has to agree with font_base_name: page_unit measures lines with this table, and centred or
// right-aligned text would be misplaced if another font were drawn.
fonts::Standard14 width_table(MarkFont font) {
  switch (font) {
    case MarkFont::Times:
      return fonts::Standard14::TimesRoman;
    case MarkFont::Courier:
      return fonts::Standard14::Courier;
    case MarkFont::Helvetica:
      break;
  }
  return fonts::Standard14::Helvetica;
}

// The room the header (or footer) takes from the page when shrinking: 0 when
// all its boxes are blank.
double header_room(const HeaderFooterSpec& spec, std::span<const std::string> header) {
  const std::optional<std::size_t> lines = max_line_count(header);
  if (!lines) return 0;
  const double s = spec.font_size;
  // With a margin of 36, size 10 and two lines this is 36 + 10 + 12 + 5 = 63. page_unit puts the
  // last baseline 36 + 8 + 12 = 56 below the top edge, which leaves 7 points between it and the
  // page content.
  return spec.margins[0] + s + static_cast<double>(*lines - 1) * kLinePitch * s + 0.5 * s;
}

double footer_room(const HeaderFooterSpec& spec, std::span<const std::string> footer) {
  const std::optional<std::size_t> lines = max_line_count(footer);
  if (!lines) return 0;
  const double s = spec.font_size;
  // The lowest baseline sits on the margin itself, so only the part above the highest baseline is
  // added. Margin 36, size 10 and two lines give 36 + 8 + 12 + 5 = 61, with the upper baseline at
  // 48.
  return spec.margins[1] + 0.8 * s + static_cast<double>(*lines - 1) * kLinePitch * s + 0.5 * s;
}

// Makes sure that a transformation placed right after the page's first
// opening wrapper reaches all of the page's own content. Marks only need
// the content wrapped from where it stops being complete q ... Q groups, so
// the page may have no wrapper at all, or own streams in front of its first
// one. Then a new wrapper pair goes around everything from the first own or
// wrapper stream to the last one: behind marks before it and the marks on
// top after it stay outside. A page with no stream of its own is left as it
// is: there is nothing to shrink.
std::expected<void, Error> wrap_all_own_content(cos::Document& document, cos::ObjectId page) {
  auto listed = page_content_streams(document, page);
  if (!listed) return std::unexpected(listed.error());
  std::vector<cos::Object> entries = std::move(*listed);
  std::optional<std::size_t> first_wrap;
  std::optional<std::size_t> first_own;
  std::optional<std::size_t> first;
  std::size_t last = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::optional<std::string> mark = place::mark_of_stream(document, entries[i]);
    const bool wrap = mark && *mark == place::kWrap;
    // Marks other than wrappers are passed over, so they influence neither the range to wrap nor
    // the decision whether to wrap.
    if (mark && !wrap) continue;
    if (wrap && !first_wrap) first_wrap = i;
    if (!wrap && !first_own) first_own = i;
    if (!first) first = i;
    last = i;
  }
  // Nothing to do without own content, or when a wrapper already opens before the first own
  // stream. For the entries own, wrapper, own, wrapper, mark the first own stream is 0 and the
  // first wrapper 1, so a new pair goes around entries 0 to 3 and the mark stays outside.
  if (!first_own || (first_wrap && *first_wrap < *first_own)) return {};
  auto wrap_stream = [&](std::string_view data) {
    return cos::Object::reference(document.add_object(cos::Object::stream(
        cos::Stream::create(place::mark_dictionary(place::kWrap), cos::Bytes(data.begin(), data.end())))));
  };
  const cos::Object open = wrap_stream(place::kOpeningWrapper);
  const cos::Object close = wrap_stream(place::kCloseWrapper);
  // The closing wrapper goes in first because inserting the opening one shifts everything behind
  // it. With first and last both 1, the close lands at 2 and the open then at 1, on either side of
  // the stream.
  entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(last) + 1, close);
  entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(*first), open);
  return set_page_contents_list(document, page, std::move(entries));
}

// The text of one page's header and footer unit.
std::string page_unit(const HeaderFooterSpec& spec, const std::array<std::string, 6>& boxes,
                      const pages::PageEntry& page, const cos::Document& document, std::string_view font_name,
                      std::uint32_t page_number, std::uint64_t page_count, std::uint64_t bates,
                      const marks::MarkDate& date) {
  const pages::Size size = pages::display_geometry_scaled(page.dictionary, document);
  const pages::Matrix view = pages::display_geometry(page.dictionary, document);
  const double s = spec.font_size;
  const auto [top, bottom, left, right] = spec.margins;
  const fonts::Standard14 widths = width_table(spec.font);

  std::string text = marks::begin_pagination_artifact(marks::kUnitHeaderFooter, "Header", view);
  text += fmt::format("BT\n/{} {} Tf\n{}\n", font_name, format_number(s),
                      fill_colour_operator(spec.colour[0], spec.colour[1], spec.colour[2]));
  for (std::size_t box = 0; box < boxes.size(); ++box) {
    if (is_blank(boxes[box])) continue;
    // Tokens are expanded before measuring, as the width depends on the page's own values. `lines`
    // holds views into `expanded`, which must therefore stay alive and unchanged through the loop
    // below.
    const std::string expanded = marks::expand_mark_text(boxes[box], page_number, page_count, bates, date);
    const std::vector<std::string_view> lines = split_lines(expanded);
    const bool header = box < 3;
    for (std::size_t j = 0; j < lines.size(); ++j) {
      const double w = fonts::standard_text_width(widths, lines[j], s);
      double x = left;
      if (box % 3 == 1) x = (size.width - w) * 0.5;
      if (box % 3 == 2) x = (size.width - right) - w;
      const double y = header ? size.height - top - 0.8 * s - static_cast<double>(j) * kLinePitch * s
                              : bottom + static_cast<double>(lines.size() - 1 - j) * kLinePitch * s;
      text += show_text_line(x, y, lines[j]);
    }
  }
  text += "ET\nEMC\nQ\n";
  return text;
}

}  // namespace

std::array<std::string, 6> HeaderFooterSpec::boxes() const {
  return {header_left, header_center, header_right, footer_left, footer_center, footer_right};
}

std::string undrawable_message(char32_t c) {
  std::string shown;
  cos::append_utf8(shown, c);
  // The code point is padded to at least four hex digits, so a Greek capital delta is shown as
  // U+0394.
  return fmt::format(
      "the standard fonts can't draw \"{}\" (U+{:04X}); only Western European characters can be added as "
      "text for now",
      shown, static_cast<std::uint32_t>(c));
}

std::string start_number_message(std::uint64_t start, std::uint64_t pages) {
  return fmt::format("the header start number {} leaves no room for {} pages (page numbers stop at {})",
                     start, pages, std::numeric_limits<std::uint32_t>::max());
}

std::string bates_start_message(std::uint64_t start, std::uint64_t pages) {
  return fmt::format("the Bates start number {} leaves no room for {} pages (Bates numbers stop at {})",
                     start, pages, std::numeric_limits<std::uint64_t>::max());
}

std::string_view font_resource(MarkFont font) {
  switch (font) {
    case MarkFont::Times:
      return place::kTimes;
    case MarkFont::Courier:
      return place::kCourier;
    case MarkFont::Helvetica:
      break;
  }
  return place::kHelvetica;
}

std::string_view font_base_name(MarkFont font) {
  switch (font) {
    case MarkFont::Times:
      return "Times-Roman";
    case MarkFont::Courier:
      return "Courier";
    case MarkFont::Helvetica:
      break;
  }
  return "Helvetica";
}

// The returned views point into `text` and are valid only as long as its characters are.
// "a\r\n\nb\n" gives "a", "" and "b"; an empty text gives no lines at all. A "\r" at the very end,
// with no "\n" after it, is kept.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (feed == std::string_view::npos) break;
    text.remove_prefix(feed + 1);
  }
  return lines;
}

bool is_blank(std::string_view text) { return cos::trim_white_space(text).empty(); }

std::optional<std::size_t> max_line_count(std::span<const std::string> boxes) {
  std::optional<std::size_t> most;
  for (const std::string& box : boxes) {
    if (is_blank(box)) continue;
    // header_room and footer_room subtract 1 from this unsigned count, so a 0 would wrap to a huge
    // number.
    const std::size_t lines = std::max<std::size_t>(split_lines(box).size(), 1);
    most = std::max(most.value_or(0), lines);
  }
  return most;
}

// Looks at the boxes as typed, before tokens are expanded, and includes the blank ones.
std::optional<char32_t> first_undrawable_char(const HeaderFooterSpec& spec) {
  for (const std::string& box : spec.boxes()) {
    for (std::string_view line : split_lines(box)) {
      std::optional<char32_t> found;
      cos::for_each_code_point(line, [&](char32_t c) {
        // The callback can't stop the iteration, so testing `found` keeps a later character from
        // replacing the first one.
        if (!found && c != U'\t' && !fonts::win_ansi_byte(c)) found = c;
      });
      if (found) return found;
    }
  }
  return std::nullopt;
}

std::string fill_colour_operator(double r, double g, double b) {
  // std::clamp returns a NaN unchanged because its comparisons are all false, hence the separate
  // test. 1.5 becomes 1 and -0.2 becomes 0.
  auto clamp = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); };
  return fmt::format("{} {} {} rg", format_number(clamp(r)), format_number(clamp(g)),
                     format_number(clamp(b)));
}

std::string show_text_line(double x, double y, std::string_view text) {
  // Tm replaces the text matrix, so x and y are absolute and don't depend on the line shown
  // before.
  return fmt::format("1 0 0 1 {} {} Tm {} Tj\n", format_number(x), format_number(y),
                     fonts::pdf_literal_string(fonts::encode_win_ansi(text)));
}

std::array<std::string, 6> matrix_texts(const std::array<double, 6>& matrix) {
  std::array<std::string, 6> texts;
  for (std::size_t i = 0; i < 6; ++i) texts[i] = real_text(matrix[i]);
  return texts;
}

namespace {

std::expected<std::optional<std::array<double, 6>>, Error> shrink_listed_page(const pages::PageEntry& page,
                                                                              const HeaderFooterSpec& spec,
                                                                              const cos::Document& document) {
  if (!spec.shrink) return std::nullopt;
  const pages::Size size = pages::display_geometry_scaled(page.dictionary, document);
  const auto [a, b, c, d, e, f] = pages::display_geometry(page.dictionary, document);
  const std::array<std::string, 6> boxes = spec.boxes();
  const double top_room = header_room(spec, std::span(boxes).first(3));
  const double bottom_room = footer_room(spec, std::span(boxes).last(3));
  const double avail = size.height - top_room - bottom_room;
  // The negated comparisons refuse NaN as well. Since neither room is negative when the margins
  // aren't, an accepted page is at least 1 high, which makes the division below well defined.
  if (!(size.width > 0) || !std::isfinite(size.width) || !std::isfinite(avail) || !(avail >= 1)) {
    return std::unexpected(Error::message(std::string(kNoRoomToShrink)));
  }
  // The determinant is only tested; the result below is arranged so that the view matrix needn't
  // be inverted.
  const double det = a * d - b * c;
  if (!std::isfinite(det) || !(std::fabs(det) > 1e-12)) {
    return std::unexpected(Error::message(std::string(kDegenerateView)));
  }
  const double k = avail / size.height;
  const double tx = (size.width - size.width * k) * 0.5;
  const double ty = bottom_room;
  // This is "undo the view, scale by k and shift by (tx, ty) on the displayed page, apply the view
  // again", multiplied out. An even scale commutes with the view's linear part, so only the
  // offsets mention it. With an identity view, a 600 by 800 page and rooms of 48 and 32, k is 0.9
  // and the matrix 0.9 0 0 0.9 30 32: heights 0 to 800 map to 32 to 752.
  return std::array<double, 6>{k, 0, 0, k, e * (1 - k) + a * tx + c * ty, f * (1 - k) + b * tx + d * ty};
}

}  // namespace

std::expected<std::optional<std::array<double, 6>>, Error> shrink_page_content(
    std::size_t page_index, const HeaderFooterSpec& spec, std::span<const pages::PageEntry> page_list,
    const cos::Document& document) {
  // With shrinking off the index isn't examined, so one past the end gives no matrix instead of an
  // error.
  if (!spec.shrink) return std::nullopt;
  if (page_index >= page_list.size()) return std::unexpected(Error::page_does_not_exist(page_index));
  return shrink_listed_page(page_list[page_index], spec, document);
}

std::expected<std::vector<std::optional<std::array<double, 6>>>, Error> shrink_matrices(
    std::span<const std::size_t> pages, const HeaderFooterSpec& spec, const PageSelection& page_list,
    const cos::Document& document) {
  std::vector<std::optional<std::array<double, 6>>> out;
  out.reserve(pages.size());
  for (std::size_t index : pages) {
    auto matrix = shrink_listed_page(page_list[index], spec, document);
    if (!matrix) return std::unexpected(matrix.error());
    // One entry per page even when shrinking is off, because apply_header_footer pairs entry i
    // with pages[i].
    out.push_back(*matrix);
  }
  return out;
}

std::expected<void, Error> apply_header_footer(cos::Document& document, std::span<const std::size_t> pages,
                                               const HeaderFooterSpec& spec, bool replace,
                                               const marks::MarkDate& date) {
  cos::Document copy = document;
  auto selected = PageSelection::of(copy, pages);
  if (!selected) return std::unexpected(selected.error());
  const PageSelection& page_list = *selected;
  const std::array<std::string, 6> boxes = spec.boxes();
  if (std::all_of(boxes.begin(), boxes.end(), [](const std::string& box) { return is_blank(box); })) {
    return std::unexpected(Error::message(std::string(kNoText)));
  }
  if (auto c = first_undrawable_char(spec)) return std::unexpected(Error::message(undrawable_message(*c)));
  const double s = spec.font_size;
  const bool margins_ok = std::all_of(spec.margins.begin(), spec.margins.end(),
                                      [](double m) { return std::isfinite(m) && m >= 0; });
  if (!(s > 0) || !std::isfinite(s) || s > kMaxFontSize || !margins_ok) {
    return std::unexpected(Error::message(std::string(kInvalidSizeOrMargins)));
  }
  const std::uint64_t n = pages.size();
  // Placed after the checks of text, size and margins, so a bad spec is refused even when no page
  // is selected, and before n - 1 is used, which would wrap for n = 0.
  if (n == 0) return {};
  // Added in 64 bits so that the sum can't wrap. A start of 4294967295 is accepted for one page
  // and refused for two.
  if (static_cast<std::uint64_t>(spec.start_number) + (n - 1) > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(Error::message(start_number_message(spec.start_number, n)));
  }
  const std::uint64_t bates = marks::bates_start(boxes).value_or(1);
  // Rearranged as a subtraction because bates + (n - 1) could itself overflow 64 bits.
  if (bates > std::numeric_limits<std::uint64_t>::max() - (n - 1)) {
    return std::unexpected(Error::message(bates_start_message(bates, n)));
  }

  auto matrices = shrink_matrices(pages, spec, page_list, copy);
  if (!matrices) return std::unexpected(matrices.error());
  for (std::size_t index : pages) {
    if (auto ready = place::prepare_page(copy, page_list[index]); !ready) {
      return std::unexpected(ready.error());
    }
  }
  // Has to happen before the new marks are placed: they are of the same kind and would be removed
  // too.
  if (replace) {
    for (std::size_t index : pages) {
      if (auto removed = place::remove_marks_of_kind(copy, page_list[index].id, place::kHeaderFooter);
          !removed) {
        return std::unexpected(removed.error());
      }
    }
  }

  // The placement functions read each page object as it stands now, so the
  // one listing above serves every page.
  const place::FontRequest font{std::string(font_resource(spec.font)),
                                std::string(font_base_name(spec.font))};
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const pages::PageEntry& page = page_list[pages[i]];
    // The map returned here supplies the font name that page_unit writes into its Tf operator, so
    // the resources come before the text.
    auto names = place::add_mark_resources(copy, page, std::nullopt, std::span(&font, 1));
    if (!names) return std::unexpected(names.error());
    const std::string unit =
        page_unit(spec, boxes, page, copy, (*names)[font.name],
                  static_cast<std::uint32_t>(spec.start_number + i), page_list.size(), bates + i, date);
    if (auto placed = place::place_on_top(copy, page, place::kHeaderFooter, cos::as_bytes(unit), false);
        !placed) {
      return std::unexpected(placed.error());
    }
    if (const auto& matrix = (*matrices)[i]) {
      const std::array<std::string, 6> numbers = matrix_texts(*matrix);
      const std::string text = fmt::format("{} cm\n", fmt::join(numbers, " "));
      // The order counts: own content left in front of the opening wrapper wouldn't be reached by
      // the cm that place_inside_wrap adds. The header and footer just placed are a mark, so the
      // new wrapper pair leaves them out and they keep their size.
      if (auto wrapped = wrap_all_own_content(copy, page.id); !wrapped)
        return std::unexpected(wrapped.error());
      if (auto shrunk = place::place_inside_wrap(copy, page.id, cos::as_bytes(text)); !shrunk) {
        return std::unexpected(shrunk.error());
      }
    }
  }
  document = std::move(copy);
  return {};
}

std::expected<std::size_t, Error> remove_marks(cos::Document& document, std::span<const std::size_t> pages,
                                               MarkKind kind) {
  // Returns before the page selection is built, so an empty list gives 0 whatever state the
  // document's pages are in.
  if (pages.empty()) return 0;
  auto selected = PageSelection::of(document, pages);
  if (!selected) return std::unexpected(selected.error());
  const PageSelection& page_list = *selected;
  std::size_t count = 0;
  for (std::size_t index : pages) {
    // A background's page may have had its own white backdrop switched off:
    // it goes back on first, while the classification still sees the page
    // as it was drawn with the background. Restored backdrops are not
    // counted.
    if (kind == MarkKind::Background) {
      if (auto restored = restore_backdrops(document, page_list[index]); !restored) {
        return std::unexpected(restored.error());
      }
    }
    auto removed = place::remove_marks_of_kind(document, page_list[index].id, mark_kind_name(kind));
    if (!removed) return std::unexpected(removed.error());
    count += *removed;
  }
  return count;
}

}  // namespace vexa::edit::apply
