// Page-level reading helpers of the document: the decoded content streams of
// a page.
#include <utility>

#include "cos/document.hpp"

namespace vexa::cos {

std::vector<std::expected<Bytes, Error>> Document::content_bytes(StreamBudget& budget,
                                                                 const Object& contents) const {
  std::vector<std::expected<Bytes, Error>> out;
  const Decoder decoder = &Stream::decode_budgeted;
  // Every stream draws on the same budget, in order; one stream's failure
  // is its own entry and does not stop the others.
  auto decode = [&](const Stream& stream) { out.push_back(stream_bytes(budget, stream, kNoCap, decoder)); };

  const ObjectPtr value = resolve(contents);
  if (const Stream* stream = value->as_stream()) {
    decode(*stream);
  } else if (const Array* items = value->as_array()) {
    for (const Object& item : *items) {
      const ObjectPtr element = resolve(item);
      if (const Stream* stream = element->as_stream()) decode(*stream);
    }
  }
  return out;
}

}  // namespace vexa::cos
