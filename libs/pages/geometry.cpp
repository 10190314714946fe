// Page boxes, rotation, user unit and the display matrix.
#include "pages/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_set>
#include <utility>

namespace vexa::pages {

namespace {

using cos::Object;

constexpr std::size_t kRectNumbers = 4;

// A value with its references followed: the value itself when it is direct,
// else the object it leads to, kept alive by `holder`. Reading the numbers
// of a page copies nothing.
const Object* follow(const cos::Document& document, const Object* value, cos::ObjectPtr& holder) {
  // For a direct value the holder stays untouched and the result points into the caller's own
  // object; for a reference it points into what the holder owns. The holder must therefore outlive
  // each use of the returned pointer.
  if (value == nullptr || !value->as_reference()) return value;
  holder = document.resolve(*value);
  return holder.get();
}

// The value of `key` in the page, references followed; nullptr when absent.
const Object* resolved(const cos::Dictionary& page, std::string_view key, const cos::Document& document,
                       cos::ObjectPtr& holder) {
  return follow(document, page.get(key), holder);
}

// A finite real without fraction as an integer, saturated to the 64-bit range.
std::optional<std::int64_t> integral(double value) {
  if (!std::isfinite(value) || std::trunc(value) != value) return std::nullopt;
  // 2^63 is exact as a double, while the largest 64-bit integer is not, so the upper test uses >=.
  // Casting a double outside the range is undefined behaviour, hence both tests come before the
  // cast. -2^63 itself fits and passes through.
  constexpr double kTwo63 = 9223372036854775808.0;
  if (value >= kTwo63) return std::numeric_limits<std::int64_t>::max();
  if (value < -kTwo63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

}  // namespace

std::optional<Rect> read_rect(const cos::Document& document, const Object* value) {
  cos::ObjectPtr holder;
  const Object* array = follow(document, value, holder);
  const cos::Array* items = array != nullptr ? array->as_array() : nullptr;
  if (items == nullptr) return std::nullopt;
  std::array<double, kRectNumbers> numbers{};
  std::size_t taken = 0;
  // Elements that are not numbers don't use up a slot: [0 /X 0 612 792] still gives four numbers.
  for (const Object& item : *items) {
    cos::ObjectPtr element_holder;
    const Object* element = follow(document, &item, element_holder);
    if (!element->is_number()) continue;
    // A fifth number already makes the value unusable.
    if (taken == kRectNumbers) return std::nullopt;
    numbers[taken++] = *element->as_number();
  }
  if (taken != kRectNumbers) return std::nullopt;
  // A NaN or infinity has to go before the corners are ordered, since min and max give no
  // meaningful order with NaN.
  if (!std::all_of(numbers.begin(), numbers.end(), [](double n) { return std::isfinite(n); })) {
    return std::nullopt;
  }
  // Opposite corners may come in either order: [612 792 0 0] becomes 0, 0, 612, 792.
  return Rect{std::min(numbers[0], numbers[2]), std::min(numbers[1], numbers[3]),
              std::max(numbers[0], numbers[2]), std::max(numbers[1], numbers[3])};
}

Rect page_box(const cos::Dictionary& page, const cos::Document& document) {
  const Rect media = read_rect(document, page.get("MediaBox")).value_or(kLetter);
  const auto crop = read_rect(document, page.get("CropBox"));
  if (!crop) return media;
  // Boxes that don't overlap give an inverted result here: media 0..612 and crop 700..800 give x0
  // = 700 and x1 = 612, which the next test turns down in favour of the whole media box.
  const Rect cut{std::max(media.x0, crop->x0), std::max(media.y0, crop->y0), std::min(media.x1, crop->x1),
                 std::min(media.y1, crop->y1)};
  if (cut.x1 > cut.x0 && cut.y1 > cut.y0) return cut;
  return media;
}

int rotation(const cos::Dictionary& page, const cos::Document& document) {
  cos::ObjectPtr holder;
  const Object* value = resolved(page, "Rotate", document, holder);
  if (value == nullptr) return 0;
  if (auto degrees = value->as_integer()) return rotation_of_integer(*degrees);
  if (auto real = value->as_real()) return rotation_of_real(*real);
  return 0;
}

int rotation_of_integer(std::int64_t degrees) {
  // The remainder keeps the sign of the dividend: -90 stays -90 and becomes 270 below, 450 gives
  // 90, and 45 ends as 0.
  std::int64_t r = degrees % 360;
  if (r < 0) r += 360;
  return r % 90 == 0 ? static_cast<int>(r) : 0;
}

int rotation_of_real(double degrees) {
  // A saturated real ends as 0, because neither end of the 64-bit range is a multiple of 90.
  const std::optional<std::int64_t> whole = integral(degrees);
  return whole ? rotation_of_integer(*whole) : 0;
}

int inherited_rotation(const cos::Document& document, cos::ObjectId page) {
  std::unordered_set<cos::ObjectId, cos::ObjectIdHash> seen;
  std::optional<cos::ObjectId> at = page;
  // The set of visited ids ends a loop of parents, and the depth limit ends a long chain; the page
  // itself counts as the first of the 64 nodes.
  for (int depth = 0; at && depth < 64 && seen.insert(*at).second; ++depth) {
    const cos::ObjectPtr node = document.get_object(at->number, at->generation);
    const cos::Dictionary* dict = node ? node->as_dictionary() : nullptr;
    if (dict == nullptr && node && node->as_stream()) dict = &node->as_stream()->dict;
    if (dict == nullptr) return 0;
    // The nearest node that has the key decides, even when its value is unusable and reads as 0;
    // the walk doesn't go on to look for a better one.
    if (dict->get("Rotate") != nullptr) return rotation(*dict, document);
    at = dict->get_reference("Parent");
  }
  return 0;
}

double user_unit(const cos::Dictionary& page, const cos::Document& document) {
  cos::ObjectPtr holder;
  const Object* value = resolved(page, "UserUnit", document, holder);
  if (value == nullptr) return kMinUserUnit;
  const auto candidate = value->as_number();
  // The negated comparison also catches NaN, for which a plain "< kMinUserUnit" would be false.
  if (!candidate || !(*candidate >= kMinUserUnit)) return kMinUserUnit;
  return std::min(*candidate, kMaxUserUnit);
}

Matrix display_geometry(const cos::Dictionary& page, const cos::Document& document) {
  const Rect box = page_box(page, document);
  Matrix m;
  switch (rotation(page, document)) {
    case 90:
      // The displayed origin is the box's lower-right corner: on US Letter (0, 0) maps to (612, 0)
      // and (792, 612) to (0, 792).
      m = {0, 1, -1, 0, box.x1, box.y0};
      break;
    case 180:
      m = {-1, 0, 0, -1, box.x1, box.y1};
      break;
    case 270:
      m = {0, -1, 1, 0, box.x0, box.y1};
      break;
    default:
      m = {1, 0, 0, 1, box.x0, box.y0};
      break;
  }
  const double unit = user_unit(page, document);
  if (unit != 1.0) {
    // Only the linear part is scaled, as the offsets come from the box and are already in user
    // space. With a unit of 2, 144 displayed units span 72 in user space.
    for (std::size_t i = 0; i < 4; ++i) m[i] /= unit;
  }
  return m;
}

Size display_geometry_scaled(const cos::Dictionary& page, const cos::Document& document) {
  const Rect box = page_box(page, document);
  const double unit = user_unit(page, document);
  const double w = (box.x1 - box.x0) * unit;
  const double h = (box.y1 - box.y0) * unit;
  const int r = rotation(page, document);
  if (r == 90 || r == 270) return {h, w};
  return {w, h};
}

}  // namespace vexa::pages
