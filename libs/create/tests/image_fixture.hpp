// Readers of the image XObjects the creation module stores.
#pragma once

#include <string>

#include "cos/document.hpp"

namespace vexa::create::fixture {

// A copy of the stream (its data shared), which outlives the document's cache.
inline cos::Stream stream_at(const cos::Document& doc, cos::ObjectId id) {
  return *doc.get_object(id.number, id.generation)->as_stream();
}

// A stream's data through its filters, as text.
inline std::string decoded(const cos::Stream& stream) {
  auto data = stream.decode(1 << 26);
  return data ? std::string(cos::as_chars(*data)) : std::string("<undecodable>");
}

inline cos::Bytes bytes_of(std::string_view s) { return cos::Bytes(s.begin(), s.end()); }

}  // namespace vexa::create::fixture
