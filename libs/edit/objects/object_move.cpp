/*
 * Moves a selection of paragraphs, images and added items on one page by a common offset. The
 * whole selection is first checked against a fresh read of the page; then one mover per kind runs
 * on a copy, which replaces the document only if the page can still be read. For added items the
 * page offset is converted into each item's own coordinates, the cm operators in the content are
 * rewritten, and the matching parameters are stored with the new streams, so that drawing and
 * parameters stay in step.
 */
#include "edit/objects/object_move.hpp"

#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "content/content.hpp"
#include "edit/added/added_items.hpp"
#include "edit/added/added_locate.hpp"
#include "edit/images/image_ops.hpp"
#include "edit/images/image_transform.hpp"
#include "edit/objects/selection_read.hpp"
#include "edit/page_content.hpp"
#include "edit/text/text_move.hpp"
#include "pages/page_tree.hpp"

namespace vexa::edit {
namespace {

Error fail(std::string_view text) { return Error::message(std::string(text)); }

// The limit itself passes; NaN and infinities fail.
bool within(double v, double limit) { return std::isfinite(v) && std::abs(v) <= limit; }

// The rectangle moved by (dx, dy) when it stays finite, within the limit and
// not empty (or, with `allow_empty`, not turned inside out).
std::optional<Rect> moved_rect(const Rect& r, double dx, double dy, double limit, bool allow_empty = false) {
  const Rect out{r[0] + dx, r[1] + dy, r[2] + dx, r[3] + dy};
  for (double v : out) {
    if (!within(v, limit)) return std::nullopt;
  }
  // A box of no width such as [10, 20, 10, 30] passes only with `allow_empty`; one whose left side
  // lies beyond its right fails either way.
  const bool ordered =
      allow_empty ? out[0] <= out[2] && out[1] <= out[3] : out[0] < out[2] && out[1] < out[3];
  if (!ordered) return std::nullopt;
  return out;
}

// The inverse of a matrix that maps areas to areas: its determinant a
// normal number, clear of rounding beside its terms, and the inverse finite.
std::optional<Matrix> area_inverse(const Matrix& m) {
  const double ad = m[0] * m[3];
  const double bc = m[1] * m[2];
  const double det = ad - bc;
  // isnormal refuses zero, subnormal, infinite and NaN determinants. The second test is relative,
  // so a small but sound scale of 0.001 passes, while [1 2 2 4], where ad and bc are both 4, does
  // not.
  if (!std::isnormal(det) || !(std::abs(det) > 1e-12 * (std::abs(ad) + std::abs(bc)))) return std::nullopt;
  // The last two terms undo the translation: [2 0 0 2 10 20] gives [0.5 0 0 0.5 -5 -10].
  const Matrix inverse{m[3] / det,
                       -m[1] / det,
                       -m[2] / det,
                       m[0] / det,
                       (m[2] * m[5] - m[3] * m[4]) / det,
                       (m[1] * m[4] - m[0] * m[5]) / det};
  // Dividing by a very small determinant can still overflow.
  for (double v : inverse) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  return inverse;
}

// (dx, dy) through the linear part of a matrix.
std::pair<double, double> linear(const Matrix& m, double dx, double dy) {
  // An offset is a difference between two points, so the matrix's translation must stay out of it:
  // (10, 0) through [0.5 0 0 0.5 -5 -10] is (5, 0).
  return {dx * m[0] + dy * m[2], dx * m[1] + dy * m[3]};
}

cos::Object reals(std::span<const double> values) {
  cos::Array items;
  for (double v : values) items.push_back(cos::Object::real(v));
  return cos::Object::array(std::move(items));
}

}  // namespace

std::vector<std::uint64_t> indices_of_kind(std::span<const ObjectRef> objects, ObjectKind kind) {
  std::vector<std::uint64_t> out;
  for (const ObjectRef& ref : objects) {
    if (ref.kind == kind) out.push_back(ref.index);
  }
  return out;
}

std::expected<void, Error> move_objects(cos::Document& document, std::size_t page_index,
                                        std::span<const ObjectRef> objects, double dx, double dy) {
  if (objects.empty() || objects.size() > kMaxMovedObjects) return std::unexpected(fail(msg::kMoveCount));
  // One of the two offsets may be zero, but not both.
  if (!within(dx, kMaxMoveCoordinate) || !within(dy, kMaxMoveCoordinate) || (dx == 0 && dy == 0)) {
    return std::unexpected(fail(msg::kMoveOffset));
  }

  auto selection = select_objects(document, page_index);
  if (!selection) return std::unexpected(std::move(selection.error()));
  // The map points into `selection`, which must stay alive and unchanged while the map is in use.
  std::map<ObjectRef, const SelectedObject*> selected;
  for (const SelectedObject& object : *selection)
    selected.emplace(ObjectRef{object.index, object.kind}, &object);

  // All objects are checked before anything is copied or moved. Refusing repeats also means that
  // no mover gets the same index twice.
  std::set<ObjectRef> seen;
  for (const ObjectRef& ref : objects) {
    if (!seen.insert(ref).second) return std::unexpected(fail(msg::kSelectedTwice));
    const auto found = selected.find(ref);
    if (found == selected.end()) return std::unexpected(fail(msg::kSelectedGone));
    // A paragraph listed with an empty box moves as far as its text allows.
    if (!moved_rect(found->second->rect, dx, dy, kMaxMoveCoordinate, ref.kind == ObjectKind::Text)) {
      return std::unexpected(fail(msg::kObjectMoveTooLarge));
    }
  }

  // The indices come from the page as it was before any move, so each mover relies on the earlier
  // ones leaving the numbering of the other kinds alone.
  cos::Document copy = document;
  const std::vector<std::uint64_t> paragraphs = indices_of_kind(objects, ObjectKind::Text);
  if (auto moved = move_text(copy, page_index, paragraphs, dx, dy); !moved) return moved;
  const std::vector<std::uint64_t> images = indices_of_kind(objects, ObjectKind::Image);
  // move_image is called only with at least one index; move_added_items returns at once for an
  // empty list.
  if (!images.empty()) {
    if (auto moved = images::move_image(copy, page_index, images, dx, dy); !moved) return moved;
  }
  const std::vector<std::uint64_t> added = indices_of_kind(objects, ObjectKind::Added);
  if (auto moved = move_added_items(copy, page_index, added, dx, dy); !moved) return moved;

  // The result is read only as a check: if the moved page can no longer be read, the copy is
  // dropped and the document stays as it was.
  if (auto again = select_objects(copy, page_index); !again) return std::unexpected(std::move(again.error()));
  document = std::move(copy);
  return {};
}

// Writes straight into the document it is given. Refusals up to check_rewritable come before the
// first write, but later ones can leave it partly changed, so a caller that needs all or nothing
// passes a copy, as move_objects does.
std::expected<void, Error> move_added_items(cos::Document& document, std::size_t page_index,
                                            std::span<const std::uint64_t> indexes, double dx, double dy) {
  if (indexes.empty()) return {};
  const std::vector<pages::PageEntry> list = pages::list(document);
  if (page_index >= list.size()) return std::unexpected(Error::page_does_not_exist(page_index));
  const cos::ObjectId page = list[page_index].id;

  auto pieces = read_selection_streams(document, page_index);
  if (!pieces) return std::unexpected(std::move(pieces.error()));
  auto located = locate_added_items(document, page_index);
  if (!located) return std::unexpected(std::move(located.error()));
  // Parsing the joined bytes makes the operation positions match the buffer that content_rebuild
  // splices below.
  const content::Content parsed = content::parse(located->joined.bytes, located->joined.ends);

  std::vector<std::pair<std::size_t, cos::Dictionary>> parameters;
  // Being ordered by operation index, the map yields the splices in content order, with one
  // replacement per operation.
  std::map<std::size_t, content::Operation> replacements;
  for (const std::uint64_t index : indexes) {
    if (index >= located->placements.size()) return std::unexpected(fail(msg::kAddedItemGone));
    const AddedPlacement& p = located->placements[index];
    // Two inverses are needed because the rectangle lies in the item's own space, inside both
    // origin and ctm, while the cm translation is counted in the space of ctm alone. With a ctm
    // that scales by 2 and an origin that scales by 0.5, a move of (10, 0) shifts the rectangle by
    // 10 and the cm by 5.
    const std::optional<Matrix> item_inverse = area_inverse(concat_matrix(p.origin, p.ctm));
    const std::optional<Matrix> ctm_inverse = area_inverse(p.ctm);
    if (!item_inverse || !ctm_inverse) return std::unexpected(fail(msg::kAddedNoArea));

    const auto [tx, ty] = linear(*item_inverse, dx, dy);
    const std::optional<Rect> rect = moved_rect(p.rect, tx, ty, kMaxMoveCoordinate);
    if (!rect) return std::unexpected(fail(msg::kAddedMoveTooLarge));

    const auto [ux, uy] = linear(*ctm_inverse, dx, dy);
    // Only the translation changes, so the item keeps its size and turn: [1 0 0 1 100 50] moved by
    // (5, 0) becomes [1 0 0 1 105 50].
    Matrix cm = p.cm;
    cm[4] += ux;
    cm[5] += uy;
    for (double v : cm) {
      if (!within(v, kMaxAddedMatrixValue)) return std::unexpected(fail(msg::kAddedMoveTooLarge));
    }

    // Starts from the item's present parameters, so entries other than these two are carried over.
    cos::Dictionary moved = p.parameters;
    moved.set("MoveOrigin", reals(p.origin));
    moved.set("Rect", reals(*rect));
    parameters.emplace_back(p.stream, std::move(moved));
    std::vector<cos::Object> operands;
    for (double v : cm) operands.push_back(cos::Object::real(v));
    replacements.insert_or_assign(p.cm_operation, content::Operation::create("cm", std::move(operands)));
  }

  std::vector<ContentSplice> splices;
  for (const auto& [index, operation] : replacements) {
    if (index >= parsed.operations.size()) return std::unexpected(fail(msg::kAddedPlacementMissing));
    const content::Operation& old = parsed.operations[index];
    cos::Bytes bytes;
    operation.write(bytes);
    // The splice covers just the old operator, and what followed it in the content still follows,
    // so the writer's own line end is dropped.
    if (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();
    splices.push_back({old.start, old.end, std::move(bytes)});
  }
  const std::vector<cos::Bytes> streams = content_rebuild(located->joined, splices);
  // The last check before the document is written to.
  if (auto whole = check_rewritable(*pieces, streams); !whole) return whole;
  // The parameters go to the new streams, found by piece before entries
  // that are not streams are left out.
  std::vector<cos::Object> entries = store_page_entries(document, *pieces, streams);
  for (auto& [stream, dict] : parameters) {
    // `stream` is a position in the list of entries; one past its end, or an entry that is not a
    // reference, has no object to hold the parameters.
    const std::optional<cos::ObjectId> id =
        stream < entries.size() ? entries[stream].as_reference() : std::nullopt;
    if (!id) return std::unexpected(fail(msg::kAddedStreamMissing));
    if (auto set = set_added_parameters(document, *id, std::move(dict)); !set) return set;
  }
  // The page is pointed at the new entries last, once their parameters are stored.
  return set_page_contents(document, page, contents_value(document, page, std::move(entries)));
}

std::expected<void, Error> set_added_parameters(cos::Document& document, cos::ObjectId id,
                                                cos::Dictionary parameters) {
  // This is a copy of the object, so the edit takes effect only through replace_object.
  cos::Object object = *document.get_object(id.number, id.generation);
  cos::Dictionary* dict = object.as_dictionary();
  if (dict == nullptr) {
    // For a stream the parameters go into its dictionary and its data is left alone.
    if (cos::Stream* stream = object.as_stream()) dict = &stream->dict;
  }
  if (dict == nullptr) {
    // Tells an object that does not exist from one of another type, so the error names the right
    // cause.
    if (!document.has_object(id.number, id.generation))
      return std::unexpected(Error(cos::Error::missing(id.number)));
    return std::unexpected(Error(cos::Error::not_dictionary(id)));
  }
  dict->set(std::string(kAddedKey), cos::Object::dictionary(std::move(parameters)));
  // `dict` points into `object`, which is moved away here, so it must not be used after this call.
  if (auto stored = document.replace_object(id.number, id.generation, std::move(object)); !stored) {
    return std::unexpected(Error(std::move(stored.error())));
  }
  return {};
}

}  // namespace vexa::edit
