/*
 * Follows the graphics state through a content's operations, so that states at different points
 * can be compared and the operations that set them are at hand. One tracker applies ExtGState
 * dictionaries to a set of parameters and records which `gs` operations led there; the other keeps
 * the last operation for each text or line parameter and for the fill and stroke colours. Both
 * save on `q`, restore on `Q`, and must be fed the operations in content order. Operations and
 * resolved objects are held through shared pointers and replaced, not edited, so a saved state
 * keeps its values.
 */
#include "edit/images/image_gstate.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vexa::edit {

bool object_equals(const cos::Object& a, const cos::Object& b) { return cos::Object::equals(a, b); }

namespace images {
namespace {

// The ExtGState keys whose values are device-dependent parameters, in the
// order they are read.
constexpr std::array<std::string_view, 10> kDeviceKeys = {"TR", "TR2", "OP",  "op",   "OPM",
                                                          "BG", "BG2", "UCR", "UCR2", "HT"};

Error too_deep() { return Error::message(std::string(msg::kImageNestedTooDeeply)); }

// The result points into `value` and is valid only as long as that object lives. A stream counts
// through its dictionary.
const cos::Dictionary* dictionary_of(const cos::Object& value) {
  if (const cos::Dictionary* dict = value.as_dictionary()) return dict;
  if (const cos::Stream* stream = value.as_stream()) return &stream->dict;
  return nullptr;
}

// The first operand's name bytes, when it is a Name.
std::optional<std::string_view> first_name(const content::Operation& operation) {
  if (operation.operands.empty()) return std::nullopt;
  return operation.operands.front().as_name();
}

bool is_fill_colour(std::string_view op) { return op == "g" || op == "k" || op == "rg" || op == "cs"; }
bool is_stroke_colour(std::string_view op) { return op == "G" || op == "K" || op == "RG" || op == "CS"; }

// Colour operations that an `sc` or `SC` value may follow.
bool takes_colour_value(std::string_view op, std::string_view colour_space_operator) {
  return op == "G" || op == "K" || op == "g" || op == "k" || op == "RG" || op == "rg" ||
         op == colour_space_operator;
}

double alpha_or_one(const std::optional<double>& alpha) { return alpha.value_or(1.0); }

bool same_matrix(const Matrix& a, const Matrix& b) {
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (!(a[k] == b[k])) return false;
  }
  return true;
}

// The `SMask` value of an ExtGState object; null when it has none.
const cos::Object* soft_mask_value(const SharedObject& ext_gstate) {
  if (!ext_gstate) return nullptr;
  const cos::Dictionary* dict = dictionary_of(*ext_gstate);
  return dict ? dict->get("SMask") : nullptr;
}

bool same_soft_mask(const ExtGStateParams& a, const ExtGStateParams& b) {
  // Two states without a mask are equal whatever matrices they hold, since apply_ext_gstate stores
  // a matrix even when it removes the mask.
  if (static_cast<bool>(a.soft_mask) != static_cast<bool>(b.soft_mask)) return false;
  if (!a.soft_mask) return true;
  if (!same_matrix(a.soft_mask_matrix, b.soft_mask_matrix)) return false;
  const cos::Object* mask_a = soft_mask_value(a.soft_mask);
  const cos::Object* mask_b = soft_mask_value(b.soft_mask);
  // At least one pointer is null here, so the comparison is true only when both are.
  if (!mask_a || !mask_b) return mask_a == mask_b;
  return object_equals(*mask_a, *mask_b);
}

bool same_device_params(const ExtGStateParams& a, const ExtGStateParams& b) {
  // Equal sizes are needed before the loop, which tests only `ib` for the end and moves `ia` along
  // with it.
  if (a.device_params.size() != b.device_params.size()) return false;
  auto ia = a.device_params.begin();
  for (auto ib = b.device_params.begin(); ib != b.device_params.end(); ++ia, ++ib) {
    if (ia->first != ib->first) return false;
    if (!ia->second || !ib->second) {
      if (ia->second != ib->second) return false;
      continue;
    }
    if (!object_equals(*ia->second, *ib->second)) return false;
  }
  return true;
}

}  // namespace

// The position in the table is cast to the slot, so the order of the operators must match that of
// GraphicsParams::Slot: `w` gives 0 and `Tf` gives 13. An operator added or moved in one place has
// to be changed in the other.
std::optional<GraphicsParams::Slot> parameter_slot(std::string_view op) {
  static constexpr std::array<std::string_view, GraphicsParams::kSlotCount> kOperators = {
      "w", "J", "j", "M", "d", "ri", "i", "Tc", "Tw", "Tz", "TL", "Tr", "Ts", "Tf"};
  for (std::size_t k = 0; k < kOperators.size(); ++k) {
    if (kOperators[k] == op) return static_cast<GraphicsParams::Slot>(k);
  }
  return std::nullopt;
}

std::optional<FoundExtGState> lookup_ext_gstate(ExtGStateCache& cache, const cos::Document& document,
                                                const cos::Dictionary& ext_gstates, std::string_view name) {
  const std::string key(name);
  // The cache is keyed by name alone and asked before the dictionary. One cache therefore belongs
  // to one ExtGState dictionary; with another, the same name would return the earlier object.
  // Names that are not found are not remembered and are looked up again each time.
  if (const auto cached = cache.find(key); cached != cache.end()) return FoundExtGState{key, cached->second};
  const cos::Object* entry = ext_gstates.get(name);
  if (!entry) return std::nullopt;
  SharedObject resolved = document.resolve(*entry);
  if (!resolved || !dictionary_of(*resolved)) return std::nullopt;
  cache.emplace(key, resolved);
  return FoundExtGState{key, std::move(resolved)};
}

// Only keys that are present change a parameter; the rest keep what earlier `gs` operations gave
// them, so the order of calls matters.
void apply_ext_gstate(ExtGStateParams& params, const SharedObject& ext_gstate, const cos::Document& document,
                      const Matrix& ctm) {
  if (!ext_gstate) return;
  const cos::Dictionary* dict = dictionary_of(*ext_gstate);
  if (!dict) return;

  for (std::string_view key : kDeviceKeys) {
    // Stored as written and not resolved, unlike the keys below, so a value that is a reference is
    // later compared as a reference.
    if (const cos::Object* value = dict->get(key))
      params.device_params[std::string(key)] = std::make_shared<const cos::Object>(*value);
  }
  if (const cos::Object* value = dict->get("RI")) {
    const SharedObject intent = document.resolve(*value);
    if (const auto name = intent->as_name()) params.rendering_intent = std::string(*name);
  }
  if (const cos::Object* value = dict->get("ca")) {
    if (const auto alpha = document.resolve(*value)->as_number()) params.fill_alpha = *alpha;
  }
  if (const cos::Object* value = dict->get("CA")) {
    if (const auto alpha = document.resolve(*value)->as_number()) params.stroke_alpha = *alpha;
  }
  if (const cos::Object* value = dict->get("BM")) {
    const SharedObject mode = document.resolve(*value);
    if (const auto name = mode->as_name()) {
      params.blend_mode = std::string(*name);
    } else if (const cos::Array* items = mode->as_array(); items && !items->empty()) {
      // The resolved value is held while its name is read: a direct name
      // resolves to a copy that would not outlive the statement.
      const SharedObject first = document.resolve(items->front());
      if (const auto name = first->as_name()) params.blend_mode = std::string(*name);
    }
  }
  if (const cos::Object* value = dict->get("SMask")) {
    if (document.resolve(*value)->is_name("None")) {
      params.soft_mask.reset();
    } else {
      // The whole ExtGState is kept rather than the mask itself; soft_mask_value takes the `SMask`
      // entry out again when two states are compared.
      params.soft_mask = ext_gstate;
    }
    // A mask is placed by the matrix in force at the `gs`, not by that of the later painting, so
    // the same mask set under two matrices counts as two different ones.
    params.soft_mask_matrix = ctm;
  }
}

std::expected<void, Error> track_ext_gstate(ExtGStateTracker& tracker, const content::Operation& operation,
                                            const cos::Dictionary& ext_gstates, const cos::Document& document,
                                            const Matrix& ctm) {
  const std::string& op = operation.op;
  if (op == "q") {
    if (tracker.saved.size() >= kMaxSavedGraphicsParams) return std::unexpected(too_deep());
    // The record is shared with the saved state and not copied. This works because a `gs` builds a
    // new list instead of changing the current one.
    tracker.saved.push_back({tracker.params, tracker.recorded});
  } else if (op == "Q") {
    // A `Q` without a matching `q` is ignored and leaves the parameters as they are.
    if (!tracker.saved.empty()) {
      tracker.params = std::move(tracker.saved.back().params);
      tracker.recorded = std::move(tracker.saved.back().recorded);
      tracker.saved.pop_back();
    }
  } else if (op == "ri") {
    const auto name = first_name(operation);
    tracker.params.rendering_intent = name ? std::optional<std::string>(std::string(*name)) : std::nullopt;
  } else if (op == "gs") {
    const auto name = first_name(operation);
    if (!name) return {};
    const auto found = lookup_ext_gstate(tracker.cache, document, ext_gstates, *name);
    if (!found) return {};
    apply_ext_gstate(tracker.params, found->object, document, ctm);

    auto recorded = std::make_shared<std::vector<RecordedGs>>();
    recorded->reserve(tracker.recorded->size() + 1);
    for (const RecordedGs& entry : *tracker.recorded) {
      // An earlier use of the same name is dropped, so each name appears once, at the place of its
      // latest use: after `gs` with A, B and A the list is B, A.
      if (entry.name != found->name) recorded->push_back(entry);
    }
    // In a full list a name that was already there still finds room, because its old entry has
    // just been left out. A new name is not recorded, although its parameters have been applied.
    if (recorded->size() < kMaxRecordedGs) recorded->push_back({found->name, operation, ctm});
    tracker.recorded = std::move(recorded);
  }
  return {};
}

bool ext_gstate_differs(const ExtGStateParams& a, const ExtGStateParams& b) {
  // A missing alpha counts as 1 and a missing blend mode as Normal, so setting a default
  // explicitly makes no difference. The negated comparison makes a NaN alpha count as different.
  // The rendering intent is not compared.
  if (!(std::abs(alpha_or_one(a.fill_alpha) - alpha_or_one(b.fill_alpha)) <= kAlphaTolerance)) return true;
  if (!(std::abs(alpha_or_one(a.stroke_alpha) - alpha_or_one(b.stroke_alpha)) <= kAlphaTolerance))
    return true;
  if (a.blend_mode.value_or("Normal") != b.blend_mode.value_or("Normal")) return true;
  if (!same_soft_mask(a, b)) return true;
  return !same_device_params(a, b);
}

// Keeps at most two operations: the one that chose the colour space and the latest value. After
// `cs`, 0.5 sc and 0.7 sc the list is `cs`, 0.7 sc. Without a suitable first operation the value
// stands alone, and the next value replaces it.
void set_colour_value(SharedOperationList& slot, const content::Operation& operation,
                      std::string_view colour_space_operator) {
  if (slot && !slot->empty() && takes_colour_value(slot->front().op, colour_space_operator)) {
    slot = std::make_shared<const OperationList>(OperationList{slot->front(), operation});
  } else {
    slot = std::make_shared<const OperationList>(OperationList{operation});
  }
}

std::expected<void, Error> track_graphics_params(GraphicsParamsTracker& tracker,
                                                 const content::Operation& operation) {
  const std::string& op = operation.op;
  if (op == "q") {
    // Limits the depth of nesting, and with it the memory for saved states; one `q` too many is an
    // error and not a skipped save.
    if (tracker.saved.size() >= kMaxSavedGraphicsParams) return std::unexpected(too_deep());
    tracker.saved.push_back(clone_graphics_params(tracker.params));
  } else if (op == "Q") {
    if (!tracker.saved.empty()) {
      tracker.params = std::move(tracker.saved.back());
      tracker.saved.pop_back();
    }
  } else if (const auto slot = parameter_slot(op)) {
    tracker.params.slots[*slot] = std::make_shared<const content::Operation>(operation);
  } else if (is_fill_colour(op)) {
    // Choosing a colour or colour space makes earlier values meaningless, so the list starts again
    // with this operation alone.
    tracker.params.fill = std::make_shared<const OperationList>(OperationList{operation});
  } else if (is_stroke_colour(op)) {
    tracker.params.stroke = std::make_shared<const OperationList>(OperationList{operation});
  } else if (op == "sc" || op == "scn") {
    set_colour_value(tracker.params.fill, operation, "cs");
  } else if (op == "SC" || op == "SCN") {
    set_colour_value(tracker.params.stroke, operation, "CS");
  }
  return {};
}

}  // namespace images
}  // namespace vexa::edit
