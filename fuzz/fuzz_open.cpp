// Opens arbitrary bytes as a PDF file and reads every object it lists,
// following the paths a damaged file takes: chain reading, repair from object
// headers, object streams, fall-back scans and reference resolution.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "cos/document.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto bytes = vexa::cos::ByteBuffer::make(data, data + size);
  auto doc = vexa::cos::Document::open(bytes);
  if (!doc) return 0;
  auto reader = doc->clone_shared();
  std::size_t loaded = 0;
  for (std::uint32_t n : doc->object_numbers()) {
    auto object = vexa::cos::Document::get_object_checked(reader, n, doc->overlay_generation(n));
    if (auto* stream = object->as_stream()) (void)stream->decode(1 << 20);
    if (++loaded == 2000) break;
  }
  if (auto root = doc->root_id()) (void)doc->resolve(vexa::cos::Object::reference(*root));
  return 0;
}
