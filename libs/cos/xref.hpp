// Cross-reference entries: where one object number is found in a file.
#pragma once

#include <cstdint>

namespace vexa::cos {

struct XrefEntry {
  enum : std::uint16_t { kFree = 0, kInFile = 1, kInStream = 2 };

  // 0 free, 1 in the file at an offset, 2 inside an object stream.
  std::uint16_t kind = kFree;
  // Kinds 0 and 1; objects inside object streams have generation 0.
  std::uint16_t generation = 0;
  // Kind 2: the number of the object stream holding the object.
  std::uint32_t stream = 0;
  // Kind 1: byte offset of the object's header; kind 2: index in the stream.
  std::uint64_t position = 0;

  static XrefEntry free(std::uint16_t generation) { return {kFree, generation, 0, 0}; }
  static XrefEntry in_file(std::uint64_t offset, std::uint16_t generation) {
    return {kInFile, generation, 0, offset};
  }
  static XrefEntry in_stream(std::uint32_t stream, std::uint64_t index) {
    return {kInStream, 0, stream, index};
  }
  friend bool operator==(const XrefEntry&, const XrefEntry&) = default;
};

}  // namespace vexa::cos
