/*
 * Lists the objects on a page and moves a chosen set of them by an offset given in displayed
 * points. A listing hands out 1-based indexes and a generation number; a move takes those
 * references back, turns them into zero-based ones and, if the caller sends the generation along,
 * refuses when the document has changed since. Moves go through the shared edit path as one
 * operation, after the arguments have been parsed and the offset converted.
 */
#include "automation/pages/object_tools.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "automation/arguments.hpp"
#include "automation/coordinates.hpp"
#include "automation/json_values.hpp"
#include "automation/documents/documents.hpp"
#include "automation/editing/edit_apply.hpp"
#include "automation/pages/page_args.hpp"
#include "edit/objects/object_move.hpp"
#include "engine/review/object_review.hpp"

namespace vexa::automation::object_tools {

using nlohmann::json;

namespace {

// The range is literal text, while the check in references() uses edit::kMaxMovedObjects; the two
// have to be changed together.
constexpr std::string_view kBadObjects = "objects must contain 1–1000 references from object_list";
constexpr std::string_view kNotAnObject = "each object must contain kind and index";
constexpr std::string_view kExtraKey = "an object reference accepts only kind and index";
constexpr std::string_view kBadKind = "object kind must be added, text or image (see object_list)";
constexpr std::string_view kBadIndex = "object index must be a positive integer from object_list";
constexpr std::string_view kBadOffset = "offset must contain two finite numbers [dx, dy] in displayed points";
constexpr std::string_view kBadGeneration = "generation must be a non-negative integer from object_list";
// Unlike the messages above, this one is returned as a failure and not as an invalid argument: the
// number is well formed but no longer current.
constexpr std::string_view kStaleGeneration = "the document changed; call object_list again before moving";

// A JSON number holding a whole value of at least `least`; none otherwise.
std::optional<std::uint64_t> whole_number(const json& value, std::uint64_t least) {
  // The unsigned case comes first because the JSON library also calls unsigned values integers;
  // taking them through int64 would spoil values above its maximum.
  std::optional<std::uint64_t> out;
  if (value.is_number_unsigned()) {
    out = value.get<std::uint64_t>();
  } else if (value.is_number_integer()) {
    const std::int64_t n = value.get<std::int64_t>();
    if (n >= 0) out = static_cast<std::uint64_t>(n);
  } else if (value.is_number_float()) {
    const double d = value.get<double>();
    // Accepts 3.0 as 3 and rejects 3.5. The upper bound is 2^64, the first double that no longer
    // fits, since casting an out-of-range double is undefined behaviour.
    if (std::isfinite(d) && d >= 0 && d == std::floor(d) && d < 18446744073709551616.0) {
      out = static_cast<std::uint64_t>(d);
    }
  }
  // Zero is refused for an object index, where `least` is 1, but accepted for a generation, where
  // it is 0.
  if (out && *out < least) return std::nullopt;
  return out;
}

std::optional<edit::ObjectKind> kind_of(const json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string& name = value.get_ref<const std::string&>();
  if (name == "added") return edit::ObjectKind::Added;
  if (name == "text") return edit::ObjectKind::Text;
  if (name == "image") return edit::ObjectKind::Image;
  return std::nullopt;
}

// All or nothing: the first bad element ends the parse with an error, and no partial list is
// returned. Order is kept and repeated references are not merged.
std::expected<std::vector<edit::ObjectRef>, ToolError> references(const json& args) {
  const json* list = args::member(args, "objects");
  if (list == nullptr || !list->is_array() || list->empty() || list->size() > edit::kMaxMovedObjects) {
    return std::unexpected(ToolError::invalid(kBadObjects));
  }
  std::vector<edit::ObjectRef> out;
  out.reserve(list->size());
  for (const json& element : *list) {
    if (!element.is_object()) return std::unexpected(ToolError::invalid(kNotAnObject));
    // Unknown keys are refused rather than ignored, and this runs before `kind` and `index` are
    // looked up, so an extra key is reported ahead of a missing one.
    for (const auto& [key, value] : element.items()) {
      if (key != "kind" && key != "index") return std::unexpected(ToolError::invalid(kExtraKey));
    }
    const auto kind = element.find("kind");
    const std::optional<edit::ObjectKind> parsed = kind == element.end() ? std::nullopt : kind_of(*kind);
    if (!parsed) return std::unexpected(ToolError::invalid(kBadKind));
    const auto index = element.find("index");
    const std::optional<std::uint64_t> number =
        index == element.end() ? std::nullopt : whole_number(*index, 1);
    if (!number) return std::unexpected(ToolError::invalid(kBadIndex));
    // Index 1 from a listing becomes 0 here. The minimum of 1 enforced above keeps the subtraction
    // from wrapping.
    out.push_back({*number - 1, *parsed});
  }
  return out;
}

// Both entries must be numbers. The values stay in displayed points; object_move converts them
// once the document is known.
std::expected<std::array<double, 2>, ToolError> offset_arg(const json& args) {
  const json* value = args::member(args, "offset");
  if (value == nullptr || !value->is_array() || value->size() != 2) {
    return std::unexpected(ToolError::invalid(kBadOffset));
  }
  std::array<double, 2> out{};
  for (std::size_t i = 0; i < 2; ++i) {
    const json& item = (*value)[i];
    if (!item.is_number()) return std::unexpected(ToolError::invalid(kBadOffset));
    out[i] = item.get<double>();
    // The finite test is needed beside the limit because a comparison with NaN is false and would
    // let it through. The limit applies to either sign, and a value exactly on it is accepted.
    if (!std::isfinite(out[i]) || std::abs(out[i]) > kMaxMoveOffset) {
      return std::unexpected(ToolError::invalid(kBadOffset));
    }
  }
  return out;
}

// Narrows the coordinates to float for the conversion, so the result may be slightly rounded. That
// does not affect a move, which identifies objects by kind and index and not by rectangle.
json display_rect(const render::PageInfo& page, const edit::Rect& rect) {
  const coords::RectF32 narrow{static_cast<float>(rect[0]), static_cast<float>(rect[1]),
                               static_cast<float>(rect[2]), static_cast<float>(rect[3])};
  return automation::json::rect_f64(coords::rect_to_display(page, narrow));
}

// Object references go stale with every edit and every change of a view
// option.
std::uint64_t object_generation(const engine::OpenDocument& doc) { return doc.edit_counter + doc.view_generation; }

}  // namespace

JsonAnswer object_list(engine::Session& session, const json& args) {
  auto page = pages::page_arg(session, args);
  if (!page) return std::unexpected(page.error());
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  const engine::OpenDocument& doc = **document;
  // The page number was parsed by a separate call, so it is checked against this document's page
  // list before it is used as an index below.
  if (*page >= doc.pages().size())
    return std::unexpected(ToolError::invalid("the page no longer exists"));
  auto listed = engine::review::list_objects(doc, *page);
  if (!listed) return std::unexpected(ToolError::failed_owned(std::move(listed.error())));
  const render::PageInfo& info = doc.pages()[*page];
  json objects = json::array();
  for (const edit::SelectedObject& object : *listed) {
    // The largest value is left as it is, because adding one would wrap it to 0, which object_move
    // refuses as an index.
    const std::uint64_t index =
        object.index == std::numeric_limits<std::uint64_t>::max() ? object.index : object.index + 1;
    objects.push_back(json{
        {"index", index},
        {"kind", edit::object_kind_name(object.kind)},
        {"rect", display_rect(info, object.rect)},
        {"text", object.text ? json(*object.text) : json(nullptr)},
        {"type", object.type},
    });
  }
  // Braced initializers are evaluated left to right, so `count` must stay ahead of the entry that
  // moves `objects` away.
  return json{{"count", objects.size()},
              {"generation", object_generation(doc)},
              {"objects", std::move(objects)},
              {"page", *page + 1}};
}

JsonAnswer object_move(engine::Session& session, const json& args) {
  auto page = pages::page_arg(session, args);
  if (!page) return std::unexpected(page.error());
  auto refs = references(args);
  if (!refs) return std::unexpected(refs.error());
  auto offset = offset_arg(args);
  if (!offset) return std::unexpected(offset.error());
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  // The check is optional: an absent or null generation skips it. With counters of 4 and 2 a
  // listing reports 6; once they stand at 5 and 2, a move that still sends 6 is refused.
  if (const json* generation = args::member(args, "generation");
      generation != nullptr && !generation->is_null()) {
    const std::optional<std::uint64_t> value = whole_number(*generation, 0);
    if (!value) return std::unexpected(ToolError::invalid(kBadGeneration));
    if (*value != object_generation(**document)) return std::unexpected(ToolError::failed(kStaleGeneration));
  }
  // The page is passed along with the offset, and the pair that comes back, not the caller's
  // numbers, goes into the edit.
  auto user = engine::review::object_move_offset(**document, *page, (*offset)[0], (*offset)[1]);
  if (!user) return std::unexpected(ToolError::failed_owned(std::move(user.error())));

  // The count and the flag below are both worked out before the references are moved into the
  // operation, which leaves `refs` unusable for either.
  const std::size_t count = refs->size();
  // Becomes true as soon as one reference is of kind Added, even in a mixed selection.
  bool moves_added_item = false;
  for (const edit::ObjectRef& ref : *refs)
    moves_added_item = moves_added_item || ref.kind == edit::ObjectKind::Added;
  auto answer = documents::apply_edit_tool(
      session, args,
      engine::EditOp::MoveObjects{*page, std::move(*refs), (*user)[0], (*user)[1], moves_added_item});
  // A failed edit is returned unchanged; `moved` is added only to a successful answer and gives
  // the number of references requested.
  if (!answer) return answer;
  (*answer)["moved"] = count;
  return answer;
}

}  // namespace vexa::automation::object_tools
