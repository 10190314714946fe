// Page boxes: the effective boxes of every page and the edit that sets or
// resets one kind of box on a list of pages.
#include "organize/boxes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "organize/catalog.hpp"
#include "organize/page_list.hpp"
#include "organize/page_ops.hpp"

namespace vexa::organize {

namespace {

// Turns box entries into rectangles and writes new ones. Reading goes from the page list through
// boxes_of, which lets a page's own entry win over the inherited one, to numbers_of, which reads
// an array into an ordered rectangle. Writing takes two passes: set_page_boxes first plans a
// result for each listed page, with new_box checking rectangles against that page's current media
// box, and then copies, edits and stores the page objects. A failed check in the first pass leaves
// the document as it was.
constexpr std::string_view kMediaBoxRemoved = "the media box can't be removed";
constexpr std::string_view kNotANumber = "the rectangle is not a number";
constexpr std::string_view kBadMargins = "margins must be zero or more";
// A fmt format string: the placeholder takes the one-based page number. The next two texts take a
// size limit as a second argument.
constexpr std::string_view kSmallerThanPoint = "page {} would be smaller than a point";
// A sheet must be as large as viewers are required to show, and a box no
// larger than the largest such sheet.
constexpr std::string_view kSheetTooSmall = "page {} would be smaller than {} points";
constexpr std::string_view kBoxTooLarge = "page {} would be larger than {} points";

// The page of a document without a usable media box: US Letter.
constexpr Rect kDefaultMediaBox{0, 0, 612, 792};

// Indexed by the numeric value of BoxKind, so the order must match the enum: Trim is 3 and gives
// "TrimBox".
constexpr std::array<std::string_view, 5> kBoxKeys = {"MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"};

// Accepts any two opposite corners: 200, 700, 10, 50 becomes {10, 50, 200, 700}.
Rect normalised(double a0, double a1, double a2, double a3) {
  return {std::min(a0, a2), std::min(a1, a3), std::max(a0, a2), std::max(a1, a3)};
}

// The larger lower-left and the smaller upper-right corner; may be inverted
// when the two do not overlap.
Rect intersect(const Rect& a, const Rect& b) {
  // For {0, 0, 100, 100} and {200, 0, 300, 100} this gives x0 = 200 and x1 = 100, a width of -100.
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

std::optional<Rect> numbers_of(const cos::Document& document, const cos::Object* value, bool finite_only) {
  if (value == nullptr) return std::nullopt;
  // Owns the resolved array, so it has to stay in scope while `items` points into it.
  const cos::ObjectPtr resolved = document.resolve(*value);
  const cos::Array* items = resolved->as_array();
  if (items == nullptr) return std::nullopt;
  std::array<double, 4> numbers{};
  std::size_t count = 0;
  for (const cos::Object& item : *items) {
    const cos::ObjectPtr element = document.resolve(item);
    const std::optional<double> number = element->as_number();
    // Elements that are not numbers are passed over, so [0 /A 0 612 792] still reads as {0, 0,
    // 612, 792}.
    if (!number) continue;
    // A fifth number rejects the whole array; testing before the store also keeps `count` inside
    // the four slots.
    if (count == numbers.size()) return std::nullopt;
    numbers[count++] = *number;
  }
  if (count != numbers.size()) return std::nullopt;
  if (finite_only && !std::all_of(numbers.begin(), numbers.end(), [](double n) { return std::isfinite(n); }))
    return std::nullopt;
  return normalised(numbers[0], numbers[1], numbers[2], numbers[3]);
}

PageBoxes boxes_of(const cos::Document& document, const PageRef& page) {
  const cos::ObjectPtr object = document.get_object(page.id.number, page.id.generation);
  // Stands in for a page object that has no dictionary, so inherited entries and defaults still
  // apply. It is static because `own` may point to it.
  static const cos::Dictionary kEmpty;
  const cos::Dictionary* own = dictionary_of(*object);
  if (own == nullptr) own = &kEmpty;
  // The page's own entry, else the one it inherits.
  const auto own_or_inherited = [&](std::string_view key) -> const cos::Object* {
    // An own entry hides the inherited one even when it turns out to be unreadable; the default is
    // then used, not the inherited value.
    if (const cos::Object* value = own->get(key)) return value;
    return page.inherited.get(key);
  };

  PageBoxes boxes;
  const Rect media = read_rect(document, own_or_inherited("MediaBox")).value_or(kDefaultMediaBox);
  boxes[BoxKind::Media] = media;
  const std::optional<Rect> crop = read_rect(document, own_or_inherited("CropBox"));
  // With media {0, 0, 612, 792}, a crop box of {50, 50, 700, 700} becomes {50, 50, 612, 700}.
  boxes[BoxKind::Crop] = crop ? intersect(*crop, media) : media;
  // These three are looked up in the page's own dictionary only, since PDF does not make them
  // inheritable. The crop box must already be set, as it is their fallback.
  for (const BoxKind kind : {BoxKind::Bleed, BoxKind::Trim, BoxKind::Art}) {
    const std::optional<Rect> box = read_rect(document, own->get(box_key(kind)));
    boxes[kind] = box ? intersect(*box, media) : boxes[BoxKind::Crop];
  }
  return boxes;
}

// The finite test is needed for NaN, for which `margin < 0` is false.
bool is_bad_margin(double margin) { return !std::isfinite(margin) || margin < 0; }

// The new box of one page, or the failed check.
std::expected<Rect, Error> new_box(BoxKind kind, const BoxChange& change, const Rect& media,
                                   std::uint64_t index) {
  Rect box;
  if (const auto* rect = std::get_if<BoxChange::Rect>(&change.value)) {
    if (!std::isfinite(rect->x0) || !std::isfinite(rect->y0) || !std::isfinite(rect->x1) ||
        !std::isfinite(rect->y1))
      return std::unexpected(bad_box(kNotANumber));
    box = normalised(rect->x0, rect->y0, rect->x1, rect->y1);
    // A media box is exempt because it replaces the sheet, so it may grow beyond the current one.
    if (kind != BoxKind::Media) box = intersect(box, media);
  } else {
    const auto& margins = std::get<BoxChange::Margins>(change.value);
    if (is_bad_margin(margins.left) || is_bad_margin(margins.bottom) || is_bad_margin(margins.right) ||
        is_bad_margin(margins.top))
      return std::unexpected(bad_box(kBadMargins));
    // Margins of 10, 20, 30 and 40 (left, bottom, right, top) on {0, 0, 612, 792} give {10, 20,
    // 582, 752}. For the media kind this shrinks the sheet itself.
    box = {media.x0 + margins.left, media.y0 + margins.bottom, media.x1 - margins.right,
           media.y1 - margins.top};
  }
  const double width = box.x1 - box.x0;
  const double height = box.y1 - box.y0;
  const std::uint64_t shown = index + 1;
  // Also rejects inverted rectangles, whose width or height is negative: margins that cross, or a
  // box that lies outside the media box.
  if (width < 1 || height < 1) return std::unexpected(bad_box(fmt::format(kSmallerThanPoint, shown)));
  if (kind == BoxKind::Media && (width < kMinPageSide || height < kMinPageSide))
    return std::unexpected(bad_box(fmt::format(kSheetTooSmall, shown, kMinPageSide)));
  // Also catches sides that overflow to infinity (a rectangle from -1e308 to 1e308).
  if (!(width <= kMaxPageSide && height <= kMaxPageSide))
    return std::unexpected(bad_box(fmt::format(kBoxTooLarge, shown, kMaxPageSide)));
  return box;
}

cos::Object rect_value(const Rect& rect) {
  return cos::Object::array({cos::Object::real(rect.x0), cos::Object::real(rect.y0),
                             cos::Object::real(rect.x1), cos::Object::real(rect.y1)});
}

}  // namespace

std::string_view box_key(BoxKind kind) { return kBoxKeys[static_cast<std::size_t>(kind)]; }

Error bad_box(std::string_view text) { return Error::bad_box(std::string(text)); }

std::optional<Rect> read_rect(const cos::Document& document, const cos::Object* value) {
  return numbers_of(document, value, true);
}

std::optional<Rect> number_array(const cos::Document& document, const cos::Dictionary& dictionary,
                                 std::string_view key) {
  return numbers_of(document, dictionary.get(key), false);
}

std::optional<BoxKind> parse_box_name(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  // A view into `lower`, which must not change from here on. "CropBox" ends as "crop"; "box" alone
  // ends empty and matches no name.
  std::string_view rest = lower;
  while (rest.ends_with("box")) rest.remove_suffix(3);
  static constexpr std::array<std::pair<std::string_view, BoxKind>, 5> kNames = {{
      {"media", BoxKind::Media},
      {"crop", BoxKind::Crop},
      {"bleed", BoxKind::Bleed},
      {"trim", BoxKind::Trim},
      {"art", BoxKind::Art},
  }};
  for (const auto& [name, kind] : kNames) {
    if (rest == name) return kind;
  }
  return std::nullopt;
}

std::expected<std::vector<PageBoxes>, Error> page_boxes(const cos::Document& document) {
  auto list = pages(document);
  if (!list) return std::unexpected(list.error());
  std::vector<PageBoxes> out;
  out.reserve(list->size());
  for (const PageRef& page : *list) out.push_back(boxes_of(document, page));
  return out;
}

std::expected<void, Error> set_page_boxes(cos::Document& document, const std::vector<std::uint64_t>& indexes,
                                          BoxKind kind, const BoxChange& change) {
  auto list = pages(document);
  if (!list) return std::unexpected(list.error());
  if (auto checked = check_indexes(indexes, list->size()); !checked) return checked;
  const bool reset = std::holds_alternative<BoxChange::Reset>(change.value);
  // Tested before the empty list, so resetting the media box fails even when no page is listed.
  if (kind == BoxKind::Media && reset) return std::unexpected(bad_box(kMediaBoxRemoved));
  if (indexes.empty()) return {};

  const std::string key(box_key(kind));
  // What each listed page gets: a rectangle, or for a reset whether the
  // page inherits (or holds) the key and so needs the media box written.
  struct Planned {
    Rect box;
    bool write = true;
  };
  std::vector<Planned> plan;
  plan.reserve(indexes.size());
  for (const std::uint64_t index : indexes) {
    const PageRef& page = (*list)[index];
    // Read before anything is written, so a page listed twice gets the same result twice: margins
    // of 10 on a media box {0, 0, 612, 792} give {10, 10, 602, 782}, not a second shrink.
    const Rect media = boxes_of(document, page)[BoxKind::Media];
    if (reset) {
      // Without an inherited entry the key is simply removed and the rectangle in the plan goes
      // unused.
      plan.push_back({media, page.inherited.contains(key)});
      continue;
    }
    auto box = new_box(kind, change, media, index);
    if (!box) return std::unexpected(box.error());
    plan.push_back({*box, true});
  }

  // Second pass: plan[i] belongs to indexes[i], so both must keep the same order and length.
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    const cos::ObjectId id = (*list)[indexes[i]].id;
    auto object = editable_object(document, id);
    if (!object) return std::unexpected(object.error());
    // The dereference relies on editable_object having failed for objects without a dictionary.
    cos::Dictionary& dict = *dictionary_of(*object);
    if (plan[i].write) {
      dict.set(key, rect_value(plan[i].box));
    } else {
      dict.remove(key);
    }
    if (auto stored = store_object(document, id, std::move(*object)); !stored) return stored;
  }
  return {};
}

}  // namespace vexa::organize
