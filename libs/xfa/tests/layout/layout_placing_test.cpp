// Placing items on the pages of a layout under its limits (steps, items,
// picture bytes), pictures fitted into their boxes, notices, the state a
// run starts with, moving items and the blocks pagination keeps together.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "xfa/layout/items.hpp"
#include "xfa/layout/messages.hpp"
#include "xfa/layout/placing.hpp"
#include "xfa/layout/state.hpp"

namespace vexa::xfa::layout {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kMiB = 1024 * 1024;

// A layout run over a form with two page areas and no data.
struct LayoutRun {
  // Declared before state on purpose: members are initialised in order, and the state keeps the
  // address of this form. A copied run would therefore still point at the form of the run it was
  // copied from.
  Template form;
  LayoutState state{form, std::make_shared<const std::vector<PageArea>>(2), nullptr};

  // Adds a blank page by hand and sets the mode, which a new state holds as 2. No page area is
  // chosen and no use of one is counted, so the tests depend only on placing.
  void start_page() {
    state.pages.push_back(LayoutPage{});
    state.mode = 0;
  }
  // Needs a page: back() on an empty vector is undefined, so start_page() comes first. A later
  // start_page() may move the pages and leave an earlier reference dangling.
  const std::vector<Item>& items() const { return state.pages.back().items; }
};

// A box of 1 by 1 whose x tells one fill from another, so that comparing item lists also checks
// their order.
Item fill(double x = 0) { return FillItem{Rect{x, 0, 1, 1}, Color{}}; }

// The signature and header chunk of a PNG of the given pixel size.
std::shared_ptr<const Bytes> png(std::uint32_t width, std::uint32_t height) {
  Bytes b = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // PNG stores its numbers with the highest byte first: a width of 400 becomes 0, 0, 1, 144.
  for (const std::uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
  // 33 bytes are the 8 of the signature, 4 of length, 4 of chunk type, 13 of header data and 4 of
  // checksum. The checksum stays zero and no pixels follow, so these bytes serve only code that
  // reads the size from the header.
  b.resize(33, 0);
  // The bit depth follows the width at offset 16 and the height at offset 20.
  b[24] = 8;
  return std::make_shared<const Bytes>(std::move(b));
}

TEST(LayoutPlacingState, StartsWithoutPages) {
  Subform root;
  root.common.name = "form";
  Area area;
  area.common.name = "a";
  root.children.emplace_back(std::move(area));
  Template form;
  form.root = std::move(root);
  auto areas = std::make_shared<const std::vector<PageArea>>(3);

  LayoutState state(form, areas, nullptr);
  // One use counter for each of the three page areas, all starting at zero.
  EXPECT_EQ(state.area_uses, (std::vector<std::uint64_t>{0, 0, 0}));
  EXPECT_EQ(state.mode, 2);
  EXPECT_FALSE(state.has_page());
  EXPECT_TRUE(state.pages.empty());
  EXPECT_EQ(state.form, &form);
  // Compares the pointers: the state shares the page set it was given.
  EXPECT_EQ(state.page_set, areas);
  EXPECT_EQ(state.data_index, nullptr);
  EXPECT_EQ(state.steps + state.item_count + state.picture_bytes + state.field_count, 0u);
  // Areas make no level in the data.
  EXPECT_EQ(state.data_path("form[0].a[0].x[2]"), (som::Path{{"form", 0}, {"x", 2}}));

  // The index hands out pointers into this tree, as the last check shows, so the tree has to
  // outlive the state and keep its nodes in place.
  DataTree data{"data", "", {DataNode{"x", "1", {}}}};
  LayoutState with_data(form, areas, &data);
  ASSERT_NE(with_data.data_index, nullptr);
  const som::Path path{{"x", 0}};
  EXPECT_EQ(with_data.data_index->find(path), &data.children[0]);
}

// add_step() counts first and then tells whether the budget is passed. Reaching kMaxSteps exactly
// still returns false; the next step returns true.
TEST(LayoutPlacingState, StepsSaturate) {
  LayoutRun run;
  run.state.steps = kMaxSteps - 1;
  EXPECT_FALSE(add_step(run.state));
  EXPECT_EQ(run.state.steps, kMaxSteps);
  EXPECT_TRUE(add_step(run.state));
  // At the largest value one more step must not wrap to 0, which would look like an unused budget
  // and let the layout run on.
  run.state.steps = std::numeric_limits<std::uint64_t>::max();
  EXPECT_TRUE(add_step(run.state));
  EXPECT_EQ(run.state.steps, std::numeric_limits<std::uint64_t>::max());
}

TEST(LayoutPlacingItems, GoToTheLastPage) {
  LayoutRun run;
  // Before the first page an item counts but is lost.
  ASSERT_TRUE(push_item(run.state, fill()));
  EXPECT_EQ(run.state.item_count, 1u);
  EXPECT_TRUE(run.state.pages.empty());

  run.start_page();
  run.start_page();
  ASSERT_TRUE(push_item(run.state, fill(1)));
  ASSERT_TRUE(push_item(run.state, fill(2)));
  EXPECT_TRUE(run.state.pages[0].items.empty());
  EXPECT_EQ(run.items(), (std::vector<Item>{fill(1), fill(2)}));
  // Two items on the last page and the one lost before the first page.
  EXPECT_EQ(run.state.item_count, 3u);
}

TEST(LayoutPlacingItems, Limits) {
  LayoutRun run;
  run.start_page();
  // The 400,000th item is placed, the 400,001st ends the layout.
  run.state.item_count = kMaxItems - 1;
  ASSERT_TRUE(push_item(run.state, fill()));
  auto failed = push_item(run.state, fill());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), XfaError::message(std::string(msg::kTooManyObjects)));
  EXPECT_EQ(run.items().size(), 1u);

  // Past the step budget nothing is placed or counted; placing adds no step.
  LayoutRun deep;
  deep.start_page();
  // A step count equal to the budget still allows placing, in line with add_step(), which reports
  // only a count above it.
  deep.state.steps = kMaxSteps;
  ASSERT_TRUE(push_item(deep.state, fill()));
  EXPECT_EQ(deep.state.steps, kMaxSteps);
  deep.state.steps = kMaxSteps + 1;
  failed = push_item(deep.state, fill());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, msg::kTooDeep);
  EXPECT_EQ(deep.state.item_count, 1u);
  EXPECT_EQ(deep.items().size(), 1u);
}

TEST(LayoutPlacingPictures, FitIntoTheirBoxes) {
  // The box asked for and the box expected on the page. The scale is the smaller of the two side
  // ratios: 400 x 200 in 100 x 100 gives min(0.25, 0.5), so 100 x 50. It may also enlarge: 50 x 50
  // in 100 x 200 gives min(2, 4), so 100 x 100.
  struct Case {
    std::shared_ptr<const Bytes> data;
    Rect box;
    Rect placed;
  };
  const auto junk = std::make_shared<const Bytes>(Bytes{1, 2, 3, 4});
  const std::vector<Case> cases = {
      // Kept in proportion at the box's top-left corner.
      {png(400, 200), {10, 20, 100, 100}, {10, 20, 100, 50}},
      {png(200, 400), {10, 20, 100, 100}, {10, 20, 50, 100}},
      {png(50, 50), {10, 20, 100, 200}, {10, 20, 100, 100}},
      {png(65'535, 300), {0, 0, 65'535, 600}, {0, 0, 65'535, 300}},
      // Too large to fit (30 million pixels; a side over 65,535), an empty
      // box or an unreadable header: the box as given.
      {png(10'000, 3'000), {10, 20, 100, 100}, {10, 20, 100, 100}},
      {png(65'536, 1), {10, 20, 100, 100}, {10, 20, 100, 100}},
      {png(400, 200), {10, 20, 0, 100}, {10, 20, 0, 100}},
      {png(400, 200), {10, 20, 100, -5}, {10, 20, 100, -5}},
      {junk, {10, 20, 100, 100}, {10, 20, 100, 100}},
      {nullptr, {10, 20, 100, 100}, {10, 20, 100, 100}},
  };
  for (const Case& c : cases) {
    // A new run for each case keeps the item list at one entry and the byte count from adding up
    // across cases.
    LayoutRun run;
    run.start_page();
    // Placing succeeds even where the size cannot be used: such a picture still becomes an item,
    // only without fitting.
    ASSERT_TRUE(image_item(run.state, c.data, "image/png", c.box));
    ASSERT_EQ(run.items().size(), 1u);
    const ImageItem* image = run.items()[0].image();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->box, c.placed) << c.box.w << "x" << c.box.h;
    EXPECT_EQ(image->content_type, "image/png");
    // The bytes are shared, not copied.
    EXPECT_EQ(image->data, c.data);
  }
}

TEST(LayoutPlacingPictures, ByteBudget) {
  // Zero bytes with no PNG header are enough here, since the budget counts the length of the data
  // and not what it holds.
  const auto picture = std::make_shared<const Bytes>(60 * kMiB);
  // 200 MiB placed so far, then 60 MiB more: too much together.
  LayoutRun run;
  run.start_page();
  run.state.picture_bytes = 200 * kMiB;
  auto failed = image_item(run.state, picture, "", Rect{0, 0, 10, 10});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), XfaError::message(std::string(msg::kPicturesTooLarge)));
  EXPECT_TRUE(run.items().empty());

  // Exactly 256 MiB is accepted; each placement counts, also the same
  // picture again.
  LayoutRun exact;
  // 136 + 60 + 60 = 256 MiB, so the second placement lands exactly on the limit.
  exact.start_page();
  exact.state.picture_bytes = 136 * kMiB;
  ASSERT_TRUE(image_item(exact.state, picture, "", Rect{0, 0, 10, 10}));
  ASSERT_TRUE(image_item(exact.state, picture, "", Rect{0, 0, 10, 10}));
  EXPECT_EQ(exact.state.picture_bytes, kMaxPictureBytes);
  EXPECT_EQ(exact.items().size(), 2u);
  // With the budget used up, even the 33 bytes of this header are refused.
  ASSERT_FALSE(image_item(exact.state, png(1, 1), "", Rect{0, 0, 10, 10}));

  // The sum saturates instead of wrapping round.
  LayoutRun full;
  full.start_page();
  // Adding 33 bytes here would wrap round to 31, far below the budget, and the picture would be
  // accepted.
  full.state.picture_bytes = std::numeric_limits<std::uint64_t>::max() - 1;
  ASSERT_FALSE(image_item(full.state, png(1, 1), "", Rect{0, 0, 10, 10}));
  // The count is raised even though the picture is refused, so it stays past the limit afterwards.
  EXPECT_EQ(full.state.picture_bytes, std::numeric_limits<std::uint64_t>::max());
}

TEST(LayoutPlacingNotices, KeptOnceInFirstSeenOrder) {
  LayoutRun run;
  add_notice(run.state, "b: first");
  add_notice(run.state, "a: second");
  add_notice(run.state, "b: first");
  EXPECT_EQ(run.state.notices, (std::vector<std::string>{"b: first", "a: second"}));

  // Two notices are already kept, so "notice 0" to "notice 97" bring the list to 100. The texts
  // must differ: repeated ones are dropped, and the loop would not end.
  for (int i = 0; run.state.notices.size() < kMaxNotices; ++i)
    add_notice(run.state, "notice " + std::to_string(i));
  // Beyond the limit a new notice is dropped without an error and pushes no older one out.
  add_notice(run.state, "the 101st");
  add_notice(run.state, "a: second");
  ASSERT_EQ(run.state.notices.size(), kMaxNotices);
  EXPECT_EQ(run.state.notices.front(), "b: first");
  EXPECT_EQ(run.state.notices.back(), "notice 97");
}

TEST(LayoutPlacingItems, MarksBlocks) {
  LayoutRun run;
  // Without a page nothing is recorded; the extent is given back anyway.
  Extent extent = mark_block(run.state, 0, 10, 5);
  EXPECT_EQ(extent.top, 10);
  EXPECT_EQ(extent.bottom, 15);
  EXPECT_TRUE(run.state.marks.empty());

  run.start_page();
  ASSERT_TRUE(push_item(run.state, fill()));
  ASSERT_TRUE(push_item(run.state, fill()));
  // A draw that placed nothing records no mark.
  mark_block(run.state, 2, 30, 8);
  EXPECT_TRUE(run.state.marks.empty());
  ASSERT_TRUE(push_item(run.state, fill()));
  // The same call as before, but item 2 now exists. The mark covers the half-open range from 2 to
  // 3, and its bottom is 30 + 8 = 38.
  extent = mark_block(run.state, 2, 30, 8);
  ASSERT_EQ(run.state.marks.size(), 1u);
  const KeepMark& mark = run.state.marks[0];
  EXPECT_EQ(mark.first, 2u);
  EXPECT_EQ(mark.end, 3u);
  EXPECT_EQ(mark.top, 30);
  EXPECT_EQ(mark.bottom, 38);
  EXPECT_EQ(extent.bottom, 38);
}

TEST(LayoutPlacingShift, MovesEveryKind) {
  TextRun run;
  run.text = "x";
  run.x = 1;
  run.y = 2;
  FrameItem frame;
  frame.box = {1, 2, 3, 4};
  FieldItem field;
  field.box = {1, 2, 3, 4};
  ImageItem image;
  image.box = {1, 2, 3, 4};

  // A group within a group, with values unlike the outer ones, shows whether the shift reaches
  // nested members exactly once: origin_x goes from 5 to 15, where a second shift would give 25.
  GroupItem inner;
  inner.items = {Item(run)};
  inner.origin_x = 5;
  inner.origin_y = 6;
  inner.top = 7;
  inner.bottom = 8;
  GroupItem group;
  group.items = {Item(FillItem{{1, 2, 3, 4}, {}}), Item(LineItem{1, 2, 3, 4, 1, {}, false}), Item(inner)};
  group.origin_x = 50;
  group.origin_y = 60;
  group.top = 70;
  group.bottom = 80;
  group.turns = 3;

  // Positions move by 10 across and 20 down while widths, heights and turns stay. A group's top
  // and bottom are vertical, so they take only the 20: 70 becomes 90.
  const Item moved_group = shift_item(Item(group), 10, 20);
  const GroupItem* g = moved_group.group();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->origin_x, 60);
  EXPECT_EQ(g->origin_y, 80);
  EXPECT_EQ(g->top, 90);
  EXPECT_EQ(g->bottom, 100);
  EXPECT_EQ(g->turns, 3);
  ASSERT_EQ(g->items.size(), 3u);
  EXPECT_EQ(g->items[0].fill()->box, (Rect{11, 22, 3, 4}));
  const LineItem* line = g->items[1].line();
  EXPECT_EQ(line->x1, 11);
  EXPECT_EQ(line->y1, 22);
  EXPECT_EQ(line->x2, 13);
  EXPECT_EQ(line->y2, 24);
  // Members of a group inside the group move too.
  const GroupItem* nested = g->items[2].group();
  EXPECT_EQ(nested->origin_x, 15);
  EXPECT_EQ(nested->top, 27);
  EXPECT_EQ(nested->bottom, 28);
  EXPECT_EQ(nested->items[0].text()->x, 11);
  EXPECT_EQ(nested->items[0].text()->y, 22);
  EXPECT_EQ(nested->items[0].text()->text, "x");

  EXPECT_EQ(shift_item(Item(frame), 10, 20).frame()->box, (Rect{11, 22, 3, 4}));
  EXPECT_EQ(shift_item(Item(field), 10, 20).field()->box, (Rect{11, 22, 3, 4}));
  EXPECT_EQ(shift_item(Item(image), 10, 20).image()->box, (Rect{11, 22, 3, 4}));
  EXPECT_EQ(shift_item(Item(run), -1, -2).text()->x, 0);
}

TEST(LayoutPlacingShift, Extents) {
  TextRun run;
  // For size 10 at y = 100 the extent runs from 8 above y to 2 below it, so it follows from the
  // size and y alone; the run has no text here.
  run.size = 10;
  run.y = 100;
  const auto text = item_extent(Item(run));
  ASSERT_TRUE(text);
  EXPECT_DOUBLE_EQ(text->top, 92);
  EXPECT_DOUBLE_EQ(text->bottom, 102);

  ImageItem image;
  image.box = {0, 5, 10, 20};
  EXPECT_EQ(item_extent(Item(image))->bottom, 25);
  FieldItem field;
  field.box = {0, 5, 10, 30};
  EXPECT_EQ(item_extent(Item(field))->top, 5);
  EXPECT_EQ(item_extent(Item(field))->bottom, 35);
  GroupItem group;
  // The group has no members, so its extent must come from its own top and bottom.
  group.top = 3;
  group.bottom = 9;
  EXPECT_EQ(item_extent(Item(group))->bottom, 9);
  // Fills, lines and frames may be cut by pagination.
  EXPECT_FALSE(item_extent(fill()));
  EXPECT_FALSE(item_extent(Item(LineItem{})));
  EXPECT_FALSE(item_extent(Item(FrameItem{})));
}

TEST(LayoutPlacingState, MeasureKeysHashByValue) {
  // Only the address of this variable matters, as the identity part of the key.
  int node = 0;
  const MeasureKeyHash hash;
  // 0.0 and -0.0 compare equal but differ in their bits. Equal keys must hash alike, or the map
  // could fail to find an entry stored under the other zero.
  EXPECT_EQ(hash(MeasureKey{&node, 0.0, 3}), hash(MeasureKey{&node, -0.0, 3}));
  EXPECT_EQ(hash(MeasureKey{&node, 12.5, 3}), hash(MeasureKey{&node, 12.5, 3}));
  std::unordered_map<MeasureKey, int, MeasureKeyHash> cache;
  cache[MeasureKey{&node, 12.5, 3}] = 1;
  cache[MeasureKey{&node, 12.5, 4}] = 2;
  cache[MeasureKey{&node, -0.0, 3}] = 3;
  EXPECT_EQ(cache.size(), 3u);
  // Stored under -0.0 and found under 0.0, which needs both the hash and the comparison to treat
  // the zeros as one.
  EXPECT_EQ(cache.at(MeasureKey{&node, 0.0, 3}), 3);
}

}  // namespace
}  // namespace vexa::xfa::layout
