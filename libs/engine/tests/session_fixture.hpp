// A session whose clock stands still, with one document opened from PDF
// bytes, for the tests that run edits through the session.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fmt/format.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/session.hpp"
#include "testing/image_files.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::engine::test {

// The time the session's clock gives.
inline constexpr std::int64_t kNow = 1'780'000'000;

struct SessionFixture {
  Session session;
  std::uint64_t id = 0;

  // The document is opened with JavaScript off, so that a form's opening
  // scripts do not run, and JavaScript is on afterwards for the edits, as
  // for a caller that turns it on after opening.
  explicit SessionFixture(const std::string& pdf) {
    session.clock = [] { return kNow; };
    session.javascript_off = true;
    auto opened = session.open_document("doc.pdf", std::nullopt, testing::shared(pdf));
    session.javascript_off = false;
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().text());
    id = opened.value_or(0);
  }

  OpenDocument& doc() { return *session.find(id); }

  // The document written in full: equal models give equal bytes.
  std::string bytes() {
    auto written = session.document_bytes(id);
    EXPECT_TRUE(written) << (written ? "" : written.error().fmt());
    if (!written) return {};
    return std::string((*written)->begin(), (*written)->end());
  }
};

// `pages` text pages, "Page 1" and on.
inline std::string text_pages(std::size_t pages) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < pages; ++i) texts.push_back(fmt::format("Page {}", i + 1));
  return testing::text_pages(texts);
}

// A mid-grey PNG picture of the size.
inline std::string png(std::uint32_t width, std::uint32_t height) {
  testing::images::PngRecipe recipe;
  recipe.width = width;
  recipe.height = height;
  recipe.samples.assign(static_cast<std::size_t>(width) * height, 0x80);
  return testing::images::as_string(testing::images::write_png(recipe));
}

// The label of the document's last undoable step ("" when there is none).
inline std::string undo_text(const OpenDocument& doc) {
  return doc.undo_stack.empty() ? "" : doc.undo_stack.back().label.text;
}

}  // namespace vexa::engine::test
