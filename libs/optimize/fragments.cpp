// Image strips stacked edge to edge on a page, stitched into one image.
#include "optimize/fragments.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstring>
#include <limits>
#include <utility>

#include "content/matrix.hpp"
#include "optimize/images.hpp"
#include "optimize/passes.hpp"

namespace vexa::optimize {
namespace {

// The largest 32-bit unsigned value, which a double holds exactly. Row counts are compared with it
// while still doubles, because casting an out-of-range double to an integer is undefined.
constexpr double kMaxU32 = 4'294'967'295.0;

// The pointer leads into `value`, so a caller has to keep the object alive while it uses the
// dictionary.
const cos::Dictionary* dictionary_of(const cos::Object& value) {
  if (const cos::Dictionary* dict = value.as_dictionary()) return dict;
  if (const cos::Stream* stream = value.as_stream()) return &stream->dict;
  return nullptr;
}

// The value with `dict` as its dictionary: a stream keeps its data.
cos::Object with_dictionary(const cos::Object& value, cos::Dictionary dict) {
  // The data is carried over without re-encoding, so `dict` must still hold the entries that
  // describe it. Callers therefore start from a copy of the old dictionary.
  if (const cos::Stream* stream = value.as_stream())
    return cos::Object::stream(cos::Stream{std::move(dict), stream->data});
  return cos::Object::dictionary(std::move(dict));
}

// A NaN difference or tolerance compares false, so boxes with unusable coordinates never count as
// matching.
bool within(double difference, double tolerance) { return std::fabs(difference) <= tolerance; }

double height_of(const Fragment& f) { return f.y1 - f.y0; }

// The side tolerance of a box of width w.
double side_tolerance(double w) { return std::max(std::fabs(w), 1.0) * kSideTolerance; }

// A row position rounded half away from zero and held to 0..limit.
std::uint64_t row_at(double value, std::uint64_t limit) {
  const double rounded = std::round(value);
  // The negated test also catches NaN, which `rounded <= 0` would let through to the cast.
  if (!(rounded > 0)) return 0;
  // Capping comes before the cast, so an infinite or huge value becomes a valid integer first.
  // With limit 300, a value of 2.5 gives row 3 and 1e12 gives row 300.
  const double capped = std::min(rounded, kMaxU32);
  return std::min(static_cast<std::uint64_t>(capped), limit);
}

bool fits_content(double value) {
  return std::isfinite(value) && std::fabs(value) <= content::kMaxContentNumber;
}

// The longest prefix of the run, in content order, whose boxes stack in one
// direction with matching sides.
std::size_t stacked_prefix(std::span<const Fragment> run) {
  // Each box is compared with its neighbour just before it, so small sideways shifts can add up
  // along the prefix. The caller runs is_vertical_strip on the result, which measures the sides
  // against one box instead.
  if (run.empty()) return 0;
  enum class Direction { Unknown, Below, Above };
  Direction direction = Direction::Unknown;
  std::size_t length = 1;
  for (std::size_t i = 1; i < run.size(); ++i) {
    const Fragment& prev = run[i - 1];
    const Fragment& cur = run[i];
    const double side = side_tolerance(cur.x1 - cur.x0);
    if (!within(prev.x0 - cur.x0, side) || !within(prev.x1 - cur.x1, side)) break;
    const double current_height = height_of(cur);
    // The shorter of the two heights sets the tolerance, so a thin strip next to a tall one is not
    // joined across a gap that is large for the thin one.
    const double tolerance =
        kEdgeTolerance *
        (std::isnan(current_height) ? height_of(prev) : std::min(height_of(prev), current_height));
    // Page y grows upwards, so "below" means that the current top edge meets the previous bottom
    // edge. A box at 50..100 after one at 100..150 gives 100 - 100 = 0 and is below.
    const bool below = within(prev.y0 - cur.y1, tolerance);
    const bool above = within(cur.y0 - prev.y1, tolerance);
    Direction step = Direction::Unknown;
    // If both tests pass, Below is taken unless the run already goes up, so an established
    // direction is kept.
    if (below && direction != Direction::Above) {
      step = Direction::Below;
    } else if (above) {
      step = Direction::Above;
    }
    // The first step fixes the direction and a turn ends the prefix. Four boxes with the steps
    // below, below, above give length 3.
    if (step == Direction::Unknown || (direction != Direction::Unknown && step != direction)) break;
    direction = step;
    length = i + 1;
  }
  return length;
}

// The per-page state of a scan.
struct PageScan {
  cos::Document& document;
  cos::ObjectId page;
  Report& report;
  const ProgressFn& progress;
  // Held by reference, so what this page spends is also gone for the caller's later work.
  WorkBudget& budget;
  cos::Dictionary xobjects;  // the page's XObject dictionary, with the names added since
  // The rewritten operations of the page. They reach the document only when at least one run was
  // merged.
  std::vector<content::Operation> output;
  std::uint64_t name_counter = 0;
  // Counts the strips replaced, not the images made: five strips merged into one image add 5.
  std::uint64_t merged = 0;
};

// The first free merged-image name of the page.
std::string next_name(PageScan& scan) {
  for (;;) {
    // The counter never goes back, so later calls do not retry earlier numbers. If the page
    // already has SVMerged1, the first name given out is SVMerged2.
    ++scan.name_counter;
    std::string name = fmt::format("SVMerged{}", scan.name_counter);
    if (!scan.xobjects.contains(name)) return name;
  }
}

// Adds name -> id to the XObject dictionary object `id_holder` names.
Result<void> add_to_xobject_object(cos::Document& document, cos::ObjectId holder, std::string_view name,
                                   cos::ObjectId image) {
  // The dictionary is replaced under its own object number, so whatever refers to it sees the new
  // entry and the page needs no change.
  const cos::ObjectPtr object = document.get_object(holder.number, holder.generation);
  const cos::Dictionary* dict = dictionary_of(*object);
  if (dict == nullptr) return std::unexpected(Error(cos::Error::not_dictionary(holder)));
  cos::Dictionary changed = *dict;
  changed.set(std::string(name), cos::Object::reference(image));
  auto stored =
      document.replace_object(holder.number, holder.generation, with_dictionary(*object, std::move(changed)));
  if (!stored) return std::unexpected(Error(std::move(stored.error())));
  return {};
}

// Makes the new name visible to the page in the document, by how the page
// holds its resources.
Result<void> write_back(PageScan& scan, std::string_view name, cos::ObjectId image) {
  cos::Document& document = scan.document;
  const cos::ObjectPtr page_object = document.get_object(scan.page.number, scan.page.generation);
  const cos::Dictionary* page = dictionary_of(*page_object);
  if (page == nullptr) return std::unexpected(Error(cos::Error::not_dictionary(scan.page)));
  // This reads the page's own entry only. A value inherited from a parent node shows up here as
  // null and is handled by the last case.
  const cos::Object* own = page->get("Resources");

  // Stores a copy of the page with these resources in place of its own entry; the other page
  // entries are carried over.
  const auto store_page = [&](cos::Dictionary resources) -> Result<void> {
    cos::Dictionary changed = *page;
    changed.set("Resources", cos::Object::dictionary(std::move(resources)));
    auto stored = document.replace_object(scan.page.number, scan.page.generation,
                                          with_dictionary(*page_object, std::move(changed)));
    if (!stored) return std::unexpected(Error(std::move(stored.error())));
    return {};
  };

  if (own != nullptr && own->as_dictionary() != nullptr) {
    const cos::Dictionary& resources = *own->as_dictionary();
    // A referenced XObject dictionary is updated where it lives. set_xobject_entry does not follow
    // references, so going on to it would replace the reference with a dictionary holding just the
    // new name.
    if (auto holder = resources.get_reference("XObject"))
      return add_to_xobject_object(document, *holder, name, image);
    cos::Dictionary changed = resources;
    set_xobject_entry(name, image, changed);
    return store_page(std::move(changed));
  }
  // The resources are an object of their own, so that object is rewritten and the page keeps its
  // reference to it.
  if (own != nullptr && own->as_reference()) {
    const cos::ObjectId id = *own->as_reference();
    const cos::ObjectPtr object = document.get_object(id.number, id.generation);
    const cos::Dictionary* resources = dictionary_of(*object);
    if (resources == nullptr) return std::unexpected(Error(cos::Error::not_dictionary(id)));
    if (auto holder = resources->get_reference("XObject"))
      return add_to_xobject_object(document, *holder, name, image);
    cos::Dictionary changed = *resources;
    set_xobject_entry(name, image, changed);
    auto stored =
        document.replace_object(id.number, id.generation, with_dictionary(*object, std::move(changed)));
    if (!stored) return std::unexpected(Error(std::move(stored.error())));
    return {};
  }
  // Inherited (or no) resources: the page gets a full copy of its own.
  const auto inherited = inherited_resources(document, scan.page);
  // A page's own Resources entry hides the inherited one entirely. Writing just the new image
  // there would take away the inherited fonts and other resources, hence the full copy.
  cos::Dictionary resources = inherited ? inherited->resources : cos::Dictionary();
  // The referenced dictionary is copied in directly, which keeps its names for set_xobject_entry
  // and leaves the object shared with other pages unchanged.
  if (auto holder = resources.get_reference("XObject")) {
    const cos::ObjectPtr object = document.get_object(holder->number, holder->generation);
    const cos::Dictionary* dict = dictionary_of(*object);
    resources.set("XObject", cos::Object::dictionary(dict ? *dict : cos::Dictionary()));
  }
  set_xobject_entry(name, image, resources);
  return store_page(std::move(resources));
}

// The run's strips decoded and stacked into one W × H image, or none.
std::optional<cos::Bytes> stitch(PageScan& scan, std::span<const Fragment> column, std::uint8_t components,
                                 std::uint32_t& width_out, std::uint32_t& height_out) {
  // `column` must be non-empty and sorted top first with positive heights, as is_vertical_strip
  // leaves it. The width is that of the widest strip, and the scale is the densest strip's pixel
  // rows per page unit: 100 rows over 50 units give 2.
  std::uint32_t width = 0;
  double scale = 0;
  for (const Fragment& f : column) {
    width = std::max(width, f.width);
    const double density = static_cast<double>(f.height) / (f.y1 - f.y0);
    if (!std::isnan(density)) scale = std::max(scale, density);
  }
  const double top = column.front().y1;
  const double bottom = column.back().y0;
  const double rows = std::round((top - bottom) * scale);
  // NaN, infinity and values outside 1..kMaxU32 are refused here, which makes the cast on the next
  // line well defined.
  if (!std::isfinite(rows) || rows < 1 || rows > kMaxU32) return std::nullopt;
  const auto height = static_cast<std::uint64_t>(rows);
  // Dividing the limit instead of multiplying width by height avoids overflow, and the lower bound
  // of 1 avoids a division by zero.
  if (height > kMaxMergedPixels / std::max<std::uint64_t>(width, 1)) return std::nullopt;
  const std::uint64_t row_bytes = std::uint64_t{width} * components;
  std::uint64_t size = 0;
  if (__builtin_mul_overflow(row_bytes, height, &size)) return std::nullopt;

  // The stitched image is charged before it is allocated.
  if (scan.budget.remaining < size) {
    // Emptying the budget means that later images of any size are refused too, rather than smaller
    // ones still slipping in.
    scan.budget.remaining = 0;
    ++scan.budget.skipped;
    return std::nullopt;
  }
  // The charge stays spent even if a strip below turns out not to fit and the run is left
  // unmerged.
  scan.budget.remaining -= size;

  // Rows that no strip covers, such as a small gap within the edge tolerance, keep the value 0xFF.
  cos::Bytes samples(size, 0xFF);
  for (const Fragment& f : column) {
    // Image rows run downwards from the top edge while page y runs upwards. With top 150 and scale
    // 2, a strip at 50..100 gets rows (150 - 100) * 2 = 100 to (150 - 50) * 2 = 200.
    const std::uint64_t row0 = row_at((top - f.y1) * scale, height);
    const std::uint64_t row1 = row_at((top - f.y0) * scale, height);
    // This keeps the unsigned subtraction row1 - row0 below from wrapping around.
    if (row0 >= row1) continue;
    const cos::ObjectPtr object = scan.document.get_object(f.id.number, f.id.generation);
    const cos::Stream* stream = object->as_stream();
    if (stream == nullptr) return std::nullopt;
    auto decoded = decode_samples(scan.document, *stream, components, scan.budget);
    if (!decoded) return std::nullopt;
    const auto band = static_cast<std::uint32_t>(row1 - row0);
    // Strips are stitched as they are: one that would have to be scaled up
    // to the densest strip's resolution leaves the run unmerged, so merging
    // never upsamples and never changes a pixel.
    if (f.width != width || f.height != band) return std::nullopt;
    const std::uint64_t needed = row_bytes * band;
    // Decoded data may be longer than needed and the rest is ignored, but a short result would
    // make the copy read past its end.
    if (decoded->size() < needed) return std::nullopt;
    // Strip and image have the same width, so whole rows can be copied at once. The copy ends at
    // row1 * row_bytes, and row_at holds row1 to `height`, so it stays inside the buffer. Where
    // strips overlap by a row, the lower strip overwrites the upper one.
    std::memcpy(samples.data() + row0 * row_bytes, decoded->data(), needed);
  }
  width_out = width;
  height_out = static_cast<std::uint32_t>(height);
  return samples;
}

// Merges the sorted column into one image drawn in place of the run;
// false when the run is left as it is.
Result<bool> merge_run(PageScan& scan, std::span<const Fragment> column, const FragmentImage& first) {
  // A callback that returns false cancels the whole call. This is asked before each merge, and the
  // page's Contents has not been replaced yet at that point.
  if (scan.progress && !scan.progress(Progress{Progress::Kind::Fragments, 0, 0}))
    return std::unexpected(Error::cancelled());

  // The sort puts the top strip first and the bottom strip last, so these two give the full
  // height. Strips at 100..150 and 50..100 yield y0 = 50 and h = 100. The sides are taken from the
  // top strip.
  const Fragment& upper = column.front();
  const double w = upper.x1 - upper.x0;
  const double x0 = upper.x0;
  const double y0 = column.back().y0;
  const double h = upper.y1 - y0;
  // Numbers that content readers could not take are not written.
  if (!fits_content(w) || !fits_content(h) || !fits_content(x0) || !fits_content(y0)) return false;

  std::uint32_t width = 0;
  std::uint32_t height = 0;
  auto samples = stitch(scan, column, first.components, width, height);
  // A refused run returns before anything is added to the document, so the caller can simply copy
  // its operations.
  if (!samples) return false;

  cos::Dictionary dict;
  dict.set("Type", cos::Object::name("XObject"));
  dict.set("Subtype", cos::Object::name("Image"));
  dict.set("Width", cos::Object::integer(width));
  dict.set("Height", cos::Object::integer(height));
  // The scan groups only strips with equal colour spaces and 8 bits per component, so the first
  // strip's values describe all the stitched samples.
  dict.set("ColorSpace", first.colour_space);
  dict.set("BitsPerComponent", cos::Object::integer(8));
  const cos::ObjectId image =
      scan.document.add_object(cos::Object::stream(cos::Stream::flate(std::move(dict), *samples)));

  std::string name = next_name(scan);
  // The scan's own copy is updated along with the document, so next_name cannot hand out this name
  // again for the next run.
  scan.xobjects.set(name, cos::Object::reference(image));
  if (auto written = write_back(scan, name, image); !written)
    return std::unexpected(std::move(written.error()));

  // An image fills the unit square, so the matrix w 0 0 h x0 y0 stretches it over the run's box.
  // The q and Q pair keeps that matrix from affecting the operations that follow.
  scan.output.push_back(content::Operation::create("q", {}));
  scan.output.push_back(content::Operation::create(
      "cm", {cos::Object::real(w), cos::Object::integer(0), cos::Object::integer(0), cos::Object::real(h),
             cos::Object::real(x0), cos::Object::real(y0)}));
  scan.output.push_back(content::Operation::create("Do", {cos::Object::name(name)}));
  scan.output.push_back(content::Operation::create("Q", {}));
  ++scan.report.merged_images;
  scan.merged += column.size();
  return true;
}

}  // namespace

// Accepts exactly q, one or more cm, Do, Q. Any other operation in between, such as a clip or a
// graphics state change, gives no placement, since replacing the block would lose its effect.
std::optional<Placement> match_placement(std::span<const content::Operation> operations, std::size_t start) {
  if (start >= operations.size() || operations[start].op != "q") return std::nullopt;
  std::size_t i = start + 1;
  if (i >= operations.size()) return std::nullopt;
  Placement placement;
  std::size_t concatenated = 0;
  for (; i < operations.size() && operations[i].op == "cm"; ++i, ++concatenated) {
    const auto m = content::operand_matrix(operations[i].operands);
    if (!m) return std::nullopt;
    // A later cm applies to the image first, so it goes on the left. A shift by (10, 20) followed
    // by a scale of 100 by 50 gives 100 0 0 50 10 20.
    placement.matrix = multiply(*m, placement.matrix);
  }
  if (concatenated == 0 || i >= operations.size() || operations[i].op != "Do") return std::nullopt;
  const auto& operands = operations[i].operands;
  if (operands.empty() || !operands.front().as_name()) return std::nullopt;
  if (i + 1 >= operations.size() || operations[i + 1].op != "Q") return std::nullopt;
  placement.name = std::string(*operands.front().as_name());
  // The index just past Q, where the next block may start. With a single cm and start 0, Do is at
  // 2, Q at 3 and `next` is 4.
  placement.next = i + 2;
  return placement;
}

std::optional<FragmentImage> fragment_image(const cos::Document& document, const cos::Dictionary& xobjects,
                                            std::string_view name) {
  // The image has to be held by reference, because its id is kept so that stitch can fetch the
  // stream again later.
  const auto id = xobjects.get_reference(name);
  if (!id) return std::nullopt;
  const cos::ObjectPtr object = document.get_object(id->number, id->generation);
  const cos::Stream* stream = object->as_stream();
  if (stream == nullptr) return std::nullopt;
  const cos::Dictionary& dict = stream->dict;
  if (dict.get_name("Subtype") != "Image") return std::nullopt;
  if (dict.get_integer("BitsPerComponent") != 8) return std::nullopt;
  // A mask decides which pixels show, and the merged image is written without one, so masked
  // strips are left out.
  if (dict.contains("Mask") || dict.contains("SMask")) return std::nullopt;
  if (const cos::Object* mask = dict.get("ImageMask"); mask && mask->as_bool() == true) return std::nullopt;
  // An image in an optional content group may be hidden while its
  // neighbours show; one merged image could not keep that apart.
  if (dict.contains("OC")) return std::nullopt;
  if (can_decode_samples(document, *stream) != 1) return std::nullopt;
  const cos::Object* colour_space = dict.get("ColorSpace");
  if (colour_space == nullptr) return std::nullopt;
  const auto components = colour_components(document, *colour_space);
  if (!components || (*components != 1 && *components != 3)) return std::nullopt;
  const auto width = dict.get_integer("Width");
  const auto height = dict.get_integer("Height");
  constexpr std::int64_t kMax = std::numeric_limits<std::uint32_t>::max();
  // The signed values are checked before they are narrowed to 32 bits; otherwise a negative or
  // oversized number would turn into a different, plausible size.
  if (!width || !height || *width <= 0 || *height <= 0 || *width > kMax || *height > kMax)
    return std::nullopt;
  return FragmentImage{*colour_space, *id, static_cast<std::uint32_t>(*width),
                       static_cast<std::uint32_t>(*height), *components};
}

// Sorts the caller's vector in place, top strip first, once the sides have passed. merge_run
// relies on that order, and callers that still need content order pass a copy.
bool is_vertical_strip(std::vector<Fragment>& fragments) {
  if (fragments.size() < kMinFragments) return false;
  const Fragment& first = fragments.front();
  const double w = first.x1 - first.x0;
  if (!(w > 0) || !std::isfinite(w)) return false;
  const double side = side_tolerance(w);
  const double x0 = first.x0;
  const double x1 = first.x1;
  for (const Fragment& f : fragments) {
    // Sides are measured against the first fragment, so shifts cannot build up along the column.
    // Requiring y1 > y0 also rejects NaN and keeps stitch from dividing by zero.
    if (!within(f.x0 - x0, side) || !within(f.x1 - x1, side) || !(f.y1 > f.y0)) return false;
  }
  // The drawing order of the strips does not matter after this sort. Strips with equal tops keep
  // their content order, as the sort is stable.
  std::ranges::stable_sort(
      fragments, [](const Fragment& a, const Fragment& b) { return std::strong_order(a.y1, b.y1) > 0; });
  for (std::size_t i = 1; i < fragments.size(); ++i) {
    const Fragment& upper = fragments[i - 1];
    const Fragment& lower = fragments[i];
    // The absolute difference limits gaps and overlaps alike. Strips at 100..150 and 50..100
    // differ by 0 and pass.
    if (!within(upper.y0 - lower.y1, kEdgeTolerance * std::min(height_of(upper), height_of(lower))))
      return false;
  }
  return true;
}

void set_xobject_entry(std::string_view name, cos::ObjectId id, cos::Dictionary& resources) {
  cos::Dictionary xobjects;
  // An XObject entry that is a reference matches neither branch and would be replaced by a
  // dictionary with the new name alone, so write_back deals with references before it calls this.
  if (const cos::Object* present = resources.get("XObject")) {
    if (const cos::Dictionary* dict = present->as_dictionary()) {
      xobjects = *dict;
    } else if (const cos::Stream* stream = present->as_stream()) {
      xobjects = stream->dict;
    }
  }
  xobjects.set(std::string(name), cos::Object::reference(id));
  resources.set("XObject", cos::Object::dictionary(std::move(xobjects)));
}

// Returns the number of strips replaced. A result of 0 means that the page was left as it was,
// including when its content could not be read.
Result<std::uint64_t> merge_fragments(cos::Document& document, cos::ObjectId page, Report& report,
                                      const ProgressFn& progress, WorkBudget& budget) {
  const cos::ObjectPtr page_object = document.get_object(page.number, page.generation);
  const cos::Dictionary* page_dict = dictionary_of(*page_object);
  if (page_dict == nullptr) return 0;
  const cos::Object* contents = page_dict->get("Contents");
  if (contents == nullptr) return 0;

  cos::StreamBudget allowance(kPageContentAllowance);
  const auto bytes = page_content_bytes(document, *contents, allowance);
  if (!bytes) return 0;
  const content::Content parsed = content::parse(*bytes);
  // Only cleanly parsed content is rewritten; an inline image whose end had
  // to be searched for is not certain to be read back as it was.
  if (parsed.skipped != 0 || parsed.inline_fallbacks != 0) return 0;
  const std::vector<content::Operation>& ops = parsed.operations;

  PageScan scan{document, page, report, progress, budget, {}, {}, 0, 0};
  if (const auto resources = inherited_resources(document, page)) {
    if (const cos::Object* xobject = resources->resources.get("XObject")) {
      const cos::ObjectPtr resolved = document.resolve(*xobject);
      if (const cos::Dictionary* dict = dictionary_of(*resolved)) scan.xobjects = *dict;
    }
  }
  scan.output.reserve(ops.size());

  std::uint64_t work_limit = kFragmentWorkFloor;
  // The limit grows with the number of operations and has a floor for short pages. The division
  // tests beforehand whether the product would overflow, and the limit then becomes the largest
  // value.
  if (ops.size() <= std::numeric_limits<std::uint64_t>::max() / kFragmentWorkPerOperation) {
    work_limit = std::max(work_limit, kFragmentWorkPerOperation * ops.size());
  } else {
    work_limit = std::numeric_limits<std::uint64_t>::max();
  }
  std::uint64_t work = 0;
  // The sum stops at the largest value instead of wrapping to a small one, which would make the
  // work limit useless.
  const auto add_work = [&work](std::uint64_t units) {
    work = units > std::numeric_limits<std::uint64_t>::max() - work
               ? std::numeric_limits<std::uint64_t>::max()
               : work + units;
  };

  // Everything before `p` is already in the output, either copied or replaced by a merged image.
  // Each turn of the loop moves `p` forward.
  std::size_t p = 0;
  while (p < ops.size()) {
    // Past the limit the remaining operations are copied unchanged, and the merges made so far are
    // kept.
    if (work > work_limit) {
      scan.output.insert(scan.output.end(), ops.begin() + static_cast<std::ptrdiff_t>(p), ops.end());
      break;
    }
    // First pass: consecutive blocks drawing strips of one colour space.
    std::vector<Fragment> run;
    // Holds, for each strip in `run`, the index just past its block. The two vectors are cut
    // together so that ends.back() always marks the end of the run.
    std::vector<std::size_t> ends;
    std::optional<FragmentImage> first;
    for (std::size_t at = p;;) {
      const auto placement = match_placement(ops, at);
      if (!placement) break;
      const auto image = fragment_image(document, scan.xobjects, placement->name);
      if (!image) break;
      const Matrix& m = placement->matrix;
      // The box computed below is right only for an upright image, so visible skew, rotation and
      // mirroring end the run.
      if (std::fabs(m[1]) > kMaxStripSkew || std::fabs(m[2]) > kMaxStripSkew || !(m[0] > 0) || !(m[3] > 0))
        break;
      if (first && (image->components != first->components ||
                    !cos::Object::equals(image->colour_space, first->colour_space)))
        break;
      if (!first) first = *image;
      // The matrix maps the unit square to this box: 200 0 0 50 72 600 gives x from 72 to 272 and
      // y from 600 to 650.
      run.push_back(Fragment{m[4], m[5], m[4] + m[0], m[5] + m[3], image->id, image->width, image->height});
      ends.push_back(placement->next);
      at = placement->next;
    }
    // The extra unit makes a position with no matching block count as work too.
    add_work(run.size() + 1);

    // The check sorts its argument, while stacked_prefix needs content order, so the sort is done
    // on a copy. Trying the whole run first accepts strips drawn in any order, such as bottom,
    // top, middle.
    std::vector<Fragment> column = run;
    bool accepted = run.size() >= kMinFragments && is_vertical_strip(column);
    if (run.size() >= kMinFragments && !accepted) {
      // Second pass: the longest prefix that stacks in one direction.
      const std::size_t length = stacked_prefix(run);
      run.resize(length);
      ends.resize(length);
      add_work(2 * std::uint64_t{length} + 2);
      column = run;
      // The prefix is checked again because stacked_prefix compares neighbours only, and because
      // merge_run needs the column sorted top first.
      accepted = run.size() >= kMinFragments && is_vertical_strip(column);
    }
    if (!accepted) {
      // Only one operation is passed on, so a column that starts at a later block of the same run
      // can still be found.
      scan.output.push_back(ops[p]);
      ++p;
      continue;
    }

    auto merged = merge_run(scan, column, *first);
    if (!merged) return std::unexpected(std::move(merged.error()));
    const std::size_t run_end = ends.back();
    if (!*merged) {
      // A run that merge_run declined is copied whole and skipped, so its strips are not decoded
      // again from the second block on.
      scan.output.insert(scan.output.end(), ops.begin() + static_cast<std::ptrdiff_t>(p),
                         ops.begin() + static_cast<std::ptrdiff_t>(run_end));
    }
    p = run_end;
  }

  if (scan.merged == 0) return 0;

  const cos::Bytes text = content::encode(scan.output);
  const cos::ObjectId stream =
      document.add_object(cos::Object::stream(cos::Stream::flate(cos::Dictionary(), text)));
  // Merging may have given the page resources of its own: read it again.
  const cos::ObjectPtr current = document.get_object(page.number, page.generation);
  const cos::Dictionary* current_dict = dictionary_of(*current);
  if (current_dict == nullptr) return std::unexpected(Error(cos::Error::not_dictionary(page)));
  cos::Dictionary changed = *current_dict;
  // One new stream takes the place of the old value, even where Contents was an array of several
  // streams. The old stream objects themselves are not modified.
  changed.set("Contents", cos::Object::reference(stream));
  auto stored =
      document.replace_object(page.number, page.generation, with_dictionary(*current, std::move(changed)));
  if (!stored) return std::unexpected(Error(std::move(stored.error())));
  return scan.merged;
}

}  // namespace vexa::optimize
