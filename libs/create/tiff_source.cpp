// Reading TIFF data from memory: libtiff's client procedures over a byte
// span (mapped, so uncompressed strips are read in place), its first error
// kept as text and its warnings dropped.
#include "create/tiff_source.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace vexa::create {

namespace {

// Hands out what is left from `at` on: with 10 bytes and `at` at 8, a request for 4 copies 2.
// Testing `at` against the size first keeps the subtraction below from wrapping, since a seek may
// have gone past the end.
tmsize_t read_proc(thandle_t h, void* to, tmsize_t size) {
  auto* s = static_cast<TiffInput*>(h);
  if (size < 0 || s->at >= s->data.size()) return 0;
  const auto n = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), s->data.size() - s->at);
  std::memcpy(to, s->data.data() + s->at, n);
  s->at += n;
  return static_cast<tmsize_t>(n);
}

// The handle is opened with "r"; a write is answered as failed.
tmsize_t write_proc(thandle_t, void*, tmsize_t) { return -1; }

// Offsets are unsigned, so a negative one arrives wrapped and the addition wraps it back: from 10,
// an offset of -4 gives 6. The result isn't bounded by the size.
toff_t seek_proc(thandle_t h, toff_t offset, int whence) {
  auto* s = static_cast<TiffInput*>(h);
  toff_t base = 0;
  if (whence == SEEK_CUR) base = s->at;
  if (whence == SEEK_END) base = s->data.size();
  s->at = base + offset;
  return s->at;
}

int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t h) { return static_cast<TiffInput*>(h)->data.size(); }

// Returning 1 tells libtiff the data is mapped, so it may hold this pointer for as long as the
// handle is open.
int map_proc(thandle_t h, void** base, toff_t* size) {
  auto* s = static_cast<TiffInput*>(h);
  *base = const_cast<std::uint8_t*>(s->data.data());
  *size = s->data.size();
  return 1;
}

void unmap_proc(thandle_t, void*, toff_t) {}

// Longer messages are cut to 511 characters. The nonzero result marks the error as handled, which
// keeps libtiff from passing it on to its global handler.
int on_error(TIFF*, void* user, const char* module, const char* format, va_list args) {
  auto* s = static_cast<TiffInput*>(user);
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  if (s->error.empty())
    s->error = module != nullptr && *module != 0 ? fmt::format("{}: {}", module, text) : text;
  return 1;
}

int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct OptionsFree {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

}  // namespace

TiffHandle open_tiff(TiffInput& input, const std::string& name, tmsize_t max_allocation) {
  std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), max_allocation);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), on_error, &input);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), on_warning, &input);
  return TiffHandle(TIFFClientOpenExt(name.c_str(), "r", &input, read_proc, write_proc, seek_proc, close_proc,
                                      size_proc, map_proc, unmap_proc, options.get()));
}

}  // namespace vexa::create
