// Generated PDF files of a chosen size, for benchmarks and corpus checks.
#pragma once

#include <cstdint>

#include "cos/object.hpp"

namespace vexa::devtool {

struct GenerateOptions {
  std::uint32_t objects = 100000;  // total indirect objects (at least what the pages need)
  std::uint32_t pages = 100;
  bool object_streams = false;  // objects in object streams with a cross-reference stream
  bool broken_xref = false;     // startxref leads nowhere: opening must rebuild
};

cos::Bytes generate_pdf(const GenerateOptions& options);

}  // namespace vexa::devtool
