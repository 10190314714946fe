// Laid-out pages, the result of one layout run, and the state every layout
// operation shares while the run lasts: the pages so far, the current page
// area and content area, the flow position, the open bordered sections,
// the keep-together marks, the limits' counters and the caches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "xfa/border.hpp"
#include "xfa/data/tree.hpp"
#include "xfa/model/data_path.hpp"
#include "xfa/layout/items.hpp"
#include "xfa/style.hpp"
#include "xfa/model/template.hpp"

namespace vexa::xfa {

// One laid-out page: its items in drawing order (earlier items lie beneath
// later ones) and its size, the medium of the page area it was started on.
struct LayoutPage {
  std::vector<layout::Item> items;
  double width = 612;
  double height = 792;
  friend bool operator==(const LayoutPage&, const LayoutPage&) = default;
};

// The result of one layout run.
struct LayoutResult {
  // In page order, at most layout::kMaxPages.
  std::vector<LayoutPage> pages;
  // At most layout::kMaxNotices, each once, in first-seen order.
  std::vector<std::string> notices;
  // Fields laid out.
  std::uint64_t field_count = 0;
};

}  // namespace vexa::xfa

namespace vexa::xfa::layout {

// Limits of one layout run.
inline constexpr std::uint64_t kMaxSteps = 2'000'000;
inline constexpr std::uint64_t kMaxItems = 400'000;
inline constexpr std::uint64_t kMaxPictureBytes = 268'435'456;
inline constexpr std::size_t kMaxPages = 500;
inline constexpr std::size_t kMaxNotices = 100;
inline constexpr std::size_t kMaxDepth = 64;
// The tolerance of every fit test, in points.
inline constexpr double kTolerance = 0.01;
// The page height assumed while no page exists.
inline constexpr double kNoPageHeight = 792;
// Stands for the page count in laid-out text until the run ends (U+E000).
inline constexpr std::string_view kPageCountPlaceholder = "\xEE\x80\x80";

// What a node inherits from its container: font and paragraph settings and
// the data path of the container ("name[index]" steps joined by ".").
struct Style {
  std::optional<double> line_height;
  double margin_left = 0;
  double margin_right = 0;
  double space_above = 0;
  double space_below = 0;
  double text_indent = 0;
  // 0 top, 1 middle, 2 bottom.
  std::uint8_t v_align = 0;
  // 0 left, 1 center, 2 right, 3 justify.
  std::uint8_t h_align = 0;
  std::string typeface = "Courier";
  double size = 10;
  Color color;
  double horizontal_scale = 1;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  std::string path;
  friend bool operator==(const Style&, const Style&) = default;
};

// A run of items on the last page that pagination keeps together.
struct KeepMark {
  std::size_t first = 0;
  std::size_t end = 0;
  double top = 0;
  double bottom = 0;
};

// One recorded piece of a bordered section's border.
struct BorderSegment {
  std::size_t page = 0;
  // The index on that page of the first item laid out inside the section.
  std::size_t first = 0;
  double x = 0, y = 0, w = 0, h = 0;
};

// An open flowed container that may draw a border.
struct Section {
  std::optional<Border> border;
  std::vector<BorderSegment> segments;
  double x = 0;
  double width = 0;
  Margin margin;
  std::size_t start_pages = 0;
  std::size_t start_area = 0;
  std::size_t start_content = 0;
  double start_y = 0;
  std::size_t start_item = 0;
  // Once set the section's border is not drawn at all.
  bool split = false;
};

// The key of a measured subform or area.
struct MeasureKey {
  const void* node = nullptr;
  double width = 0;
  std::size_t depth = 0;
  friend bool operator==(const MeasureKey&, const MeasureKey&) = default;
};
struct MeasureKeyHash {
  std::size_t operator()(const MeasureKey& k) const noexcept;
};
struct MeasuredSize {
  Style style;
  double width = 0;
  double height = 0;
};

// The state of one layout run.
struct LayoutState {
  // Pages started on each page area, in page-set order.
  std::vector<std::uint64_t> area_uses;
  // The last page is the current one.
  std::vector<LayoutPage> pages;
  std::vector<std::string> notices;
  std::unordered_set<std::string> seen_notices;
  std::vector<KeepMark> marks;
  // Innermost last.
  std::vector<Section> sections;
  std::size_t area_index = 0;
  std::size_t content_index = 0;
  Rect content_box;
  // Where the next flowed item goes; may pass the content box's bottom.
  double cursor_y = 0;
  // 0: the content area holds no flowed content yet; 1: it holds some;
  // 2: no page has been started yet.
  std::uint8_t mode = 2;
  const Template* form = nullptr;
  std::shared_ptr<const std::vector<PageArea>> page_set;
  const DataTree* data = nullptr;
  // Field id → template value, for references in text.
  std::unordered_map<std::string, std::string> page_values;
  // Saturating.
  std::uint64_t steps = 0;
  std::uint64_t item_count = 0;
  // Saturating.
  std::uint64_t picture_bytes = 0;
  std::uint64_t field_count = 0;
  // Set once a budget stopped an instance of a repeating subform: the run is
  // at its limits, and no further instance after the first is begun.
  bool instances_stopped = false;
  // The budget's error text that stopped it.
  std::string stop_reason;
  // Partial field names handed out: cleaned name → uses.
  std::unordered_map<std::string, std::uint64_t> field_names;
  std::unordered_map<MeasureKey, MeasuredSize, MeasureKeyHash> measure_cache;
  // Lookups into the template's paths and the data, indexed as they are met.
  std::unique_ptr<som::DataPathIndex> path_index;
  std::unique_ptr<DataIndex> data_index;

  // A state ready for a run: one zero use count per page area, no page.
  LayoutState(const Template& form, std::shared_ptr<const std::vector<PageArea>> page_set,
              const DataTree* data);
  LayoutState(LayoutState&&) = default;

  bool has_page() const { return mode != 2 && !pages.empty(); }
  // The data path of a style's path text.
  som::Path data_path(std::string_view path);
};

// Where a run stood before an instance of a repeating subform began: its
// pages, the flow position, the open sections and the counters, so that an
// instance a budget stops can be taken back whole.
struct RunMark {
  struct SectionStart {
    std::size_t segments = 0;
    std::size_t start_pages = 0;
    std::size_t start_area = 0;
    std::size_t start_content = 0;
    double start_y = 0;
    std::size_t start_item = 0;
    bool split = false;
  };
  std::size_t pages = 0;
  std::size_t items = 0;
  std::size_t marks = 0;
  std::vector<std::uint64_t> area_uses;
  std::vector<SectionStart> sections;
  std::size_t area_index = 0;
  std::size_t content_index = 0;
  Rect content_box;
  double cursor_y = 0;
  std::uint8_t mode = 2;
  std::uint64_t steps = 0;
  std::uint64_t item_count = 0;
  std::uint64_t picture_bytes = 0;
  std::uint64_t field_count = 0;
};

RunMark mark_run(const LayoutState& state);
// Takes back everything laid out since the mark. Items are only appended
// after it (border pieces go beneath the content of sections opened since),
// so cutting the pages and the last page's items back is enough.
void rewind_run(LayoutState& state, const RunMark& mark);

// Adds one to the step counter, saturating; whether the run is now past its
// step budget.
bool add_step(LayoutState& state);

// Marks the items placed on the last page since `first` as one block kept
// together, with the extent (top, top + height); records nothing when the
// page holds no new items. Returns the extent.
Extent mark_block(LayoutState& state, std::size_t first, double top, double height);

}  // namespace vexa::xfa::layout
