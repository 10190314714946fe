// Picking a signature's ink out of a photo of paper.
#include "automation/editing/fill_sign_scan.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include "create/extract/image_export.hpp"
#include "create/image_decode.hpp"
#include "engine/export/export_raster.hpp"

namespace vexa::automation::comments {
namespace {

// The photo's pixels: colour (3 bytes a pixel) over white, and brightness.
struct Photo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Rows follow each other without padding, so pixel (x, y) starts at 3 * (y * width + x) here and
  // sits at y * width + x in `gray` and in a non-empty `alpha`.
  std::vector<std::uint8_t> rgb;
  std::vector<std::uint8_t> gray;
  // The opacity of each pixel; empty when the picture is opaque.
  std::vector<std::uint8_t> alpha;
};

// The weights add up to 1000 and the 500 rounds to nearest, so inputs in 0..255 stay in 0..255 and
// a gray keeps its value. Pure red gives (76245 + 500) / 1000 = 76.
std::uint8_t luma(int r, int g, int b) {
  return static_cast<std::uint8_t>((r * 299 + g * 587 + b * 114 + 500) / 1000);
}

// Appends to both planes at once so that they stay in step. The components must already be in
// 0..255, because the casts would wrap anything else.
void push_pixel(Photo& photo, int r, int g, int b) {
  photo.rgb.push_back(static_cast<std::uint8_t>(r));
  photo.rgb.push_back(static_cast<std::uint8_t>(g));
  photo.rgb.push_back(static_cast<std::uint8_t>(b));
  photo.gray.push_back(luma(r, g, b));
}

// Samples of 1 (gray), 3 (RGB) or 4 (CMYK) components a pixel, with an
// optional alpha plane composited over white.
std::optional<Photo> photo_of(std::span<const std::uint8_t> samples, std::uint32_t width,
                              std::uint32_t height, std::uint32_t components, bool inverted_cmyk,
                              const cos::Bytes* alpha) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  // This check keeps every read through `p` below inside the samples; surplus bytes at the end are
  // ignored.
  if (pixels == 0 || samples.size() < pixels * components) return std::nullopt;
  // An alpha plane too short for the picture is dropped, not read past its end, and the picture
  // then counts as opaque.
  if (alpha && alpha->size() < pixels) alpha = nullptr;
  Photo photo{width, height, {}, {}, {}};
  if (alpha) photo.alpha.assign(alpha->begin(), alpha->begin() + static_cast<std::ptrdiff_t>(pixels));
  photo.rgb.reserve(pixels * 3);
  photo.gray.reserve(pixels);
  for (std::uint64_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = samples.data() + i * components;
    // One-component samples keep this: the same value in all three channels.
    int r = p[0];
    int g = p[0];
    int b = p[0];
    if (components == 3) {
      g = p[1];
      b = p[2];
    } else if (components == 4) {
      std::array<int, 4> cmyk{p[0], p[1], p[2], p[3]};
      if (inverted_cmyk)
        for (int& v : cmyk) v = 255 - v;
      // Each channel is what its own ink lets through, times what black lets through. With cyan 51
      // and black 51, red is 204 * 204 / 255 = 163; full black gives 0 whatever the other inks
      // are.
      r = (255 - cmyk[0]) * (255 - cmyk[3]) / 255;
      g = (255 - cmyk[1]) * (255 - cmyk[3]) / 255;
      b = (255 - cmyk[2]) * (255 - cmyk[3]) / 255;
    }
    if (alpha) {
      const int a = (*alpha)[i];
      // A weighted mean of colour and white, where 127 rounds to nearest. Opacity 0 gives exactly
      // 255 and opacity 255 leaves the colour unchanged.
      r = (r * a + 255 * (255 - a) + 127) / 255;
      g = (g * a + 255 * (255 - a) + 127) / 255;
      b = (b * a + 255 * (255 - a) + 127) / 255;
    }
    push_pixel(photo, r, g, b);
  }
  return photo;
}

std::expected<Photo, std::string> decode_photo(std::string_view bytes) {
  const cos::BytesView view = cos::as_bytes(bytes);
  auto decoded = create::decode_image_file("photo", view, 1);
  if (!decoded || decoded->empty())
    return std::unexpected(
        fmt::format("Couldn't decode the photo: {}", decoded ? "no image" : decoded.error().fmt()));
  const create::DecodedImage& image = decoded->front();
  std::optional<Photo> photo;
  // Here the pixels are still JPEG data, so they are decoded from the file's own bytes and not
  // from `image.data`. The `adobe` flag becomes `inverted_cmyk`, which matters only for four
  // components.
  if (image.encoded) {
    auto pixels = create::extract::decode_jpeg_sized(view, image.width, image.height);
    if (!pixels) return std::unexpected("Couldn't decode the photo: its JPEG data are damaged");
    photo =
        photo_of(pixels->pixels, pixels->width, pixels->height, pixels->components, pixels->adobe, nullptr);
  } else {
    const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
    // The component count follows from the data length: 100 x 50 pixels in 15,000 bytes make 3. An
    // empty picture gets 0 instead of a division by zero, and any count but 1 or 3 leaves `photo`
    // unset for the error below.
    const std::uint32_t components = pixels == 0 ? 0 : static_cast<std::uint32_t>(image.data.size() / pixels);
    if (components == 1 || components == 3) {
      photo = photo_of(image.data, image.width, image.height, components, false,
                       image.soft_mask ? &image.soft_mask->second : nullptr);
    }
  }
  if (!photo) return std::unexpected("Couldn't decode the photo: its samples are not 8-bit gray or colour");
  return std::move(*photo);
}

// The brightness below which `share` of a block's pixels lie.
std::uint8_t percentile(std::span<const std::uint32_t, 256> histogram, std::uint64_t count, double share) {
  // Counts up from black until enough pixels are seen. For 256 pixels and a share of 0.9 the
  // target is 231, so 20 dark ink pixels are passed over and the answer is a paper level.
  const auto target = static_cast<std::uint64_t>(std::ceil(static_cast<double>(count) * share));
  std::uint64_t seen = 0;
  for (std::size_t v = 0; v < 256; ++v) {
    seen += histogram[v];
    // `seen > 0` matters when the target is 0: the answer is then the darkest level present. An
    // empty histogram falls through to 255, white.
    if (seen >= target && seen > 0) return static_cast<std::uint8_t>(v);
  }
  return 255;
}

}  // namespace

// Gives each pixel an opacity from 0 (paper) to 255 (solid ink) by comparing it with the paper
// level around it, so uneven light does not turn shaded paper into ink. The result has width *
// height entries even when `gray` is too short; it is then all 0.
std::vector<std::uint8_t> ink_plane(std::span<const std::uint8_t> gray, std::uint32_t width,
                                    std::uint32_t height, int sensitivity) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  std::vector<std::uint8_t> alpha(pixels, 0);
  if (pixels == 0 || gray.size() < pixels) return alpha;
  // Blocks are a 24th of the longer side but at least 16 pixels. A 2400 x 1200 photo gets 24 x 12
  // blocks of 100; a width of 100 gets 7 columns of 16, the last only 4 pixels wide.
  const std::uint32_t block = std::max<std::uint32_t>(16, std::max(width, height) / 24);
  const std::uint32_t columns = (width + block - 1) / block;
  const std::uint32_t rows = (height + block - 1) / block;
  // The paper of each block: the level that nine in ten of its pixels reach
  // (ink is a small share of the paper around it).
  std::vector<double> paper(std::uint64_t{columns} * rows, 255);
  for (std::uint32_t by = 0; by < rows; ++by) {
    for (std::uint32_t bx = 0; bx < columns; ++bx) {
      std::array<std::uint32_t, 256> histogram{};
      std::uint64_t count = 0;
      for (std::uint32_t y = by * block; y < std::min(height, (by + 1) * block); ++y) {
        for (std::uint32_t x = bx * block; x < std::min(width, (bx + 1) * block); ++x) {
          ++histogram[gray[std::uint64_t{y} * width + x]];
          ++count;
        }
      }
      paper[std::uint64_t{by} * columns + bx] = percentile(histogram, count, 0.9);
    }
  }
  // Between block centres the paper level is interpolated, so that a
  // shadow's edge does not show as a step.
  const auto paper_at = [&](std::uint32_t x, std::uint32_t y) {
    // Measured in blocks, with whole numbers at block centres: for blocks of 16, x = 16 gives
    // 0.53, about midway between the first two centres. The clamp holds the level flat outside the
    // outermost centres.
    const double fx = std::clamp((x + 0.5) / block - 0.5, 0.0, static_cast<double>(columns - 1));
    const double fy = std::clamp((y + 0.5) / block - 0.5, 0.0, static_cast<double>(rows - 1));
    const auto x0 = static_cast<std::uint32_t>(fx);
    const auto y0 = static_cast<std::uint32_t>(fy);
    // In the last column or row the neighbour would lie outside `paper`; it becomes the block
    // itself.
    const std::uint32_t x1 = std::min(x0 + 1, columns - 1);
    const std::uint32_t y1 = std::min(y0 + 1, rows - 1);
    const double tx = fx - x0;
    const double ty = fy - y0;
    const auto at = [&](std::uint32_t cx, std::uint32_t cy) {
      return paper[std::uint64_t{cy} * columns + cx];
    };
    return (at(x0, y0) * (1 - tx) + at(x1, y0) * tx) * (1 - ty) +
           (at(x0, y1) * (1 - tx) + at(x1, y1) * tx) * ty;
  };
  // How much darker than its paper a pixel must be to be ink: from 45 %
  // at sensitivity 0 down to 10 % at 100. Pixels half as dark fade in.
  const double threshold = 0.45 - 0.35 * std::clamp(sensitivity, 0, 100) / 100.0;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint64_t i = std::uint64_t{y} * width + x;
      // The floor of 1 avoids dividing by zero where the paper level is black.
      const double level = std::max(paper_at(x, y), 1.0);
      // Relative to the paper, and negative for pixels brighter than it, which the clamp below
      // turns into opacity 0.
      const double darkness = (level - gray[i]) / level;
      // At sensitivity 50 the threshold is 0.275. On paper of 200, a gray of 180 is 0.1 darker and
      // stays clear, 150 is 0.25 darker and gets 0.82 (alpha 209), and 140 is 0.3 darker and is
      // solid.
      const double opacity = std::clamp((darkness - threshold / 2) / (threshold / 2), 0.0, 1.0);
      alpha[i] = static_cast<std::uint8_t>(std::lround(opacity * 255));
    }
  }
  return alpha;
}

std::expected<ScannedSignature, std::string> scan_signature(std::string_view bytes, int sensitivity) {
  auto photo = decode_photo(bytes);
  if (!photo) return std::unexpected(std::move(photo.error()));
  const std::uint32_t width = photo->width;
  const std::uint32_t height = photo->height;
  const std::vector<std::uint8_t> alpha = ink_plane(photo->gray, width, height, sensitivity);

  // The box of the solid ink, with a margin of two pixels.
  std::uint32_t x0 = width;
  // The box starts inside out, so the first solid pixel sets all four sides. If none is found it
  // stays that way, and the check on `least` returns before it is used.
  std::uint32_t y0 = height;
  std::uint32_t x1 = 0;
  std::uint32_t y1 = 0;
  std::uint64_t solid = 0;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      if (alpha[std::uint64_t{y} * width + x] < 255) continue;
      ++solid;
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x);
      y1 = std::max(y1, y);
    }
  }
  // A few specks are noise, not a signature.
  const std::uint64_t least = std::max<std::uint64_t>(8, std::uint64_t{width} * height / 50'000);
  // The minimum is 8 pixels up to 400,000 pixels of photo and grows from there: 240 for 4000 x
  // 3000.
  if (solid < least) return std::unexpected(std::string(NO_SIGNATURE));
  // Compared before subtracting, because these are unsigned and would wrap near the left or top
  // edge.
  x0 = x0 >= 2 ? x0 - 2 : 0;
  y0 = y0 >= 2 ? y0 - 2 : 0;
  x1 = std::min(width - 1, x1 + 2);
  y1 = std::min(height - 1, y1 + 2);
  const std::uint32_t crop_w = x1 - x0 + 1;
  const std::uint32_t crop_h = y1 - y0 + 1;

  // Scaled down by whole-pixel box averaging when the find is too large.
  const std::uint32_t step = (std::max(crop_w, crop_h) + MAX_SCAN_SIDE - 1) / MAX_SCAN_SIDE;
  // `step` is 1 when the crop already fits. Rounding up keeps the leftover edge: 101 pixels at
  // step 2 give 51 columns, the last averaging a single source column. Neither side exceeds
  // MAX_SCAN_SIDE.
  const std::uint32_t out_w = (crop_w + step - 1) / step;
  const std::uint32_t out_h = (crop_h + step - 1) / step;
  std::vector<std::uint8_t> rgba(std::uint64_t{out_w} * out_h * 4, 0);
  for (std::uint32_t oy = 0; oy < out_h; ++oy) {
    for (std::uint32_t ox = 0; ox < out_w; ++ox) {
      std::array<std::uint64_t, 4> sum{};
      std::uint64_t count = 0;
      for (std::uint32_t y = y0 + oy * step; y < std::min(y1 + 1, y0 + (oy + 1) * step); ++y) {
        for (std::uint32_t x = x0 + ox * step; x < std::min(x1 + 1, x0 + (ox + 1) * step); ++x) {
          const std::uint64_t i = std::uint64_t{y} * width + x;
          // Paper has opacity 0 and adds nothing to the colour sums, yet it is counted, so edges
          // fade out without taking on the paper's colour.
          const std::uint32_t a = alpha[i];
          // Premultiplied, as the PNG writer takes its pixels.
          for (int c = 0; c < 3; ++c) sum[c] += photo->rgb[i * 3 + c] * a / 255;
          sum[3] += a;
          ++count;
        }
      }
      std::uint8_t* out = rgba.data() + (std::uint64_t{oy} * out_w + ox) * 4;
      for (int c = 0; c < 4; ++c) out[c] = static_cast<std::uint8_t>(count ? sum[c] / count : 0);
    }
  }
  auto png = engine::export_::encode_png(out_w, out_h, rgba);
  if (!png) return std::unexpected(std::move(png.error()));
  return ScannedSignature{cos::ByteBuffer::adopt(std::move(*png)), out_w, out_h};
}

// None means the picture is already within `max_pixels`. That is known only after decoding, so a
// damaged picture is an error whatever its size. `max_pixels` must be at least 1, or the loop
// below would take a side down to 0.
std::expected<std::optional<ScannedSignature>, std::string> shrink_picture(std::string_view bytes,
                                                                           std::uint64_t max_pixels) {
  auto photo = decode_photo(bytes);
  if (!photo) return std::unexpected(std::move(photo.error()));
  const std::uint32_t width = photo->width;
  const std::uint32_t height = photo->height;
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels <= max_pixels) return std::nullopt;
  // The largest size of the same proportions within the limit.
  const double k = std::sqrt(static_cast<double>(max_pixels) / static_cast<double>(pixels));
  // 4000 x 3000 with a limit of 1,000,000 gives k = 0.2887 and 1154 x 866, or 999,364 pixels.
  auto out_w = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(width * k));
  auto out_h = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(height * k));
  // Needed when a side was raised to 1: 100,000 x 1 with a limit of 100 starts at 3162 x 1 and is
  // cut to 100 x 1.
  while (std::uint64_t{out_w} * out_h > max_pixels) {
    if (out_w >= out_h) {
      --out_w;
    } else {
      --out_h;
    }
  }
  // Each output pixel averages the source pixels its area covers. The
  // colours come composited over white; with the opacity known, the
  // premultiplied colour the PNG writer takes is that less the white.
  std::vector<std::uint8_t> rgba(std::uint64_t{out_w} * out_h * 4, 0);
  for (std::uint32_t oy = 0; oy < out_h; ++oy) {
    // Each range ends where the next begins, so no source row is skipped or used twice: 10 rows
    // into 3 give 0-3, 3-6 and 6-10, ends excluded. The product is 64-bit so that it cannot
    // overflow.
    const auto y0 = static_cast<std::uint32_t>(std::uint64_t{oy} * height / out_h);
    const auto y1 = std::max(y0 + 1, static_cast<std::uint32_t>(std::uint64_t{oy + 1} * height / out_h));
    for (std::uint32_t ox = 0; ox < out_w; ++ox) {
      const auto x0 = static_cast<std::uint32_t>(std::uint64_t{ox} * width / out_w);
      const auto x1 = std::max(x0 + 1, static_cast<std::uint32_t>(std::uint64_t{ox + 1} * width / out_w));
      std::array<std::uint64_t, 4> sum{};
      std::uint64_t count = 0;
      for (std::uint32_t y = y0; y < std::min(y1, height); ++y) {
        for (std::uint32_t x = x0; x < std::min(x1, width); ++x) {
          const std::uint64_t i = std::uint64_t{y} * width + x;
          // Compositing added 255 - a of white, so taking it off leaves the colour times its
          // opacity. Red 200 at opacity 128 was stored as 227, and 227 - 127 = 100, which is 200 *
          // 128 / 255. An opaque picture loses nothing.
          const int a = photo->alpha.empty() ? 255 : photo->alpha[i];
          for (int c = 0; c < 3; ++c)
            sum[c] += static_cast<std::uint64_t>(std::max(0, photo->rgb[i * 3 + c] - (255 - a)));
          sum[3] += static_cast<std::uint64_t>(a);
          ++count;
        }
      }
      std::uint8_t* out = rgba.data() + (std::uint64_t{oy} * out_w + ox) * 4;
      for (int c = 0; c < 4; ++c) out[c] = static_cast<std::uint8_t>(count ? sum[c] / count : 0);
    }
  }
  auto png = engine::export_::encode_png(out_w, out_h, rgba);
  if (!png) return std::unexpected(std::move(png.error()));
  return ScannedSignature{cos::ByteBuffer::adopt(std::move(*png)), out_w, out_h};
}

}  // namespace vexa::automation::comments
