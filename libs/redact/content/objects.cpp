// Reading, storing and joining objects for redaction, and the strict decoding of pruning.
#include "redact/content/objects.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "cos/stream_data.hpp"
#include "redact/error.hpp"

namespace vexa::redact {

namespace {

// The longest chain of references resolve_chain follows: the load that
// reaches this count ends the chain as too long.
constexpr std::size_t kMaxChainLoads = 512;
// Box containment allows this much on each side.
constexpr double kContainTolerance = 0.01;

constexpr Matrix kIdentity{1, 0, 0, 1, 0, 0};

// One empty result covers both a value that is no number and a NaN or infinity, so callers need a
// single test before they compare or store the number.
std::optional<double> finite_number(const cos::Object& value) {
  const std::optional<double> number = value.as_number();
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return number;
}

// Accepts any two opposite corners: (10, 50, 2, 5) becomes {2, 5, 10, 50}. containing_rect relies
// on this order, lower corner first, when it compares sides.
Rect normalised(double a, double b, double c, double d) {
  return {std::min(a, c), std::min(b, d), std::max(a, c), std::max(b, d)};
}

// Stores `resources` into a copy of object `id`; `remove_empty` drops the
// key for an empty dictionary instead. The object is checked before
// anything is stored.
std::expected<void, cos::Error> store_resources(cos::Document& document, cos::ObjectId id,
                                                const cos::Dictionary& resources, bool remove_empty) {
  // Edits go to a copy, so the error return below leaves the document as it was.
  cos::Object copy = *document.get_object(id.number, id.generation);
  cos::Dictionary* dict = copy.as_dictionary();
  if (!dict) {
    // A stream holds its resources in its own dictionary. `dict` points into `copy`, so the edit
    // below is part of the value stored at the end.
    if (cos::Stream* stream = copy.as_stream()) dict = &stream->dict;
  }
  if (!dict) return std::unexpected(cos::Error::not_dictionary(id));
  // The two outcomes differ in meaning: in PDF a page without /Resources inherits them from its
  // parent node, while an empty dictionary stops that and supplies nothing. set_resources asks for
  // the first, put_resources for the second.
  if (remove_empty && resources.empty()) {
    dict->remove("Resources");
  } else {
    dict->set("Resources", cos::Object::dictionary(resources));
  }
  return replace_object(document, id, std::move(copy));
}

}  // namespace

std::optional<Matrix> matrix_operands(std::span<const cos::Object> operands) {
  if (operands.size() < 6) return std::nullopt;
  Matrix matrix{};
  // Surplus operands in front are ignored: of eight, those at index 2 to 7 form the matrix, and
  // the first two may be of any type.
  const std::span<const cos::Object> last = operands.last(6);
  for (std::size_t i = 0; i < 6; ++i) {
    if (!last[i].is_number()) return std::nullopt;
    matrix[i] = *last[i].as_number();
  }
  return matrix;
}

std::optional<std::size_t> containing_rect(std::span<const Rect> rects, const Rect& box) {
  // A NaN coordinate fails every comparison, so such a box is in no rectangle.
  for (std::size_t i = 0; i < rects.size(); ++i) {
    // Both rectangles must have their lower corner first. Against {0, 0, 10, 10}, the box {-0.005,
    // 0, 10, 10} is held and {-0.02, 0, 10, 10} is not. Where rectangles overlap, the lowest index
    // wins.
    const Rect& r = rects[i];
    if (box[0] >= r[0] - kContainTolerance && box[1] >= r[1] - kContainTolerance &&
        box[2] <= r[2] + kContainTolerance && box[3] <= r[3] + kContainTolerance) {
      return i;
    }
  }
  return std::nullopt;
}

std::expected<void, cos::Error> replace_object(cos::Document& document, cos::ObjectId id, cos::Object value) {
  // The document adopts the value (a stream sharing another file's bytes
  // gets its own copy) and keeps both generations of a twice-numbered entry.
  return document.replace_object(id.number, id.generation, std::move(value));
}

std::uint32_t add_object(cos::Document& document, cos::Object value) {
  return document.add_object(std::move(value)).number;
}

// The caller chooses the number here, whereas add_object leaves that to the document.
void insert_object_at(cos::Document& document, cos::ObjectId id, cos::Object value) {
  // set_object raises the next free number past `id.number`.
  document.set_object(id.number, id.generation, std::move(value));
}

std::expected<void, cos::Error> set_resources(cos::Document& document, cos::ObjectId id,
                                              const cos::Dictionary& resources) {
  return store_resources(document, id, resources, true);
}

std::expected<void, cos::Error> put_resources(cos::Document& document, cos::ObjectId id,
                                              const cos::Dictionary& resources) {
  return store_resources(document, id, resources, false);
}

bool objects_equal(const cos::Object& a, const cos::Object& b) { return cos::Object::equals(a, b); }

// The space keeps the last token of one stream from running into the first of the next: "q" and
// "Q" give "q Q " with ends {2, 4}. An empty stream still adds its space and its end, so ends[k]
// belongs to streams[k] for every k.
Joined join_streams(std::span<const cos::Bytes> streams) {
  Joined joined;
  std::size_t total = 0;
  for (const cos::Bytes& stream : streams) total += stream.size() + 1;
  joined.bytes.reserve(total);
  joined.ends.reserve(streams.size());
  for (const cos::Bytes& stream : streams) {
    joined.bytes.insert(joined.bytes.end(), stream.begin(), stream.end());
    joined.bytes.push_back(' ');
    joined.ends.push_back(joined.bytes.size());
  }
  return joined;
}

// The comparison is exact and case-sensitive. A name outside the list, such as DCTDecode, answers
// false, and so does an unknown one.
bool is_general_filter(std::string_view name) {
  static constexpr std::array<std::string_view, 10> kGeneral = {
      "FlateDecode", "Fl",  "LZWDecode",      "LZW", "ASCII85Decode",
      "A85",         "AHx", "ASCIIHexDecode", "RL",  "RunLengthDecode"};
  return std::find(kGeneral.begin(), kGeneral.end(), name) != kGeneral.end();
}

std::expected<cos::Object, ChainError> resolve_chain(const cos::Document& document,
                                                     const cos::Object* value) {
  if (!value) return cos::Object::null();
  cos::Object current = *value;
  std::size_t loads = 0;
  // A direct value skips the loop and costs no load. Otherwise each round replaces the reference
  // with what it names, until something other than a reference turns up.
  while (const std::optional<cos::ObjectId> id = current.as_reference()) {
    auto loaded = document.load_object(id->number);
    ++loads;
    // The count is tested before the load's own result, so the 512th load answers TooLong even if
    // it failed or reached a value; 511 loads still succeed. The limit also ends a cycle such as 5
    // to 6 to 5.
    if (loads >= kMaxChainLoads) return std::unexpected(ChainError::TooLong);
    if (!loaded) return std::unexpected(ChainError::Unreadable);
    current = **loaded;
  }
  return current;
}

// An absent key, an unusable value and a dictionary that really is empty look the same to the
// caller. Use deref_dict where the difference matters.
cos::Dictionary dict_entry(const cos::Document& document, const cos::Dictionary& dictionary,
                           std::string_view key) {
  const cos::Object* value = dictionary.get(key);
  if (!value) return {};
  return deref_dict(document, *value).value_or(cos::Dictionary{});
}

std::optional<cos::Dictionary> deref_dict(const cos::Document& document, const cos::Object& value) {
  return document.resolve_dictionary(value);
}

std::uint8_t resource_category(std::uint8_t parent, std::string_view key) {
  static constexpr std::array<std::string_view, 14> kNameMaps = {
      "Font",     "Dests",     "Schema",    "XObject",   "Pattern",   "Shading",    "RoleMap",
      "ClassMap", "ExtGState", "CharProcs", "Colorants", "PieceInfo", "ColorSpace", "Properties"};
  switch (parent) {
    case 0:
      if (key == "AP") return 2;
      // The name maps are recognised only under a plain parent. Inside one the parent is 1, so an
      // entry that happens to be called "Font" is plain again.
      return std::find(kNameMaps.begin(), kNameMaps.end(), key) != kNameMaps.end() ? 1 : 0;
    case 2:
      // Whatever the key, a child of /AP becomes 1 and its own children 0: the path AP, N, On
      // gives 2, 1, 0.
      return 1;
    default:
      return 0;
  }
}

std::vector<cos::ObjectId> reference_ids(std::span<const cos::Object> values) {
  std::vector<cos::ObjectId> ids;
  for (const cos::Object& value : values) {
    // Direct values are skipped, while order and duplicates are kept, so the result can be shorter
    // than the input and its indexes need not match.
    if (const std::optional<cos::ObjectId> id = value.as_reference()) ids.push_back(*id);
  }
  return ids;
}

std::optional<std::string> name_bytes(const cos::Object& value) {
  if (const std::optional<std::string_view> name = value.as_name()) return std::string(*name);
  return std::nullopt;
}

BoxRead form_bbox(const cos::Document& document, const cos::Dictionary& xobject) {
  const cos::Object* stored = xobject.get("BBox");
  if (!stored) return {};
  const cos::ObjectPtr value = document.resolve(*stored);
  if (value->is_null()) return {};
  const cos::Array* items = value->as_array();
  // Exactly four items are required, unlike read_rect, which passes over items that are not
  // numbers.
  if (!items || items->size() != 4) return {BoxRead::State::Invalid, {}};
  std::array<double, 4> numbers{};
  for (std::size_t i = 0; i < 4; ++i) {
    // Each item may itself be a reference, so it is resolved before the finite check.
    const std::optional<double> number = finite_number(*document.resolve((*items)[i]));
    if (!number) return {BoxRead::State::Invalid, {}};
    numbers[i] = *number;
  }
  return {BoxRead::State::Valid, normalised(numbers[0], numbers[1], numbers[2], numbers[3])};
}

std::optional<Matrix> xobject_matrix(const cos::Document& document, const cos::Dictionary& xobject) {
  const cos::Object* stored = xobject.get("Matrix");
  if (!stored) return kIdentity;
  const cos::ObjectPtr value = document.resolve(*stored);
  // A null value is the same as an absent key.
  if (value->is_null()) return kIdentity;
  const cos::Array* items = value->as_array();
  // No result means a matrix is present but unusable. Callers must not treat that as identity,
  // which is the answer for an absent one.
  if (!items || items->size() != 6) return std::nullopt;
  Matrix matrix{};
  for (std::size_t i = 0; i < 6; ++i) {
    const std::optional<double> number = finite_number(*document.resolve((*items)[i]));
    if (!number) return std::nullopt;
    matrix[i] = *number;
  }
  return matrix;
}

std::optional<Rect> read_rect(const cos::Document& document, const cos::Object& value) {
  const cos::ObjectPtr resolved = document.resolve(value);
  const cos::Array* items = resolved->as_array();
  if (!items) return std::nullopt;
  std::vector<double> numbers;
  for (const cos::Object& item : *items) {
    // Items that are not numbers are passed over, so [0 null 0 10 10] still reads as {0, 0, 10,
    // 10}. A fifth number makes the array no rectangle.
    if (!item.is_number()) continue;
    numbers.push_back(*item.as_number());
    if (numbers.size() > 4) return std::nullopt;
  }
  if (numbers.size() != 4) return std::nullopt;
  // A non-finite corner reads as no rectangle, so the caller looks inside.
  if (!std::all_of(numbers.begin(), numbers.end(), [](double n) { return std::isfinite(n); })) {
    return std::nullopt;
  }
  return normalised(numbers[0], numbers[1], numbers[2], numbers[3]);
}

bool is_not_dictionary(const cos::Document& document, const cos::Object& value) {
  const cos::ObjectPtr resolved = document.resolve(value);
  // A stream counts as a dictionary here because it carries one.
  return !resolved->as_dictionary() && !resolved->as_stream();
}

std::expected<cos::Bytes, cos::Error> decode_for_pruning(const cos::Document& document,
                                                         const cos::Stream& stream, PruneBudget& budget) {
  // The decoder below receives only the stream, not the document, so references in its parameters
  // have to be resolved first.
  const cos::Stream resolved = document.resolve_stream_params(stream);
  // The budget is passed by reference and shared by all calls that use it, so a large stream
  // leaves less for those decoded after it.
  return cos::stream_bytes(budget.bytes, resolved, cos::kNoCap, &cos::Stream::decode_budgeted_strict);
}

}  // namespace vexa::redact
