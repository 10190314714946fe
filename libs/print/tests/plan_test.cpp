/*
 * Plans sheets from page sizes and print settings and checks the geometry that comes back: sheet
 * size, placement matrices, clips, borders and marks. settings_for and error_of keep the cases
 * short, and plans that succeed are read through matrix entries 0 and 3 for scale and 4 and 5 for
 * the offset. Sizes are in points with y growing upward, and page lists hold zero-based indexes
 * into the size list. Separate tests cover refusals, single pages, grids, booklets and posters,
 * followed by the default grid table and the media names.
 */
#include "print/plan.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace vexa::print {
namespace {

constexpr PageSize kLetterPage{612, 792};
// A4 is 210 × 297 mm, which at 72 points to the inch comes to 595.28 × 841.89 after rounding.
constexpr PageSize kA4Page{595.28, 841.89};

// Unless a test says otherwise, the paper is Letter and the planner picks the orientation itself.
PrintSettings settings_for(Layout layout, std::vector<std::uint64_t> pages, Paper paper = named_paper(0),
                           Orientation orientation = Orientation::Auto) {
  PrintSettings settings;
  settings.layout = layout;
  settings.pages = std::move(pages);
  settings.paper = paper;
  settings.orientation = orientation;
  return settings;
}

// Gives "" for a plan that succeeds, so the tables can hold accepted and refused settings side by
// side.
std::string error_of(std::span<const PageSize> sizes, const PrintSettings& settings) {
  const auto plan = plan_sheets(sizes, settings);
  return plan ? "" : plan.error().fmt();
}

// The 1-based page entry each cell of a sheet shows, in placement order.
std::vector<std::uint64_t> shown(const Sheet& sheet) {
  std::vector<std::uint64_t> pages;
  for (const Placement& p : sheet.placements) pages.push_back(p.page + 1);
  return pages;
}

TEST(PlanSheets, RefusesWhatCannotBePlanned) {
  const std::vector<PageSize> one(1, kLetterPage);
  // 17 × 16 makes 272 cells and is refused, while the 16 × 16 grid below, 256 cells, is accepted
  // on Letter but does not fit on paper of 100 × 100 points.
  Multiple too_many = nup_grid(2);
  too_many.short_count = 17, too_many.long_count = 16;
  Multiple most = nup_grid(256);
  most.short_count = 16, most.long_count = 16;
  Poster half_overlap;
  // Letter width less an 18 point margin on both sides is 576, so this overlap is 288, half the
  // tile's width, and already refused.
  half_overlap.overlap = (612 - 36) / 2.0;
  Poster huge;
  // The scale is in percent: the page becomes 612000 points wide, and over tiles of 576 points one
  // row alone takes more than 1024 sheets.
  huge.scale = 100000;
  // Indexes past the size list are dropped: {3, 7} leaves nothing to print, but {0, 7} still plans
  // page 1. Paper sides are accepted from 72 points up, so 71.9 fails and 72 passes, and NaN is
  // refused too.
  const struct {
    PrintSettings settings;
    std::string error;
  } cases[] = {
      {settings_for(Single{}, {3, 7}), "there are no pages to print"},
      {settings_for(Single{}, {0, 7}), ""},
      {settings_for(Single{}, {0}, Paper{71.9, 800}), "invalid paper size"},
      {settings_for(Single{}, {0}, Paper{72, 72}), ""},
      {settings_for(Single{}, {0}, Paper{NAN, 800}), "invalid paper size"},
      {settings_for(Single{ScaleMode::Custom, 0}, {0}), "the scale must be more than 0%"},
      {settings_for(Single{ScaleMode::Custom, INFINITY}, {0}), "the scale must be more than 0%"},
      {settings_for(too_many, {0}), "invalid number of pages per sheet"},
      {settings_for(most, {0}), ""},
      {settings_for(most, {0}, Paper{100, 100}), "the page grid does not fit on the paper"},
      {settings_for(half_overlap, {0}), "the overlap is larger than the tile"},
      {settings_for(Poster{200, -1, true}, {0}), "invalid tile scale or overlap"},
      {settings_for(huge, {0}), "the poster would need more than 1024 sheets"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(one, c.settings), c.error) << c.error;

  // A page without area is refused by name in grids and posters, wherever
  // it comes in the list.
  const std::vector<PageSize> empty_second = {kLetterPage, {0, 0}, {NAN, 792}, {612, -1}};
  // The message names the page's number in the document, not its place in the list: {0, 0, 3}
  // reports page 4. An unplaceable page that is not listed does no harm, as the last row shows.
  const struct {
    Layout layout;
    std::vector<std::uint64_t> pages;
    std::string error;
  } unplaceable[] = {
      {nup_grid(2), {1}, "invalid page size on page 2 (it has no width or height)"},
      {nup_grid(4), {0, 1}, "invalid page size on page 2 (it has no width or height)"},
      {nup_grid(16), {0, 0, 3}, "invalid page size on page 4 (it has no width or height)"},
      {nup_grid(4), {2}, "invalid page size on page 3 (it has no width or height)"},
      {Poster{}, {1, 0}, "invalid page size on page 2 (it has no width or height)"},
      {Poster{}, {0, 2}, "invalid page size on page 3 (it has no width or height)"},
      {Poster{}, {0}, ""},
  };
  for (const auto& c : unplaceable) EXPECT_EQ(error_of(empty_second, settings_for(c.layout, c.pages)), c.error);
  // A job of more sheets than one job may print.
  std::vector<std::uint64_t> many(kMaxJobSheets + 1, 0);
  EXPECT_EQ(error_of(one, settings_for(Single{}, many)),
            "the job would print 100001 sheets, more than the 100000 one print job takes");
  // Exactly 100000 sheets are still accepted.
  many.pop_back();
  EXPECT_EQ(error_of(one, settings_for(Single{}, many)), "");
  // The list is back at 100001 entries, but two to a sheet they need 50001 sheets, so the limit
  // counts sheets and not pages.
  many.push_back(0);
  EXPECT_EQ(error_of(one, settings_for(nup_grid(2), many)), "");

  // One zero side is enough for a refusal, even with a usable height.
  const std::vector<PageSize> flat = {{0, 792}};
  EXPECT_EQ(error_of(flat, settings_for(nup_grid(2), {0})), "invalid page size on page 1 (it has no width or height)");
}

TEST(PlanSheets, SinglePagesAreScaledAndCentred) {
  const std::vector<PageSize> sizes = {kLetterPage, {2000, 1000}, {100, 100}};
  auto fit = plan_sheets(sizes, settings_for(Single{}, {0}));
  ASSERT_TRUE(fit);
  const Placement& p = (*fit)[0].placements[0];
  EXPECT_EQ((*fit)[0].width, 612);
  // The margins leave 576 of 612 points, a factor of 16/17. The height would allow 756/792, which
  // is larger, so the width decides and the offset across is exactly the margin of 18.
  EXPECT_NEAR(p.matrix[0], 16.0 / 17, 1e-12);
  EXPECT_NEAR(p.matrix[4], 18, 1e-9);
  EXPECT_NEAR(p.matrix[5], (792 - 792 * 16.0 / 17) / 2, 1e-9);

  // A wide page turns the sheet; actual size overhangs; shrink never enlarges.
  auto actual = plan_sheets(sizes, settings_for(Single{ScaleMode::Actual}, {1, 2}));
  ASSERT_TRUE(actual);
  EXPECT_EQ((*actual)[0].width, 792);
  // At scale 1 the 2000 × 1000 page is centred on a 792 × 612 sheet, so both offsets are negative,
  // -604 and -194, and the page hangs over on all four sides.
  EXPECT_EQ((*actual)[0].placements[0].matrix, (Matrix{1, 0, 0, 1, (792 - 2000) / 2.0, (612 - 1000) / 2.0}));
  auto shrink = plan_sheets(sizes, settings_for(Single{ScaleMode::Shrink}, {2}));
  ASSERT_TRUE(shrink);
  // The 100 × 100 page already fits on the sheet, so its scale stays 1.
  EXPECT_EQ((*shrink)[0].placements[0].matrix[0], 1);
  // Listing the same page twice gives two sheets, and the orientation is forced because a square
  // page suggests none.
  auto custom = plan_sheets(sizes, settings_for(Single{ScaleMode::Custom, 50}, {2, 2}, named_paper(0),
                                                Orientation::Landscape));
  ASSERT_TRUE(custom);
  ASSERT_EQ(custom->size(), 2u);
  EXPECT_EQ((*custom)[1].placements[0].matrix[0], 0.5);
  EXPECT_EQ((*custom)[1].width, 792);
}

TEST(PlanSheets, GridsFollowTheirOrder) {
  const std::vector<PageSize> sizes(5, kA4Page);
  const Paper a4 = named_paper(4);

  auto two_up = plan_sheets(sizes, settings_for(nup_grid(2), {0, 1}, a4));
  ASSERT_TRUE(two_up);
  EXPECT_GT((*two_up)[0].width, (*two_up)[0].height);  // landscape: 1 row, 2 columns
  // Entry 4 is the horizontal offset, so the first page lies left of the second.
  EXPECT_LT((*two_up)[0].placements[0].matrix[4], (*two_up)[0].placements[1].matrix[4]);
  // Half a landscape A4 is an upright cell: the page is not turned.
  EXPECT_GT((*two_up)[0].placements[0].matrix[0], 0);
  const std::vector<PageSize> wide(2, PageSize{841.89, 595.28});
  auto turned = plan_sheets(wide, settings_for(nup_grid(2), {0, 1}, a4));
  ASSERT_TRUE(turned);
  // A quarter turn moves the scale into entries 1 and 2 and leaves entry 0 at zero; this is how
  // the test tells a turned page from an upright one.
  EXPECT_EQ((*turned)[0].placements[0].matrix[0], 0);
  Multiple kept = nup_grid(2);
  // Without automatic turning the wide page stays upright in the narrow cell and is only scaled.
  kept.auto_rotate = false;
  auto unturned = plan_sheets(wide, settings_for(kept, {0, 1}, a4));
  ASSERT_TRUE(unturned);
  EXPECT_GT((*unturned)[0].placements[0].matrix[0], 0);
  auto portrait = plan_sheets(sizes, settings_for(nup_grid(2), {0, 1}, a4, Orientation::Portrait));
  ASSERT_TRUE(portrait);
  EXPECT_LT((*portrait)[0].width, (*portrait)[0].height);  // 2 rows, 1 column: first on top
  // Entry 5 is the vertical offset and y grows upward, so the larger value is the upper cell.
  EXPECT_GT((*portrait)[0].placements[0].matrix[5], (*portrait)[0].placements[1].matrix[5]);

  const std::vector<std::uint64_t> five = {0, 1, 2, 3, 4};
  auto four_up = plan_sheets(sizes, settings_for(nup_grid(4), five, a4));
  ASSERT_TRUE(four_up);
  ASSERT_EQ(four_up->size(), 2u);
  EXPECT_EQ(shown((*four_up)[1]), (std::vector<std::uint64_t>{5}));
  const Placement& lone = (*four_up)[1].placements[0];
  const Placement& top_left = (*four_up)[0].placements[0];
  // A sheet that is not full keeps the same grid: page 5 sits in the first cell at the same scale
  // and offset as page 1, and is not enlarged or centred.
  EXPECT_EQ(lone.matrix, top_left.matrix);

  Multiple cut = nup_grid(4);
  // Five pages on two sheets: a cell runs through the stack before the next cell starts, so cell 0
  // holds pages 1 and 2, cell 1 holds 3 and 4, and cell 2 holds 5. Cutting the stack and laying
  // the piles on each other restores the order.
  cut.order = PageOrder::CutStack;
  auto stacked = plan_sheets(sizes, settings_for(cut, five, a4));
  ASSERT_TRUE(stacked);
  EXPECT_EQ(shown((*stacked)[0]), (std::vector<std::uint64_t>{1, 3, 5}));
  EXPECT_EQ(shown((*stacked)[1]), (std::vector<std::uint64_t>{2, 4}));
  // Cells 0, 1, 2 of sheet 1: top left, top right, bottom left.
  EXPECT_LT((*stacked)[0].placements[0].matrix[4], (*stacked)[0].placements[1].matrix[4]);
  EXPECT_GT((*stacked)[0].placements[0].matrix[5], (*stacked)[0].placements[2].matrix[5]);
  EXPECT_EQ((*stacked)[0].marks.size(), 4u);

  // Reading order of a 2 × 2 sheet's cells (x left/right, y top/bottom).
  const struct {
    PageOrder order;
    std::array<std::pair<int, int>, 4> cells;  // (column, row) of slots 0..3
  } orders[] = {
      {PageOrder::Horizontal, {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}}},
      {PageOrder::HorizontalReversed, {{{1, 0}, {0, 0}, {1, 1}, {0, 1}}}},
      {PageOrder::Vertical, {{{0, 0}, {0, 1}, {1, 0}, {1, 1}}}},
      {PageOrder::VerticalReversed, {{{1, 0}, {1, 1}, {0, 0}, {0, 1}}}},
  };
  // Borders are switched on because they show where a cell lies, independent of how the page is
  // fitted inside it; borders[k] belongs to slot k.
  for (const auto& o : orders) {
    Multiple grid = nup_grid(4);
    grid.order = o.order;
    grid.border = true;
    auto plan = plan_sheets(sizes, settings_for(grid, {0, 1, 2, 3}, a4));
    ASSERT_TRUE(plan);
    const Sheet& sheet = (*plan)[0];
    ASSERT_EQ(sheet.borders.size(), 4u);
    for (int k = 0; k < 4; ++k) {
      const Rect& b = sheet.borders[k];
      const int column = b[0] < sheet.width / 2 ? 0 : 1;
      // y grows upward, so a cell whose lower edge is above the middle of the sheet is in the top
      // row, row 0.
      const int row = b[1] > sheet.height / 2 ? 0 : 1;
      EXPECT_EQ(std::make_pair(column, row), o.cells[k]) << static_cast<int>(o.order) << " slot " << k;
    }
  }
}

TEST(PlanSheets, BookletsPairPagesForFolding) {
  const std::vector<PageSize> sizes(8, kLetterPage);
  // Tells the halves apart by the horizontal offset of the placement; a half without a placement
  // keeps its 0.
  auto halves = [](const Sheet& sheet) {
    // 1-based page entry of the left and right half, 0 for a blank half.
    std::pair<std::uint64_t, std::uint64_t> out{0, 0};
    for (const Placement& p : sheet.placements) {
      (p.matrix[4] < sheet.width / 2 ? out.first : out.second) = p.page + 1;
    }
    return out;
  };
  using Halves = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  auto sides = [&](Booklet booklet, std::vector<std::uint64_t> pages) {
    Halves out;
    auto plan = plan_sheets(sizes, settings_for(booklet, pages));
    // ASSERT macros return without a value, which this lambda cannot do, so the check is an EXPECT
    // followed by a return of its own.
    EXPECT_TRUE(plan);
    if (!plan) return out;
    for (const Sheet& sheet : *plan) {
      EXPECT_GT(sheet.width, sheet.height);
      out.push_back(halves(sheet));
    }
    return out;
  };
  // Sides come as front, back, front, back. In a booklet of eight pages the two halves of a side
  // add up to 9: 8 and 1, 2 and 7, 6 and 3, 4 and 5.
  EXPECT_EQ(sides({}, {0, 1, 2, 3, 4, 5, 6, 7}), (Halves{{8, 1}, {2, 7}, {6, 3}, {4, 5}}));
  // Five pages are padded to eight, the next multiple of four. The places of pages 6, 7 and 8 stay
  // blank, and they fall beside 3, 2 and 1.
  EXPECT_EQ(sides({}, {0, 1, 2, 3, 4}), (Halves{{0, 1}, {2, 0}, {0, 3}, {4, 5}}));
  // The second setting swaps the halves of a side: page 1 is now on the left of the first side.
  EXPECT_EQ(sides({BookletSides::Both, true}, {0, 1, 2, 3}), (Halves{{1, 4}, {3, 2}}));
  // Front keeps the first and third of the four sides and Back the second and fourth, so the two
  // runs together make the whole booklet.
  EXPECT_EQ(sides({BookletSides::Front, false}, {0, 1, 2, 3, 4, 5, 6, 7}), (Halves{{8, 1}, {6, 3}}));
  EXPECT_EQ(sides({BookletSides::Back, false}, {0, 1, 2, 3, 4, 5, 6, 7}), (Halves{{2, 7}, {4, 5}}));
}

TEST(PlanSheets, PostersTileTheEnlargedPage) {
  const std::vector<PageSize> sizes = {kA4Page};
  auto plan = plan_sheets(sizes, settings_for(Poster{}, {0}, named_paper(4), Orientation::Portrait));
  ASSERT_TRUE(plan);
  // The page is doubled to 1190.56 × 1683.78 points. A tile prints 559.28 × 805.89 and later ones
  // add 18 less for the overlap, so two reach only 1100.56 across and 1593.78 down: three columns
  // by three rows.
  ASSERT_EQ(plan->size(), 9u);
  const double W = 595.28, H = 841.89;
  for (const Sheet& tile : *plan) {
    ASSERT_EQ(tile.placements.size(), 1u);
    ASSERT_EQ(tile.marks.size(), 8u);
    const Placement& p = tile.placements[0];
    // The clip, placed by the matrix, fills the printable area exactly.
    EXPECT_NEAR(p.matrix[0] * p.clip[0] + p.matrix[4], 18, 1e-9);
    EXPECT_NEAR(p.matrix[0] * p.clip[2] + p.matrix[4], W - 18, 1e-9);
    EXPECT_NEAR(p.matrix[3] * p.clip[1] + p.matrix[5], 18, 1e-9);
    EXPECT_NEAR(p.matrix[3] * p.clip[3] + p.matrix[5], H - 18, 1e-9);
  }
  // Neighbouring tiles share the overlap; the first tile holds the top left.
  const Placement& first = (*plan)[0].placements[0];
  const Placement& second = (*plan)[1].placements[0];
  // Clips are measured on the unscaled page; times 2, the poster's enlargement, the shared 9
  // points become the 18 points of overlap on paper.
  EXPECT_NEAR((first.clip[2] - second.clip[0]) * 2, 18, 1e-9);
  EXPECT_NEAR(first.clip[3], 841.89, 1e-9);
  EXPECT_NEAR(first.clip[0], 0, 1e-12);

  Poster plain;
  plain.cut_marks = false;
  plain.scale = 100;
  auto one = plan_sheets(sizes, settings_for(plain, {0, 0}, named_paper(4)));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->size(), 8u);  // 100% of A4 on A4 less margins: 2 × 2 for each entry
  EXPECT_TRUE((*one)[0].marks.empty());

  // 114 pages of nine tiles each pass 1024 sheets: the request is refused.
  const std::vector<PageSize> many(114, kA4Page);
  std::vector<std::uint64_t> entries(114);
  for (std::uint64_t i = 0; i < entries.size(); ++i) entries[i] = i;
  EXPECT_EQ(error_of(many, settings_for(Poster{}, entries, named_paper(4), Orientation::Portrait)),
            "the poster would need more than 1024 sheets");
  // 113 pages make 1017 tiles and pass, 114 make 1026, so the limit counts the sheets of the whole
  // request and not of one page.
  entries.resize(113);
  EXPECT_EQ(error_of(many, settings_for(Poster{}, entries, named_paper(4), Orientation::Portrait)), "");
}

TEST(NupGrid, DefaultGrids) {
  // For 3, 5, 8 and 12 the short count is the square root rounded up, and the long count is n
  // divided by it, rounded up: 12 gives 4 and 3. For 2 and 6 the smaller count comes first
  // instead. per_sheet stays at n even when the grid has spare cells, as with 3 pages on 2 × 2,
  // and 0 is treated as 1.
  const struct {
    std::uint64_t n, short_count, long_count, per_sheet;
  } cases[] = {{2, 1, 2, 2}, {4, 2, 2, 4}, {6, 2, 3, 6}, {9, 3, 3, 9}, {16, 4, 4, 16}, {1, 1, 1, 1},
               {0, 1, 1, 1}, {3, 2, 2, 3}, {5, 3, 2, 5}, {8, 3, 3, 8}, {12, 4, 3, 12}, {256, 16, 16, 256}};
  for (const auto& c : cases) {
    const Multiple grid = nup_grid(c.n);
    EXPECT_EQ(grid.short_count, c.short_count) << c.n;
    EXPECT_EQ(grid.long_count, c.long_count) << c.n;
    EXPECT_EQ(grid.per_sheet, c.per_sheet) << c.n;
    EXPECT_TRUE(grid.auto_rotate);
  }
}

TEST(MediaName, NamedPapersOnly) {
  EXPECT_EQ(media_name(named_paper(6)), "iso_a6_105x148mm");
  EXPECT_EQ(media_name(named_paper(0)), "Letter");
  // A paper given only by its measurements has no media name, so no media option is made for it
  // either.
  EXPECT_EQ(media_name(Paper{500, 700}), std::nullopt);
  EXPECT_EQ(media_option(named_paper(20)), (std::pair<std::string, std::string>("media", "Env10")));
  EXPECT_EQ(media_option(Paper{500, 700}), std::nullopt);
  EXPECT_EQ(PrintError::page_out_of_range(12, 10).fmt(), "page 12 does not exist; the document has 10 pages");
}

}  // namespace
}  // namespace vexa::print
