// The first frame of a GIF through giflib, drawn onto its logical screen
// (transparent where the frame does not cover it) as 8-bit RGBA.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "create/image_codecs.hpp"
#include "create/image_messages.hpp"

namespace vexa::create {

namespace {

namespace msg = image_messages;
using detail::checked_image_bytes;

// Cursor over the caller's bytes for giflib's read callback; `at` stays at or below data.size(),
// so the subtraction in read_gif can't wrap.
struct GifSource {
  cos::BytesView data;
  std::size_t at = 0;
};

int read_gif(GifFileType* gif, GifByteType* to, int count) {
  auto* s = static_cast<GifSource*>(gif->UserData);
  // A request past the end gets the bytes that remain, down to 0, and giflib sees the short count
  // as a failed read. A negative count is treated as 0.
  const std::size_t n =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(count, 0)), s->data.size() - s->at);
  std::memcpy(to, s->data.data() + s->at, n);
  s->at += n;
  return static_cast<int>(n);
}

struct GifCloser {
  void operator()(GifFileType* g) const {
    int ignored = 0;
    DGifCloseFile(g, &ignored);
  }
};

// GifErrorString returns null for codes it doesn't know, hence the fallback text.
PixelError gif_error(int code) {
  const char* text = GifErrorString(code);
  return {PixelFailure::Codec,
          text != nullptr ? std::string(text) : std::string("the GIF data could not be read")};
}

}  // namespace

std::expected<Rgba, PixelError> decode_gif_rgba(cos::BytesView bytes, std::uint64_t max_bytes) {
  GifSource source{bytes};
  int error = 0;
  // giflib keeps a pointer to `source`, which is declared first so that it outlives the handle on
  // every return path.
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, read_gif, &error));
  if (!gif) return std::unexpected(gif_error(error));

  // -1 means no transparent index: it equals no pixel value, since those are unsigned bytes.
  int transparent = -1;
  while (true) {
    GifRecordType record;
    if (DGifGetRecordType(gif.get(), &record) != GIF_OK) return std::unexpected(gif_error(gif->Error));
    if (record == TERMINATE_RECORD_TYPE) {
      return std::unexpected(PixelError{PixelFailure::Codec, std::string(msg::kGifNoImage)});
    }
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) != GIF_OK) return std::unexpected(gif_error(gif->Error));
      // block[0] is the length byte, so the fields start at block[1]. Bit 0 of the flags says
      // whether block[4] holds a transparent index; a later control block before the frame
      // replaces an earlier one.
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
        transparent = (block[1] & 1) != 0 ? block[4] : -1;
      }
      // The remaining sub-blocks have to be read to the end, or the next record type would be
      // taken from the middle of an extension.
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif.get(), &block) != GIF_OK) return std::unexpected(gif_error(gif->Error));
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) != GIF_OK) return std::unexpected(gif_error(gif->Error));
    break;
  }

  const GifImageDesc& frame = gif->Image;
  // The frame's own colour table takes precedence over the screen's; both may be missing.
  const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
  if (frame.Width <= 0 || frame.Height <= 0) {
    return std::unexpected(PixelError{PixelFailure::Codec, "the GIF frame has no size"});
  }
  Rgba out;
  const bool use_screen = gif->SWidth > 0 && gif->SHeight > 0;
  out.width = static_cast<std::uint32_t>(use_screen ? gif->SWidth : frame.Width);
  out.height = static_cast<std::uint32_t>(use_screen ? gif->SHeight : frame.Height);
  const int left = use_screen ? frame.Left : 0;
  const int top = use_screen ? frame.Top : 0;
  // A screen of zero size takes the frame's size, under the same bound.
  const auto size = checked_image_bytes(out.width, out.height, 4, max_bytes);
  if (!size)
    return std::unexpected(PixelError{PixelFailure::OverLimit, detail::over_byte_cap_message(max_bytes)});
  auto canvas = detail::try_allocate(*size);
  if (!canvas) return std::unexpected(PixelError{PixelFailure::NoMemory, std::string(msg::kNoMemory)});
  out.pixels = std::move(*canvas);

  // Interlaced frames store every 8th row from 0, every 8th from 4, every
  // 4th from 2, then every 2nd from 1.
  std::vector<int> order;
  order.reserve(static_cast<std::size_t>(frame.Height));
  if (frame.Interlace) {
    // With a height of 10 the passes give rows 0 8, then 4, then 2 6, then 1 3 5 7 9.
    constexpr int kStart[] = {0, 4, 2, 1};
    constexpr int kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      for (int y = kStart[pass]; y < frame.Height; y += kStep[pass]) order.push_back(y);
    }
  } else {
    for (int y = 0; y < frame.Height; ++y) order.push_back(y);
  }
  std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
  for (const int y : order) {
    // Rows come from one continuous compressed stream, so a row that falls off the screen is still
    // read before it is skipped.
    if (DGifGetLine(gif.get(), line.data(), frame.Width) != GIF_OK)
      return std::unexpected(gif_error(gif->Error));
    const std::int64_t sy = std::int64_t{top} + y;
    if (sy < 0 || sy >= out.height) continue;
    for (int x = 0; x < frame.Width; ++x) {
      const std::int64_t sx = std::int64_t{left} + x;
      if (sx < 0 || sx >= out.width || line[x] == transparent) continue;
      std::uint8_t* px =
          &out.pixels[(static_cast<std::size_t>(sy) * out.width + static_cast<std::size_t>(sx)) * 4];
      // An index beyond the colour table, or a frame with no table, leaves the colour bytes as
      // allocated but still makes the pixel opaque.
      if (map != nullptr && line[x] < map->ColorCount) {
        const GifColorType& c = map->Colors[line[x]];
        px[0] = c.Red;
        px[1] = c.Green;
        px[2] = c.Blue;
      }
      px[3] = 255;
    }
  }
  return out;
}

}  // namespace vexa::create
