/*
 * Turns print settings and page sizes into a list of sheets, each with the placements, borders and
 * cut marks to draw on it. plan_sheets drops page indexes that do not exist, checks the paper,
 * sorts its sides into short and long, and hands over to the planner for the chosen layout. The
 * planners index the sizes without checking, so they must be reached through that filter.
 * Coordinates start at the lower left corner with y going up, and a placement holds a clip in page
 * units and a matrix from page to sheet.
 */
#include "print/plan.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vexa::print {

namespace {

// The margin on both opposite edges together, taken once from each sheet dimension.
constexpr double kMargins = 2 * kSheetMargin;

struct SheetSize {
  double width = 0;
  double height = 0;
};

SheetSize oriented(double short_side, double long_side, bool landscape) {
  return landscape ? SheetSize{long_side, short_side} : SheetSize{short_side, long_side};
}

// Auto follows the page's own shape; a square page counts as portrait because the comparison is
// strict.
bool landscape_for_page(Orientation orientation, const PageSize& page) {
  switch (orientation) {
    case Orientation::Portrait:
      return false;
    case Orientation::Landscape:
      return true;
    case Orientation::Auto:
      break;
  }
  return page.width > page.height;
}

// The bounding box of a rectangle under a matrix.
Rect mapped_box(const Matrix& m, const Rect& r) {
  // All four corners are mapped, since a quarter turn swaps which of them are lowest and leftmost.
  // The min and max then give an ordered box whatever the matrix does.
  const double xs[2] = {r[0], r[2]};
  const double ys[2] = {r[1], r[3]};
  Rect box{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
           -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (const double x : xs) {
    for (const double y : ys) {
      const double tx = m[0] * x + m[2] * y + m[4];
      const double ty = m[1] * x + m[3] * y + m[5];
      box[0] = std::min(box[0], tx);
      box[1] = std::min(box[1], ty);
      box[2] = std::max(box[2], tx);
      box[3] = std::max(box[3], ty);
    }
  }
  return box;
}

// A page that has no area (an empty or broken box) cannot be placed in a
// grid cell or cut into tiles; the refusal names it.
bool placeable(const PageSize& page) {
  // The finite test is needed beside the sign test because infinity is more than 0.
  return std::isfinite(page.width) && std::isfinite(page.height) && page.width > 0 && page.height > 0;
}

PrintError unplaceable(std::uint64_t page) {
  return PrintError::invalid(fmt::format("invalid page size on page {} (it has no width or height)", page + 1));
}

// ⌈x⌉ as a count, a negative quotient counting as 0; none past 2^63.
std::optional<std::uint64_t> ceil_count(double x) {
  // Written as a negation so that NaN also gives 0.
  if (!(x > 0)) return 0;
  const double up = std::ceil(x);
  // The bound lies just under 2^63 and also stops infinity; converting a double that does not fit
  // the integer type is undefined behaviour.
  if (!(up < 9.2e18)) return std::nullopt;
  return static_cast<std::uint64_t>(up);
}

// Makes one sheet for each listed page, with the orientation chosen anew each time, so Auto can
// mix portrait and landscape sheets in one job.
std::expected<std::vector<Sheet>, PrintError> plan_single(const Single& layout, std::span<const PageSize> sizes,
                                                          std::span<const std::uint64_t> pages,
                                                          double short_side, double long_side,
                                                          Orientation orientation) {
  std::vector<Sheet> sheets;
  sheets.reserve(pages.size());
  for (const std::uint64_t page : pages) {
    const PageSize& size = sizes[page];
    const SheetSize sheet = oriented(short_side, long_side, landscape_for_page(orientation, size));
    const double w = size.width;
    const double h = size.height;
    double fit = 1;
    // A page without area keeps the scale 1, which avoids a division by zero; this layout does not
    // refuse such a page.
    if (w > 0 && h > 0) fit = std::min((sheet.width - kMargins) / w, (sheet.height - kMargins) / h);
    double s = 1;
    switch (layout.scale_mode) {
      case ScaleMode::Fit:
        s = fit;
        break;
      case ScaleMode::Actual:
        s = 1;
        break;
      case ScaleMode::Shrink:
        s = std::min(fit, 1.0);
        break;
      case ScaleMode::Custom:
        // The scale is a percentage and is checked only in Custom mode, so a bad value does no
        // harm in the others. 150 becomes the factor 1.5.
        if (!std::isfinite(layout.scale) || !(layout.scale > 0)) {
          return std::unexpected(PrintError::invalid("the scale must be more than 0%"));
        }
        s = layout.scale / 100;
        break;
    }
    Sheet out;
    out.width = sheet.width;
    out.height = sheet.height;
    // The page is centred on the full sheet, not fitted into the margins. If it is larger than the
    // sheet the offset turns negative and it overhangs equally on both sides: a width of 1000 on a
    // sheet of 612 starts at -194.
    out.placements.push_back(Placement{{0, 0, w, h},
                                       {s, 0, 0, s, (sheet.width - w * s) / 2, (sheet.height - h * s) / 2},
                                       page});
    sheets.push_back(std::move(out));
  }
  return sheets;
}

std::expected<std::vector<Sheet>, PrintError> plan_multiple(const Multiple& layout,
                                                            std::span<const PageSize> sizes,
                                                            std::span<const std::uint64_t> pages,
                                                            double short_side, double long_side,
                                                            Orientation orientation) {
  const std::uint64_t a = layout.short_count;
  const std::uint64_t b = layout.long_count;
  // Each count is capped before the two are multiplied, so the product is only formed from bounded
  // values.
  const bool product_ok = a >= 1 && b >= 1 && a <= kMaxGridCells && b <= kMaxGridCells && a * b <= kMaxGridCells;
  const std::uint64_t product = product_ok ? a * b : 0;
  // Fewer pages than cells may be asked for, which leaves the last cells empty; a larger number is
  // cut down to the grid.
  const std::uint64_t per_sheet = std::min(layout.per_sheet, product);
  if (!product_ok || per_sheet < 1) {
    return std::unexpected(PrintError::invalid("invalid number of pages per sheet"));
  }

  bool landscape = false;
  // A square grid gives no hint about the sheet, so Auto looks at the first page, which
  // plan_sheets guarantees to exist. Otherwise Auto goes by the counts: 2 by 3 turns landscape
  // with 2 rows and 3 columns, and 3 by 2 stays portrait with 2 rows and 3 columns.
  if (a == b) {
    landscape = orientation == Orientation::Landscape ||
                (orientation == Orientation::Auto && sizes[pages.front()].width > sizes[pages.front()].height);
  } else {
    landscape = orientation == Orientation::Landscape || (orientation == Orientation::Auto && a < b);
  }
  const SheetSize sheet = oriented(short_side, long_side, landscape);
  const std::uint64_t rows = landscape ? a : b;
  const std::uint64_t columns = landscape ? b : a;
  const double W = sheet.width;
  const double H = sheet.height;
  // The gaps lie only between cells, one fewer than there are rows or columns.
  const double ch = ((H - kMargins) - kCellGap * static_cast<double>(rows - 1)) / static_cast<double>(rows);
  const double cw = ((W - kMargins) - kCellGap * static_cast<double>(columns - 1)) / static_cast<double>(columns);
  if (!(ch > 0) || !(cw > 0)) return std::unexpected(PrintError::invalid("the page grid does not fit on the paper"));

  const std::uint64_t n = pages.size();
  const std::uint64_t sheet_count = (n + per_sheet - 1) / per_sheet;
  const bool cut_stack = layout.order == PageOrder::CutStack;
  std::vector<Sheet> sheets;
  sheets.reserve(static_cast<std::size_t>(sheet_count));
  for (std::uint64_t j = 0; j < sheet_count; ++j) {
    Sheet out;
    out.width = W;
    out.height = H;
    for (std::uint64_t k = 0; k < per_sheet; ++k) {
      // Cut-stack deals pages through the pile, so each cell holds consecutive pages once the
      // stack is cut. With 10 pages at 4 per sheet there are 3 sheets: the first takes positions
      // 0, 3, 6, 9, the second 1, 4, 7, and the third 2, 5, 8.
      const std::uint64_t position = cut_stack ? k * sheet_count + j : j * per_sheet + k;
      if (position >= n) continue;
      std::uint64_t row = 0;
      std::uint64_t column = 0;
      // Horizontal orders fill a row before the next, vertical ones a column. With 3 columns, cell
      // 3 is at row 1, column 0, or at column 2 when reversed; with 2 rows, a vertical order puts
      // it at column 1, row 1.
      switch (layout.order) {
        case PageOrder::Horizontal:
        case PageOrder::CutStack:
          row = k / columns, column = k % columns;
          break;
        case PageOrder::HorizontalReversed:
          row = k / columns, column = columns - 1 - (k % columns);
          break;
        case PageOrder::Vertical:
          column = k / rows, row = k % rows;
          break;
        case PageOrder::VerticalReversed:
          column = columns - 1 - (k / rows), row = k % rows;
          break;
      }
      const double x = kSheetMargin + static_cast<double>(column) * (cw + kCellGap);
      // Row 0 is the top one while y grows upwards, so rows are counted down from the top margin
      // and y is the lower edge of the cell.
      const double y = (H - kSheetMargin) - static_cast<double>(row) * (ch + kCellGap) - ch;
      const std::uint64_t page = pages[position];
      const double pw = sizes[page].width;
      const double ph = sizes[page].height;
      // Must come before the scale, which divides by both sides of the page.
      if (!placeable(sizes[page])) return std::unexpected(unplaceable(page));
      // A page is turned when it and the cell lie in different directions. Sides that differ by 1
      // or less count as square, so a tiny rounding difference does not turn a page.
      const bool turned = layout.auto_rotate && ((cw > ch) != (pw > ph)) && std::fabs(pw - ph) > 1;
      const double s = turned ? std::min(cw / ph, ch / pw) : std::min(cw / pw, ch / ph);
      // A tiny page side can push the quotient to infinity, which would make the matrix unusable.
      if (!std::isfinite(s) || s == 0) {
        return std::unexpected(PrintError::invalid("page size cannot be scaled to the grid"));
      }
      Placement placement;
      placement.page = page;
      placement.clip = {0, 0, pw, ph};
      if (turned) {
        // A quarter turn counterclockwise sends the page's height to the left of the origin, so ph
        // * s is added to bring it back into the cell. A page of 100 by 150 in a cell of 300 by
        // 200 gets s = 2, and its origin lands at x + 300, y.
        placement.matrix = {0, s, -s, 0, x + (cw - ph * s) / 2 + ph * s, y + (ch - pw * s) / 2};
      } else {
        placement.matrix = {s, 0, 0, s, x + (cw - pw * s) / 2, y + (ch - ph * s) / 2};
      }
      // The border follows the placed page, not the cell, so it hugs the page where the
      // proportions differ.
      if (layout.border) out.borders.push_back(mapped_box(placement.matrix, placement.clip));
      out.placements.push_back(placement);
    }
    if (cut_stack) {
      for (std::uint64_t i = 1; i < columns; ++i) {
        // Column i starts at the margin plus i steps; going back half a gap puts the mark in the
        // middle between two cells. Only short strokes near the sheet's edges are drawn.
        const double x = kSheetMargin + static_cast<double>(i) * (cw + kCellGap) - kCellGap / 2;
        out.marks.push_back({x, 18, x, 26});
        out.marks.push_back({x, H - 26, x, H - 18});
      }
      for (std::uint64_t i = 1; i < rows; ++i) {
        const double y = (H - kSheetMargin) - static_cast<double>(i) * (ch + kCellGap) + kCellGap / 2;
        out.marks.push_back({18, y, 26, y});
        out.marks.push_back({W - 26, y, W - 18, y});
      }
    }
    sheets.push_back(std::move(out));
  }
  return sheets;
}

// Puts two pages side by side on landscape sheets so that the folded stack reads in order. The
// orientation setting has no part in it, and nothing is refused here, so it returns a plain
// vector.
std::vector<Sheet> plan_booklet(const Booklet& layout, std::span<const PageSize> sizes,
                                std::span<const std::uint64_t> pages, double S, double L) {
  const std::uint64_t n = pages.size();
  // Each folded sheet carries four pages, so the count is rounded up to a multiple of 4. Six pages
  // give 8 positions, the last two of them blank.
  const std::uint64_t P = 4 * ((n + 3) / 4);
  // Only the outer edge of each half keeps a margin; the two halves meet at the fold, at L / 2.
  const double half_w = L / 2 - kSheetMargin;
  const double half_h = S - kMargins;

  auto place = [&](Sheet& side, std::uint64_t position, double box_x) {
    // Padding positions draw nothing, but their side is still output. A single page gives a back
    // without placements, which keeps fronts and backs paired.
    if (position >= n) return;
    const std::uint64_t page = pages[position];
    const double pw = sizes[page].width;
    const double ph = sizes[page].height;
    const double s = pw > 0 && ph > 0 ? std::min(half_w / pw, half_h / ph) : 1;
    const double e = box_x + (half_w - pw * s) / 2;
    const double f = kSheetMargin + (half_h - ph * s) / 2;
    side.placements.push_back(Placement{{0, 0, pw, ph}, {s, 0, 0, s, e, f}, page});
  };
  auto side = [&](std::uint64_t left, std::uint64_t right) {
    if (layout.bind_right) std::swap(left, right);
    Sheet out;
    out.width = L;
    out.height = S;
    place(out, left, kSheetMargin);
    place(out, right, L / 2);
    return out;
  };

  std::vector<Sheet> sheets;
  for (std::uint64_t i = 0; i < P / 4; ++i) {
    // The outermost sheet comes first, and pairs move inwards from both ends. Eight pages give
    // positions 7 and 0 on the first front, 1 and 6 on its back, then 5 and 2, and 3 and 4. With
    // both sides wanted, front and back must alternate in this order.
    if (layout.booklet_subset != BookletSides::Back) sheets.push_back(side(P - 1 - 2 * i, 2 * i));
    if (layout.booklet_subset != BookletSides::Front) sheets.push_back(side(2 * i + 1, P - 2 - 2 * i));
  }
  return sheets;
}

std::expected<std::vector<Sheet>, PrintError> plan_poster(const Poster& layout, std::span<const PageSize> sizes,
                                                          std::span<const std::uint64_t> pages,
                                                          double short_side, double long_side,
                                                          Orientation orientation) {
  if (!std::isfinite(layout.scale) || !(layout.scale > 0) || !std::isfinite(layout.overlap) ||
      layout.overlap < 0) {
    return std::unexpected(PrintError::invalid("invalid tile scale or overlap"));
  }
  const double s = layout.scale / 100;
  const double overlap = layout.overlap;
  std::vector<Sheet> sheets;
  for (const std::uint64_t page : pages) {
    const PageSize& size = sizes[page];
    // One tile of a page without area would print a blank sheet.
    if (!placeable(size)) return std::unexpected(unplaceable(page));
    const SheetSize sheet = oriented(short_side, long_side, landscape_for_page(orientation, size));
    const double W = sheet.width;
    const double H = sheet.height;
    // With this held, each step below is larger than the overlap and so above zero, which the
    // divisions by the steps rely on.
    if (2 * overlap >= std::min(W - kMargins, H - kMargins)) {
      return std::unexpected(PrintError::invalid("the overlap is larger than the tile"));
    }
    const double step_w = W - kMargins - overlap;
    const double step_h = H - kMargins - overlap;
    const double pw = size.width;
    const double ph = size.height;
    // n tiles cover n steps plus one overlap, hence the overlap is taken off first. With 500
    // printable, an overlap of 20 and a scaled width of 1000, 980 / 480 rounds up to 3 tiles.
    const auto columns_count = ceil_count((pw * s - overlap) / step_w);
    const auto rows_count = ceil_count((ph * s - overlap) / step_h);
    // A page smaller than the overlap would come to no tiles, so one is the least. That leaves 0
    // free to mean a count too large for ceil_count, and the test below refuses it.
    const std::uint64_t columns = columns_count ? std::max<std::uint64_t>(1, *columns_count) : 0;
    const std::uint64_t rows = rows_count ? std::max<std::uint64_t>(1, *rows_count) : 0;
    // The cap holds for the whole request, not only for each page: a long
    // page list would otherwise multiply it.
    if (columns == 0 || rows == 0 || columns > kMaxPosterTiles || rows > kMaxPosterTiles ||
        columns * rows > kMaxPosterTiles - sheets.size()) {
      return std::unexpected(PrintError::invalid("the poster would need more than 1024 sheets"));
    }
    for (std::uint64_t r = 0; r < rows; ++r) {
      for (std::uint64_t c = 0; c < columns; ++c) {
        const double cx = static_cast<double>(c) * step_w;
        // cx and top are measured on the scaled page. Tiles run left to right and from the top row
        // down, so top starts at the scaled height and falls by one step for each row.
        const double top = ph * s - static_cast<double>(r) * step_h;
        Sheet out;
        out.width = W;
        out.height = H;
        // The clip is divided by s because it is in page units, while the matrix moves the tile's
        // left and top edges onto the margins. Clips of the last column and row may reach past the
        // page, which leaves that part of the sheet empty.
        out.placements.push_back(Placement{{cx / s, (top - (H - kMargins)) / s, (cx + W - kMargins) / s, top / s},
                                           {s, 0, 0, s, kSheetMargin - cx, (H - kSheetMargin) - top},
                                           page});
        if (layout.cut_marks) {
          out.marks = {{16, 18, 2, 18},
                       {18, 16, 18, 2},
                       {W - 16, 18, W - 2, 18},
                       {W - 18, 16, W - 18, 2},
                       {16, H - 18, 2, H - 18},
                       {18, H - 16, 18, H - 2},
                       {W - 16, H - 18, W - 2, H - 18},
                       {W - 18, H - 16, W - 18, H - 2}};
        }
        sheets.push_back(std::move(out));
      }
    }
  }
  return sheets;
}

// Declared ahead so that plan_sheets can call it. The unnamed namespace reopened further down is
// the same one, so the two signatures must stay identical.
std::expected<std::vector<Sheet>, PrintError> plan_layout(std::span<const PageSize> page_sizes,
                                                          const std::vector<std::uint64_t>& pages,
                                                          const PrintSettings& settings, double S, double L);

}  // namespace

std::expected<std::vector<Sheet>, PrintError> plan_sheets(std::span<const PageSize> page_sizes,
                                                          const PrintSettings& settings) {
  std::vector<std::uint64_t> pages;
  pages.reserve(settings.pages.size());
  for (const std::uint64_t page : settings.pages) {
    // Unknown indexes are dropped without an error, while order and repeats are kept.
    if (page < page_sizes.size()) pages.push_back(page);
  }
  if (pages.empty()) return std::unexpected(PrintError::no_pages());

  const double pw = settings.paper.width;
  const double ph = settings.paper.height;
  // Infinity would pass the minimum, and NaN compares false with everything, so both need the
  // finite test.
  if (!std::isfinite(pw) || !std::isfinite(ph) || pw < kMinPaperSide || ph < kMinPaperSide) {
    return std::unexpected(PrintError::invalid("invalid paper size"));
  }
  // Paper given as 842 by 595 is therefore treated like 595 by 842; only the orientation rules
  // turn the sheet.
  const double S = std::min(pw, ph);
  const double L = std::max(pw, ph);

  auto sheets = plan_layout(page_sizes, pages, settings, S, L);
  // The limit is applied to the finished plan, as the sheet count depends on the layout: a booklet
  // side or a poster tile each counts as one.
  if (sheets && sheets->size() > kMaxJobSheets) {
    return std::unexpected(PrintError::too_many_sheets(sheets->size(), kMaxJobSheets));
  }
  return sheets;
}

namespace {

// Picks the planner from the type held in the settings. A new layout needs its own branch before
// the last line, because std::get throws when the variant holds anything but Poster.
std::expected<std::vector<Sheet>, PrintError> plan_layout(std::span<const PageSize> page_sizes,
                                                          const std::vector<std::uint64_t>& pages,
                                                          const PrintSettings& settings, double S, double L) {
  if (const auto* single = std::get_if<Single>(&settings.layout)) {
    return plan_single(*single, page_sizes, pages, S, L, settings.orientation);
  }
  if (const auto* multiple = std::get_if<Multiple>(&settings.layout)) {
    return plan_multiple(*multiple, page_sizes, pages, S, L, settings.orientation);
  }
  if (const auto* booklet = std::get_if<Booklet>(&settings.layout)) {
    return plan_booklet(*booklet, page_sizes, pages, S, L);
  }
  return plan_poster(std::get<Poster>(settings.layout), page_sizes, pages, S, L, settings.orientation);
}

}  // namespace

}  // namespace vexa::print
