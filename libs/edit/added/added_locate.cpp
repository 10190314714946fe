/*
 * Locates a page's added items by walking its joined content once while following the
 * transformation matrix through q, Q and cm. When the walk enters a stream that belongs to an
 * item, it insists on q as the first operation and cm as the second. It remembers the matrix in
 * effect at the q, and build_placement combines that with the cm and the geometry stored in the
 * item's dictionary. One item that doesn't fit this pattern fails the whole page, so callers get
 * placements for all items or an error.
 */
#include "edit/added/added_locate.hpp"

#include <cmath>
#include <map>
#include <set>

#include "content/content.hpp"
#include "edit/added/added_items.hpp"
#include "edit/objects/selection_read.hpp"
#include "pages/page_tree.hpp"

namespace vexa::edit {
namespace {

Error fail(std::string_view text) { return Error::message(std::string(text)); }

// A × B: A applied first.
content::Matrix multiply(const content::Matrix& a, const content::Matrix& b) {
  // The argument order matters: scaling by 2 and then shifting by 10 gives an x offset of 10,
  // while shifting first and then scaling gives 10 * 2 = 20.
  return {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3],        a[2] * b[0] + a[3] * b[2],
          a[2] * b[1] + a[3] * b[3], a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
}

// The last six operands of an operation with at least six, when all are
// numbers.
std::optional<content::Matrix> last_six(const content::Operation& operation) {
  // Taking the last six of a shorter span would be undefined behaviour. Surplus leading operands
  // are ignored.
  if (operation.operands.size() < 6) return std::nullopt;
  return content::operand_matrix(std::span(operation.operands).last(6));
}

bool matrix_in_range(const content::Matrix& m) {
  return std::ranges::all_of(
      m, [](double v) { return std::isfinite(v) && std::abs(v) <= kMaxPlacementMatrixValue; });
}

// The q that begins an item's stream: its index among the parsed operations, and the matrix in
// effect there. The index lets the walk recognise the operation directly after it.
struct Opening {
  std::size_t operation = 0;
  content::Matrix ctm{};
};

// Fills in everything except `stream` and `cm_operation`, which the caller knows and sets
// afterwards.
std::expected<AddedPlacement, Error> build_placement(const cos::Document& document, cos::ObjectId id,
                                                     const content::Operation& cm_op,
                                                     const Opening& opening) {
  AddedPlacement placement;
  const auto cm = last_six(cm_op);
  if (!cm) return std::unexpected(fail(msg::kAddedInvalidGeometry));
  placement.cm = *cm;
  placement.ctm = opening.ctm;

  const auto object = document.get_object(id.number, id.generation);
  const cos::Dictionary* dict = object->as_dictionary();
  if (dict == nullptr && object->as_stream() != nullptr) dict = &object->as_stream()->dict;
  if (dict == nullptr) return std::unexpected(fail(msg::kAddedNoParameters));
  const auto* value = dict->get(kAddedKey);
  if (value == nullptr) return std::unexpected(fail(msg::kAddedNoParameters));
  const auto parameters_object = document.resolve(*value);
  const cos::Dictionary* parameters = parameters_object->as_dictionary();
  if (parameters == nullptr && parameters_object->as_stream() != nullptr) {
    parameters = &parameters_object->as_stream()->dict;
  }
  if (parameters == nullptr) return std::unexpected(fail(msg::kAddedNoParameters));
  placement.parameters = *parameters;

  // Only a missing MoveOrigin falls back to the cm. One that is present but isn't a usable matrix
  // is an error, since the box would otherwise be computed from the wrong place.
  if (const auto* origin = parameters->get("MoveOrigin")) {
    const auto resolved = document.resolve(*origin);
    const auto* array = resolved->as_array();
    const auto matrix = array != nullptr ? content::operand_matrix(*array) : std::nullopt;
    if (!matrix) return std::unexpected(fail(msg::kAddedInvalidGeometry));
    placement.origin = *matrix;
  } else {
    placement.origin = placement.cm;
  }

  const auto* rect_value = parameters->get("Rect");
  if (rect_value == nullptr) return std::unexpected(fail(msg::kAddedNoRectangle));
  const auto rect_object = document.resolve(*rect_value);
  const auto* rect_array = rect_object->as_array();
  if (rect_array == nullptr) return std::unexpected(fail(msg::kAddedNoRectangle));
  if (rect_array->size() != 4) return std::unexpected(fail(msg::kAddedInvalidGeometry));
  for (std::size_t i = 0; i < 4; ++i) {
    const auto number = (*rect_array)[i].as_number();
    if (!number) return std::unexpected(fail(msg::kAddedInvalidGeometry));
    placement.rect[i] = *number;
  }

  // These limits also keep the box finite: matrix numbers up to 1e12 multiplied together and then
  // by coordinates up to 1e9 stay in the region of 1e33, far below the largest double.
  if (!matrix_in_range(placement.cm) || !matrix_in_range(placement.origin) ||
      !matrix_in_range(placement.ctm)) {
    return std::unexpected(fail(msg::kAddedInvalidGeometry));
  }
  const auto& r = placement.rect;
  const bool rect_ok = std::ranges::all_of(
      r, [](double v) { return std::isfinite(v) && std::abs(v) <= kMaxPlacementRectValue; });
  // Corners in the wrong order are refused, not swapped, and so is a rectangle without area: [0 0
  // 0 10] fails because 0 > 0 is false.
  if (!rect_ok || !(r[2] > r[0]) || !(r[3] > r[1])) return std::unexpected(fail(msg::kAddedInvalidGeometry));

  // The rectangle is mapped through origin, not cm. With an origin that shifts by (100, 50) and a
  // ctm that scales by 2, the rectangle [0 0 10 20] becomes the box [200 100 220 140].
  placement.box = content::transform_rect(multiply(placement.origin, placement.ctm), placement.rect);
  return placement;
}

}  // namespace

// All numbers are compared exactly, with no tolerance.
bool operator==(const AddedPlacement& a, const AddedPlacement& b) {
  return cos::Dictionary::equals(a.parameters, b.parameters) && a.box == b.box && a.rect == b.rect &&
         a.origin == b.origin && a.ctm == b.ctm && a.cm == b.cm && a.stream == b.stream &&
         a.cm_operation == b.cm_operation;
}

std::expected<AddedLocation, Error> locate_added_items(const cos::Document& document,
                                                       std::size_t page_index) {
  const auto pages = pages::list(document);
  // A page index past the end gives the same empty result as a page without added items, not an
  // error.
  if (page_index >= pages.size()) return AddedLocation{};
  return locate_added_items(document, pages[page_index], page_index);
}

std::expected<AddedLocation, Error> locate_added_items(const cos::Document& document,
                                                       const pages::PageEntry& page, std::size_t page_index) {
  std::vector<cos::ObjectId> ids;
  for (const auto& item : page_added_items(document, page, page_index)) ids.push_back(item.id);
  AddedLocation location;
  if (ids.empty()) return location;

  auto streams = read_selection_streams(document, page);
  if (!streams) return std::unexpected(streams.error());
  location.joined = join_pieces(*streams);
  const auto parsed = content::parse(location.joined.bytes, location.joined.ends);
  const std::set<cos::ObjectId> item_streams(ids.begin(), ids.end());

  // Whether each /Contents entry is an added item's stream.
  std::vector<bool> is_item_stream(streams->size(), false);
  for (std::size_t i = 0; i < streams->size(); ++i) {
    const auto id = (*streams)[i].source.as_reference();
    is_item_stream[i] = id && item_streams.contains(*id);
  }

  const auto& ends = location.joined.ends;
  content::Matrix ctm{1, 0, 0, 1, 0, 0};
  std::vector<content::Matrix> saved;
  std::map<std::size_t, Opening> openings;
  std::map<std::size_t, AddedPlacement> placements;
  for (std::size_t n = 0; n < parsed.operations.size(); ++n) {
    const auto& operation = parsed.operations[n];
    const auto stream = content::stream_index(ends, operation.start);
    // `end` is one past the operation's last byte and may already belong to the next stream, so
    // the byte before it is tested. An operation whose operands and operator lie in different
    // streams is thereby detected.
    const auto last_byte = operation.end > operation.start ? operation.end - 1 : operation.start;
    const bool in_one_stream = content::stream_index(ends, last_byte) == stream;
    if (stream < is_item_stream.size() && is_item_stream[stream]) {
      const auto opening = openings.find(stream);
      if (opening == openings.end()) {
        if (operation.op != "q" || !in_one_stream)
          return std::unexpected(fail(msg::kAddedUnsupportedPlacement));
        openings.emplace(stream, Opening{n, ctm});
      } else if (n == opening->second.operation + 1) {
        if (operation.op != "cm" || !in_one_stream)
          return std::unexpected(fail(msg::kAddedUnsupportedPlacement));
        // The dereference holds because is_item_stream is true only for entries that are
        // references.
        const auto id = *(*streams)[stream].source.as_reference();
        auto placement = build_placement(document, id, operation, opening->second);
        if (!placement) return std::unexpected(placement.error());
        placement->stream = stream;
        placement->cm_operation = n;
        placements.insert_or_assign(stream, std::move(*placement));
      }
    }
    if (operation.op == "q") {
      if (saved.size() >= kMaxSelectionDepth) return std::unexpected(fail(msg::kGraphicsStateTooDeep));
      saved.push_back(ctm);
    } else if (operation.op == "Q") {
      // A Q without a matching q leaves the matrix as it is.
      if (!saved.empty()) {
        ctm = saved.back();
        saved.pop_back();
      }
    } else if (operation.op == "cm") {
      // The new matrix goes in front of the current one, as PDF defines cm. A cm without six
      // numeric operands is skipped here, whereas in an item's opening it has already failed in
      // build_placement.
      if (const auto m = last_six(operation)) ctm = multiply(*m, ctm);
    }
  }

  // An item whose stream is empty, or holds nothing after its q, passes through the walk without
  // an error but leaves no placement, which this count reveals.
  if (placements.size() != ids.size()) return std::unexpected(fail(msg::kAddedNoPlacement));
  // The map is ordered by stream index, which yields the /Contents order.
  for (auto& [stream, placement] : placements) location.placements.push_back(std::move(placement));
  return location;
}

}  // namespace vexa::edit
