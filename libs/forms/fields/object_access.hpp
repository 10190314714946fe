// Small readers of PDF values that the form code uses everywhere: the
// dictionary of a dictionary or stream, values resolved without copying
// direct ones, texts from strings and names, and integral numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "forms/fields/model.hpp"

namespace vexa::forms::detail {

// The dictionary of a dictionary, or of a stream; null for other values.
inline const cos::Dictionary* dict_of(const cos::Object* value) {
  if (!value) return nullptr;
  if (const cos::Dictionary* dict = value->as_dictionary()) return dict;
  if (const cos::Stream* stream = value->as_stream()) return &stream->dict;
  return nullptr;
}
inline const cos::Dictionary* dict_of(const cos::ObjectPtr& value) { return dict_of(value.get()); }

// The value a reference leads to, or the value itself when it is direct
// (not copied: the result points into `value` then). `holder` keeps a
// resolved object alive for as long as the caller uses the result.
inline const cos::Object* follow(const cos::Document& document, const cos::Object* value,
                                 cos::ObjectPtr& holder) {
  if (!value) return nullptr;
  if (!value->as_reference()) return value;
  holder = document.resolve(*value);
  return holder.get();
}

// The value under `key`, followed as above; null when the key is absent.
inline const cos::Object* follow_key(const cos::Document& document, const cos::Dictionary& dict,
                                     std::string_view key, cos::ObjectPtr& holder) {
  return follow(document, dict.get(key), holder);
}

// The object a reference names (a new Null when it is missing).
inline cos::ObjectPtr object_at(const cos::Document& document, ObjRef ref) {
  return document.get_object(ref.num, ref.generation);
}

// A text string decoded, or a name in its text form; none for other values.
std::optional<std::string> text_of(const cos::Object* value);

// A text string decoded; none for other values.
std::optional<std::string> string_text(const cos::Object* value);

// An integer, or a real with no fractional part.
inline std::optional<std::int64_t> integral(const cos::Object* value) {
  return value ? value->as_integral() : std::nullopt;
}

// An integral number from 0 to 4294967295 (field and annotation flags).
inline std::optional<std::uint32_t> flags_value(const cos::Object* value) {
  const std::optional<std::int64_t> n = integral(value);
  if (!n || *n < 0 || *n > 0xFFFFFFFFll) return std::nullopt;
  return static_cast<std::uint32_t>(*n);
}

}  // namespace vexa::forms::detail
