#pragma once
// The object numbers of the page-mark tests' documents: pages from 3 0 R,
// their own content streams from 100 0 R.

#include <cstddef>
#include <cstdint>
#include <string>

#include "cos/document.hpp"

namespace vexa::edit::apply {

inline constexpr std::uint32_t kFirstPage = 3;
inline constexpr std::uint32_t kFirstContent = 100;

inline cos::ObjectId page_id(std::size_t index) { return {static_cast<std::uint32_t>(kFirstPage + index), 0}; }

// The decoded data of the stream `id`, or "<not a stream>" / "<undecodable>".
inline std::string decoded(const cos::Document& doc, cos::ObjectId id) {
  const cos::ObjectPtr value = doc.get_object(id.number, id.generation);
  if (!value->as_stream()) return "<not a stream>";
  auto data = value->as_stream()->decode(1 << 20);
  return data ? std::string(data->begin(), data->end()) : "<undecodable>";
}

}  // namespace vexa::edit::apply
