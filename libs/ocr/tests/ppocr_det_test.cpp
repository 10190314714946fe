/*
 * Checks text detection in the order a page passes through it: cutting into tiles, turning each
 * probability map into padded boxes, merging boxes that overlapping tiles both report, and
 * splitting a line's text into words. map_with draws artificial maps, and FakeDetector returns
 * them in place of a model, so no inference runtime is loaded. The expected numbers pin down
 * thresholds, paddings and tie-breaking, so a change to any of these in the detector shows up
 * here.
 */
#include "ocr/ppocr_det.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vexa::ocr::ppocr_det {
namespace {

// A probability map with rectangles of one probability each.
struct MapRect {
  // Pixels of the map. The right and bottom edges, x + w and y + h, are exclusive.
  std::uint32_t x, y, w, h;
  float p;
};
// Rectangles must lie inside the map, as nothing clips them. Where two overlap, the later one
// wins. The background of 0.05 is low enough to yield no box.
std::vector<float> map_with(std::uint32_t width, std::uint32_t height, const std::vector<MapRect>& rects) {
  std::vector<float> map(std::size_t{width} * height, 0.05f);
  for (const auto& r : rects)
    for (std::uint32_t y = r.y; y < r.y + r.h; ++y)
      for (std::uint32_t x = r.x; x < r.x + r.w; ++x) map[std::size_t{y} * width + x] = r.p;
  return map;
}

TEST(OcrPpocrDet, TilesOverlapBy160AndEndOnMultiplesOf32) {
  // Tiles start every 800 pixels and go row by row. At 800 of 1000 there are 200 pixels left, cut
  // down to 192 = 6 * 32, so the last 8 columns and rows are not covered.
  EXPECT_EQ(
      page_tiles(1000, 1000),
      (std::vector<Tile>{{0, 0, 960, 960}, {800, 0, 192, 960}, {0, 800, 960, 192}, {800, 800, 192, 192}}));
  // 1630 wide: starts 0, 800, 1600; the last 30 columns are too few.
  EXPECT_EQ(page_tiles(1630, 40), (std::vector<Tile>{{0, 0, 960, 32}, {800, 0, 800, 32}}));
  EXPECT_TRUE(page_tiles(31, 5000).empty());
  EXPECT_TRUE(page_tiles(5000, 31).empty());
}

TEST(OcrPpocrDet, ComponentsAreFilteredByShapeAndProbability) {
  struct Case {
    const char* what;
    MapRect rect;
    std::uint32_t tile_h;
    bool kept;
  } cases[] = {
      {"100 x 20 of 0.9", {50, 50, 100, 20, 0.9f}, 960, true},
      {"7 wide: below 8", {50, 50, 7, 100, 0.9f}, 960, false},
      {"8 wide", {50, 50, 8, 100, 0.9f}, 960, true},
      {"3 high: extent below 5", {50, 50, 100, 3, 0.9f}, 960, false},
      {"400 x 10: ratio 40", {50, 50, 400, 10, 0.9f}, 960, false},
      {"300 x 10: ratio 30", {50, 50, 300, 10, 0.9f}, 960, true},
      {"390 high in a 960 tile", {50, 50, 30, 390, 0.9f}, 960, false},
      {"384 high in a 960 tile", {50, 50, 30, 384, 0.9f}, 960, true},
      {"mean 0.5 below 0.55", {50, 50, 100, 20, 0.5f}, 960, false},
      {"probability 0.29: no text pixel", {50, 50, 100, 20, 0.29f}, 960, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto map = map_with(500, 500, {c.rect});
    // The tile size is passed apart from the map size, so a 500-pixel map can be judged as part of
    // a 960 tile.
    const auto boxes = map_boxes(map, 500, 500, 500, c.tile_h);
    EXPECT_EQ(boxes.size(), c.kept ? 1u : 0u);
  }
}

TEST(OcrPpocrDet, BoxGrowsAroundTheComponentWithinTheTile) {
  // 100 x 20: padx = 5, pady = 3.6.
  auto map = map_with(300, 200, {{50, 50, 100, 20, 0.9f}, {2, 150, 40, 10, 0.8f}});
  const auto boxes = map_boxes(map, 300, 200, 300, 200);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_FLOAT_EQ(boxes[0].x0, 45);
  EXPECT_FLOAT_EQ(boxes[0].y0, 46.4f);
  EXPECT_FLOAT_EQ(boxes[0].x1, 155);
  EXPECT_FLOAT_EQ(boxes[0].y1, 73.6f);
  // Near the left edge (padx 2.5) the box stops at 0; pady is max(1.8, 1).
  EXPECT_FLOAT_EQ(boxes[1].x0, 0);
  EXPECT_FLOAT_EQ(boxes[1].y0, 148.2f);
  EXPECT_FLOAT_EQ(boxes[1].x1, 44.5f);
  // A component touching the tile's bottom right stops at the tile's size.
  auto corner = map_with(300, 200, {{250, 180, 50, 20, 0.9f}});
  // Unclipped, the box would reach 250 + 50 + 5 = 305 and 180 + 20 + 3.6 = 203.6.
  const auto cut = map_boxes(corner, 300, 200, 300, 200);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_FLOAT_EQ(cut[0].x1, 300);
  EXPECT_FLOAT_EQ(cut[0].y1, 200);
  // Diagonal neighbours are not connected: two blocks touching at a corner stay apart.
  auto diagonal = map_with(300, 200, {{10, 10, 30, 10, 0.9f}, {40, 20, 30, 10, 0.9f}});
  EXPECT_EQ(map_boxes(diagonal, 300, 200, 300, 200).size(), 2u);
}

TEST(OcrPpocrDet, MergeKeepsTheLargerOfDuplicatesAndCutBoxes) {
  // A line from 900 to 1100: whole from the tile at 800, cut at 960 from
  // the tile at 0; widths 200 and 60 differ by more than 30: both stay.
  const Box whole{900, 100, 1100, 130}, cut{900, 100, 960, 130};
  // The same line seen by two tiles, one pixel apart: one stays.
  const Box seen_a{400, 300, 600, 330}, seen_b{401, 300, 601, 330};
  const Box small{10, 10, 30, 20};
  const auto merged = merge_boxes({small, cut, seen_a, whole, seen_b});
  // The result runs from the largest area to the smallest: 6000, 6000, 1800, 200. Equal areas keep
  // their input order, which is why seen_a survives instead of seen_b and comes before whole.
  EXPECT_EQ(merged, (std::vector<Box>{seen_a, whole, cut, small}));
  // Centres further apart than half a height are different lines.
  const Box above{400, 300, 600, 330}, below{400, 316, 600, 346};
  EXPECT_EQ(merge_boxes({above, below}).size(), 2u);
  const Box near_below{400, 314, 600, 344};
  EXPECT_EQ(merge_boxes({above, near_below}).size(), 1u);
}

// A stand-in detector answering each tile with a map of its size (or a
// broken answer), recording what it was given.
struct FakeDetector {
  std::vector<std::vector<std::int64_t>> shapes;
  std::vector<float> first_values;
  enum class Answer { Map, Fail, Nothing, NotFloat, ThreeDims } answer = Answer::Map;
  std::vector<MapRect> text;  // in the first tile's pixels

  RunModel fn() {
    // The closure holds a pointer to this object, so the detector must outlive the function it
    // hands out.
    return [this](std::span<const float> in,
                  std::span<const std::int64_t> s) -> std::expected<std::vector<Tensor>, std::string> {
      // Recorded before an answer is chosen, so failed calls count too, and a size of 1 below
      // means the first tile. Later tiles get an empty map, so the text is reported once.
      shapes.emplace_back(s.begin(), s.end());
      if (first_values.empty()) first_values.assign(in.begin(), in.end());
      const auto h = static_cast<std::uint32_t>(s[2]), w = static_cast<std::uint32_t>(s[3]);
      Tensor t;
      t.type = ElementType::Float;
      t.shape = {1, 1, s[2], s[3]};
      t.values = map_with(w, h, shapes.size() == 1 ? text : std::vector<MapRect>{});
      switch (answer) {
        case Answer::Fail:
          return std::unexpected(std::string("node exploded"));
        case Answer::Nothing:
          return std::vector<Tensor>{};
        case Answer::NotFloat:
          t.type = ElementType::Other;
          break;
        case Answer::ThreeDims:
          t.shape = {1, s[2], s[3]};
          break;
        case Answer::Map:
          break;
      }
      return std::vector<Tensor>{t};
    };
  }
};

TEST(OcrPpocrDet, DetectRunsEachTileWithNormalisedRedGreenBlue) {
  const std::uint32_t w = 1000, h = 1000;
  std::vector<std::uint8_t> rgb(std::size_t{w} * h * 3);
  for (std::size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 255, rgb[i + 1] = 128, rgb[i + 2] = 0;
  FakeDetector det;
  det.text = {{100, 200, 100, 20, 0.9f}};
  auto boxes = detect_text_boxes_with(rgb, w, h, det.fn(), 1);
  ASSERT_TRUE(boxes) << boxes.error().message();
  ASSERT_EQ(det.shapes.size(), 4u);
  // Shapes are batch, channels, height, width, so the second tile, 192 wide and 960 high, has its
  // height first.
  EXPECT_EQ(det.shapes[1], (std::vector<std::int64_t>{1, 3, 960, 192}));
  EXPECT_EQ(det.shapes[3], (std::vector<std::int64_t>{1, 3, 192, 192}));
  // The input is planar: all red values, then all green, then all blue. The three probes read the
  // first red, the first green and the very last blue value, and would miss if the colours were
  // interleaved or swapped.
  const std::size_t plane = 960 * 960;
  ASSERT_EQ(det.first_values.size(), 3 * plane);
  EXPECT_NEAR(det.first_values[0], (1.0 - 0.485) / 0.229, 1e-5);
  EXPECT_NEAR(det.first_values[plane], (128 / 255.0 - 0.456) / 0.224, 1e-5);
  EXPECT_NEAR(det.first_values[2 * plane + plane - 1], (0 - 0.406) / 0.225, 1e-5);
  ASSERT_EQ(boxes->size(), 1u);
  EXPECT_FLOAT_EQ((*boxes)[0].x0, 95);
  EXPECT_FLOAT_EQ((*boxes)[0].y1, 223.6f);
}

TEST(OcrPpocrDet, DetectorFaultsFailThePage) {
  struct Case {
    FakeDetector::Answer answer;
    std::size_t inputs;
    const char* message;
  } cases[] = {
      {FakeDetector::Answer::Map, 0, "the detection model has no input"},
      {FakeDetector::Answer::Fail, 1, "node exploded"},
      {FakeDetector::Answer::Nothing, 1, "the detection model returned nothing"},
      {FakeDetector::Answer::NotFloat, 1, "the detection map is not f32"},
      {FakeDetector::Answer::ThreeDims, 1, "unexpected detection map shape"},
  };
  // A 100 x 100 page yields a single tile, so one faulty answer is enough to fail the whole page.
  const std::vector<std::uint8_t> rgb(100 * 100 * 3, 255);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    FakeDetector det;
    det.answer = c.answer;
    auto boxes = detect_text_boxes_with(rgb, 100, 100, det.fn(), c.inputs);
    ASSERT_FALSE(boxes);
    EXPECT_EQ(boxes.error().kind, Error::Kind::Recognition);
    EXPECT_EQ(boxes.error().message(), std::string("text recognition failed: ") + c.message);
  }
  // A page too small for a tile runs nothing, whatever the model.
  FakeDetector det;
  const std::vector<std::uint8_t> thin(31 * 5000 * 3, 255);
  // Zero inputs is an error in the table above, but not here, where no tile needs the model.
  auto boxes = detect_text_boxes_with(thin, 31, 5000, det.fn(), 0);
  ASSERT_TRUE(boxes);
  EXPECT_TRUE(boxes->empty());
  EXPECT_TRUE(det.shapes.empty());
}

TEST(OcrPpocrDet, LineTextSplitsIntoWordsByCharacterShare) {
  auto line = line_words("abcd  efghi", 87.5f, Box{10, 20, 120, 40});
  ASSERT_TRUE(line);
  ASSERT_EQ(line->size(), 2u);
  const Word& first = (*line)[0];
  const Word& second = (*line)[1];
  EXPECT_EQ(first.text, "abcd");
  EXPECT_EQ(second.text, "efghi");
  EXPECT_NEAR(first.x0, 10, 1e-4);
  // The two spaces take no share: 9 characters divide 110 pixels, so "abcd" gets 110 * 4 / 9 =
  // 48.89 and "efghi" starts right where it ends.
  EXPECT_NEAR(first.x1, 10 + 48.888889f, 1e-4);
  EXPECT_NEAR(second.x0, 10 + 48.888889f, 1e-4);
  EXPECT_NEAR(second.x1, 120, 1e-4);
  EXPECT_EQ(first.y0, 20);
  EXPECT_EQ(second.y1, 40);
  EXPECT_EQ(first.engine, "ppocr");
  EXPECT_EQ(second.confidence, 87.5f);
  // Characters, not bytes, share the width: "é" is one of three.
  auto accented = line_words("\xC3\xA9t\xC3\xA9", 50, Box{0, 0, 30, 10});
  ASSERT_TRUE(accented);
  // One word takes the full width, although its three characters occupy five bytes.
  EXPECT_NEAR((*accented)[0].x1, 30, 1e-4);
  struct Conf {
    float in;
    std::optional<float> out;
  } confs[] = {{NAN, std::nullopt}, {150, 100.0f}, {-3, 0.0f}};
  // NaN becomes no confidence at all, while values outside 0 to 100 are brought to the nearest
  // end.
  for (const auto& c : confs) EXPECT_EQ(line_words("x", c.in, Box{0, 0, 10, 10})->front().confidence, c.out);
  // Text without a visible character gives no result instead of an empty list, so callers must
  // test before dereferencing.
  EXPECT_FALSE(line_words(" \t ", 90, Box{0, 0, 10, 10}));
  EXPECT_FALSE(line_words("", 90, Box{0, 0, 10, 10}));
}

}  // namespace
}  // namespace vexa::ocr::ppocr_det
