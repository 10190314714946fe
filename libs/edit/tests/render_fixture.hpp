// The first page of a document drawn by the render module, for the tests
// that check a changed page draws as expected.
#pragma once

#include <gtest/gtest.h>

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

}  // namespace vexa::edit::testing_render
