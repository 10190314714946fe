// A session whose clock stands still, with one document opened from PDF
// bytes, for the tests that run edits through the session.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "engine/session.hpp"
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

}  // namespace vexa::engine::test
