// Where a tables run looks for ruled tables and which grids it keeps: the
// scan test from image coverage, the zones that keep words out of sheets,
// and table zones and stamp zones given to the detector.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ocr/tables/ruled_grids.hpp"
#include "session_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::engine::ocr::tables {
namespace {

namespace vo = ::vexa::ocr;

// A white RGBA raster with black ruled tables drawn on it.
struct RuledPage {
  std::uint32_t w, h;
  std::vector<std::uint8_t> px;
  RuledPage(std::uint32_t width, std::uint32_t height)
      : w(width), h(height), px(std::size_t{width} * height * 4, 255) {}
  void dot(std::uint32_t x, std::uint32_t y) {
    if (x >= w || y >= h) return;
    const std::size_t at = (std::size_t{y} * w + x) * 4;
    px[at] = px[at + 1] = px[at + 2] = 0;
  }
  void table(const std::vector<std::uint32_t>& xs, const std::vector<std::uint32_t>& ys) {
    for (std::uint32_t y : ys)
      for (std::uint32_t x = xs.front(); x <= xs.back(); ++x) dot(x, y);
    for (std::uint32_t x : xs)
      for (std::uint32_t y = ys.front(); y <= ys.back(); ++y) dot(x, y);
  }
  vo::Image image() const { return *vo::Image::create(px, w, h); }
};

TEST(ExclusionZones, FixedFormZonesThenScaledStampZones) {
  TableOptions options;
  options.ignore_stamp = true;
  options.stamp_zones = {{10, 20, 30, 40}, {-100, 500, 9000, 9000}};
  const std::vector<Zone> zones = exclusion_zones(options, 1000, 1400, 2.5F);
  const std::vector<Zone> expected = {
      {720, 1050, 1000, 1400}, {0, 1050, 60, 1400}, {0, 0, 1000, 70},    {0, 1358, 1000, 1400},
      {0, 0, 25, 1400},        {975, 0, 1000, 1400}, {25, 50, 75, 100}, {-250, 1250, 22500, 22500},
  };
  EXPECT_EQ(zones, expected);

  options.ignore_stamp = false;
  EXPECT_EQ(exclusion_zones(options, 1000, 1400, 2.5F),
            (std::vector<Zone>{{25, 50, 75, 100}, {-250, 1250, 22500, 22500}}));
  // A raster too narrow for a frame strip keeps the right strip at 0.
  options.ignore_stamp = true;
  options.stamp_zones.clear();
  const auto narrow = exclusion_zones(options, 1, 1, 1.0F);
  ASSERT_EQ(narrow.size(), 6u);
  EXPECT_EQ(narrow[5], (Zone{1, 0, 1, 1}));
}

TEST(WholePixels, NegativesRaisedFractionsDroppedHugeSaturated) {
  const vo::PixelRect rect = whole_pixels({-5.5F, 2.9F, 1e12F, 7.0F});
  EXPECT_EQ(rect.x0, 0u);
  EXPECT_EQ(rect.y0, 2u);
  EXPECT_EQ(rect.x1, 4294967295u);
  EXPECT_EQ(rect.y1, 7u);
}

// Four tables on a 1000 × 1400 raster: two in the upper half (the left one
// larger), two in the lower half (the right one larger).
RuledPage four_tables() {
  RuledPage page(1000, 1400);
  page.table({100, 250, 400}, {150, 250, 350, 450});  // upper left, larger
  page.table({550, 700, 850}, {150, 230, 310});       // upper right
  page.table({100, 200, 300}, {800, 880, 960});       // lower left
  page.table({500, 650, 800, 900}, {800, 900, 1000, 1100});  // lower right, larger
  return page;
}

TEST(RuledGrids, TableZonesChooseWhereAndWhichGridsAreKept) {
  const vo::Image image = four_tables().image();
  struct Case {
    const char* name;
    std::vector<Zone> table_zones;
    std::vector<Zone> stamps;  // raster pixels
    std::vector<std::uint32_t> first_columns;  // of each grid, in order
    bool region;
  };
  // Zones are in points; the raster is drawn at scale 2.
  const std::vector<Case> cases = {
      {"whole page, largest first", {}, {}, {500, 100, 550, 100}, false},
      {"two zones, largest of each", {{0, 0, 500, 300}, {0, 350, 500, 700}}, {}, {100, 500}, false},
      {"second zone off the page", {{0, 0, 500, 300}, {600, 0, 900, 300}}, {}, {100}, false},
      {"one zone keeps all it holds", {{0, 0, 500, 300}}, {}, {100, 550}, true},
      {"one empty zone searches the page", {{100, 100, 100, 300}}, {}, {500, 100, 550, 100}, false},
      {"stamp hides a table", {}, {{480, 780, 920, 1120}}, {100, 550, 100}, false},
  };
  for (const Case& c : cases) {
    TableOptions options;
    options.table_zones = c.table_zones;
    if (c.table_zones.size() == 1) options.table_zone = c.table_zones.front();
    const RuledGrids found = ruled_grids(image, options, 1000, 1400, false, 2.0F, c.stamps);
    std::vector<std::uint32_t> firsts;
    for (const vo::TableGrid& grid : found.grids) firsts.push_back(grid.columns.front());
    EXPECT_EQ(firsts, c.first_columns) << c.name;
    EXPECT_EQ(found.region.has_value(), c.region) << c.name;
  }
}

TEST(RuledGrids, RegionIsTheClampedSingleZoneAndFormZonesHideNothing) {
  const vo::Image image = four_tables().image();
  TableOptions options;
  options.table_zones = {{-10, 300, 800, 800}};
  options.table_zone = options.table_zones.front();
  const RuledGrids found = ruled_grids(image, options, 1000, 1400, false, 2.0F, {});
  ASSERT_TRUE(found.region);
  EXPECT_EQ(found.region->x0, 0u);
  EXPECT_EQ(found.region->y0, 600u);
  EXPECT_EQ(found.region->x1, 1000u);
  EXPECT_EQ(found.region->y1, 1400u);
  EXPECT_EQ(found.grids.size(), 2u);

  // The lower right table lies in the title block; the form's fixed zones
  // only keep words out of the sheets, so it is still found.
  TableOptions form;
  form.ignore_stamp = true;
  EXPECT_EQ(ruled_grids(image, form, 1000, 1400, false, 2.0F, {}).grids.size(), 4u);
}

// A 100 × 100 page drawing `content`, with an image Im0 and a form Fm0.
std::string scan_test_page(const std::string& content) {
  const std::string image =
      "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
      "/Length 1 >>\nstream\n\x80\nendstream";
  const std::string form = testing::stream("0 0 m 10 10 l S", "/Type /XObject /Subtype /Form /BBox [0 0 10 10] ");
  return testing::one_page(content, "/MediaBox [0 0 100 100]", "<< /XObject << /Im0 5 0 R /Fm0 6 0 R >> >>",
                           {image, form});
}

TEST(PageIsScan, HalfThePageCoveredByImagesMakesAScan) {
  struct Case {
    const char* name;
    std::string content;
    bool scan;
  };
  const std::vector<Case> cases = {
      {"no images", "0 0 m 100 100 l S", false},
      {"exactly half", "q 100 0 0 50 0 0 cm /Im0 Do Q", true},
      {"slightly less", "q 100 0 0 49.9 0 0 cm /Im0 Do Q", false},
      {"two quarters add up", "q 50 0 0 50 0 0 cm /Im0 Do Q q 50 0 0 50 0 0 cm /Im0 Do Q", true},
      {"flipped image", "q -100 0 0 -60 100 100 cm /Im0 Do Q", true},
      {"form placement", "q 10 0 0 6 0 0 cm /Fm0 Do Q", true},
  };
  for (const Case& c : cases) {
    test::SessionFixture fixture(scan_test_page(c.content));
    EXPECT_EQ(page_is_scan(fixture.doc(), 0), c.scan) << c.name;
    EXPECT_FALSE(page_is_scan(fixture.doc(), 1)) << c.name;
  }
}

}  // namespace
}  // namespace vexa::engine::ocr::tables
