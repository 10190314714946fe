// TIFF data held in memory, opened for reading through libtiff's client
// interface with a bound on each allocation libtiff makes for it.
#pragma once

#include <tiffio.h>

#include <memory>
#include <string>

#include "cos/object.hpp"

namespace vexa::create {

// What libtiff reads from, and the first error it reports on it.
struct TiffInput {
  cos::BytesView data;
  toff_t at = 0;
  std::string error;
};

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// The first directory of the data of `input`, which must outlive the
// handle; null when libtiff can't read it. Warnings are dropped.
TiffHandle open_tiff(TiffInput& input, const std::string& name, tmsize_t max_allocation);

}  // namespace vexa::create
