// The first page of a document drawn by the render module, for the tests
// that check a changed page draws as expected.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "cos/document.hpp"
#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "render/session.hpp"

namespace vexa::edit::testing_render {

inline render::Raster render_page(const cos::Document& doc) {
  auto bytes = cos::writer::save_full(doc, cos::SaveOptions{});
  EXPECT_TRUE(bytes);
  if (!bytes) return {};
  render::RenderSession session(cos::ByteBuffer::make(bytes->begin(), bytes->end()), {});
  const render::PageResult result = session.render(render::PageRequest{});
  EXPECT_TRUE(result.raster) << result.error.value_or("");
  return result.raster.value_or(render::Raster{});
}

// The pixels darker than mid-grey in the first channel of the raster's
// rectangle [x0, x1) x [y0, y1).
inline std::size_t dark_pixels(const render::Raster& raster, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                               std::uint32_t y1) {
  if (raster.width == 0 || raster.height == 0) return 0;
  const std::size_t channels = raster.pixels.size() / (std::size_t{raster.width} * raster.height);
  std::size_t dark = 0;
  for (std::uint32_t y = y0; y < std::min(y1, raster.height); ++y) {
    for (std::uint32_t x = x0; x < std::min(x1, raster.width); ++x) {
      if (raster.pixels[(std::size_t{y} * raster.width + x) * channels] < 128) ++dark;
    }
  }
  return dark;
}

}  // namespace vexa::edit::testing_render
