#pragma once
// Values and helpers that several of the redaction tests use alike.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cos/document.hpp"
#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "redact/content/objects.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::redact {

// The mark of the rewriting tests: a square of 100 points.
inline const Rect kMark{100, 100, 200, 200};

// The object text as the writer writes it, to compare with written values.
inline std::string norm(std::string_view text) {
  return vexa::testing::objects::written(vexa::testing::objects::parse(text));
}

// The objects opened as a file whose catalog is 1 0 R.
inline cos::Document opened(const std::vector<vexa::testing::objects::Obj>& objects) {
  auto document = cos::Document::open(vexa::testing::objects::file(objects, "/Root 1 0 R"));
  EXPECT_TRUE(document.has_value());
  return document ? std::move(*document) : cos::Document::assemble(cos::Document::Parts{});
}

// The saved file's bytes followed by the decoded data of each of its
// streams, for looking for text that must be gone.
inline std::string saved_text(const cos::Document& document) {
  cos::SaveOptions options;
  auto bytes = cos::writer::save_full(document, options);
  EXPECT_TRUE(bytes.has_value());
  if (!bytes) return {};
  auto reopened = cos::Document::open(cos::ByteBuffer::adopt(*bytes));
  EXPECT_TRUE(reopened.has_value());
  if (!reopened) return {};
  std::string text(bytes->begin(), bytes->end());
  for (std::uint32_t number : reopened->object_numbers()) {
    const cos::ObjectPtr object = reopened->get_object(number, 0);
    if (const cos::Stream* stream = object ? object->as_stream() : nullptr) {
      if (auto decoded = stream->decode(1 << 24)) text.append(decoded->begin(), decoded->end());
    }
  }
  return text;
}

}  // namespace vexa::redact

namespace vexa::redact::images {

// The image stream's samples, decoded.
inline std::vector<std::uint8_t> decoded(const cos::Document& document, const cos::Stream& stream) {
  cos::DecodeBudget budget = document.decode_budget();
  auto bytes = document.decode_image_stream(budget, stream, 1 << 24);
  EXPECT_TRUE(bytes.has_value());
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

}  // namespace vexa::redact::images
