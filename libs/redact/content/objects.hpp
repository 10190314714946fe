// Small object helpers of redaction: reading numbers, rectangles, matrices
// and names from objects, storing objects and resources, joining content
// streams, following reference chains, and the strict decoding that every
// pruning decision goes through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "content/matrix.hpp"
#include "cos/document.hpp"
#include "cos/error.hpp"
#include "cos/object.hpp"

namespace vexa::redact {

using Rect = content::Rect;
using Matrix = content::Matrix;
using IdSet = std::unordered_set<cos::ObjectId, cos::ObjectIdHash>;

// The last six operands as a matrix, when there are at least six and each
// of them is a number.
std::optional<Matrix> matrix_operands(std::span<const cos::Object> operands);
// The index of the first rectangle that holds `box`, allowing 0.01 on each
// side.
std::optional<std::size_t> containing_rect(std::span<const Rect> rects, const Rect& box);
// Stores `value` as object `id`, keeping both generations' numbering.
std::expected<void, cos::Error> replace_object(cos::Document& document, cos::ObjectId id, cos::Object value);
// Stores `value` as a new object and answers its number.
std::uint32_t add_object(cos::Document& document, cos::Object value);
void insert_object_at(cos::Document& document, cos::ObjectId id, cos::Object value);
// Sets the /Resources of object `id`; an empty dictionary removes the key.
std::expected<void, cos::Error> set_resources(cos::Document& document, cos::ObjectId id,
                                              const cos::Dictionary& resources);
// Sets the /Resources of object `id`, an empty dictionary included.
std::expected<void, cos::Error> put_resources(cos::Document& document, cos::ObjectId id,
                                              const cos::Dictionary& resources);
bool objects_equal(const cos::Object& a, const cos::Object& b);

// Content streams joined into one byte sequence, each followed by one
// space, with the offset after each stream's space.
struct Joined {
  cos::Bytes bytes;
  std::vector<std::size_t> ends;
};
Joined join_streams(std::span<const cos::Bytes> streams);

// Whether a filter name (full or abbreviated) is one of the general
// (non-image) filters.
bool is_general_filter(std::string_view name);

// Why a chain of references could not be followed to a value.
enum class ChainError : std::uint8_t { Unreadable = 1, TooLong = 2 };
// The value at the end of a chain of references (at most 512 loads); Null
// when `value` is null.
std::expected<cos::Object, ChainError> resolve_chain(const cos::Document& document, const cos::Object* value);

// The dictionary under `key` (resolved); empty when absent or not one.
cos::Dictionary dict_entry(const cos::Document& document, const cos::Dictionary& dictionary,
                           std::string_view key);
std::optional<cos::Dictionary> deref_dict(const cos::Document& document, const cos::Object& value);
// The category of a resources value: 0 plain, 1 a resources dictionary,
// 2 a category dictionary, from the parent's category and the key.
std::uint8_t resource_category(std::uint8_t parent, std::string_view key);
std::vector<cos::ObjectId> reference_ids(std::span<const cos::Object> values);
std::optional<std::string> name_bytes(const cos::Object& value);

// A form's /BBox: absent (or Null), a normalised rectangle of four finite
// numbers, or unusable.
struct BoxRead {
  enum class State : std::uint8_t { Absent, Valid, Invalid };
  State state = State::Absent;
  Rect rect{};
};
BoxRead form_bbox(const cos::Document& document, const cos::Dictionary& xobject);
// An XObject's /Matrix: identity when absent, none when unusable. A form
// whose Matrix is unusable is dropped when its page has marks.
std::optional<Matrix> xobject_matrix(const cos::Document& document, const cos::Dictionary& xobject);
std::optional<Rect> read_rect(const cos::Document& document, const cos::Object& value);
bool is_not_dictionary(const cos::Document& document, const cos::Object& value);

// Decoding for pruning decisions is strict and charged to one budget per
// operation: content that cannot be decoded within it keeps every
// candidate it might use.
inline constexpr std::uint64_t kPruneDecodeBytes = 1'073'741'824;
struct PruneBudget {
  cos::StreamBudget bytes{kPruneDecodeBytes};
};
std::expected<cos::Bytes, cos::Error> decode_for_pruning(const cos::Document& document,
                                                         const cos::Stream& stream, PruneBudget& budget);

}  // namespace vexa::redact
