// An annotation dictionary written as PDF text, read into the drawing
// context and a fresh draft the way the appearance builders receive them.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "annot/appearance/draw.hpp"
#include "annot/numbers.hpp"
#include "cos/object.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::annot::test {

using testing::objects::dict_of;

// The decoded content of a finished appearance stream.
inline std::string stream_text(const cos::Stream& stream) {
  auto bytes = stream.decode(1 << 20);
  if (!bytes) {
    ADD_FAILURE() << "the appearance stream does not decode";
    return {};
  }
  return std::string(cos::as_chars(*bytes));
}

// A number, name or array of them as the appearance builders write numbers
// (three decimals at most), e.g. "[0 0 200 100]"; "<none>" for no value and
// "<other>" for any other kind.
inline std::string numbers_text(const cos::Object* value) {
  if (value == nullptr) return "<none>";
  if (auto n = value->as_number()) return fmt_number(*n);
  if (const cos::Array* array = value->as_array()) {
    std::string out = "[";
    for (const auto& v : *array) out += (out.size() > 1 ? " " : "") + numbers_text(&v);
    return out + "]";
  }
  if (auto name = value->as_name()) return "/" + std::string(*name);
  return "<other>";
}

// The dictionary, its context and a draft started from it. The context
// borrows the dictionary, so a Drawing stays where it was made.
struct Drawing {
  explicit Drawing(std::string_view text) : Drawing(dict_of(text)) {}
  explicit Drawing(cos::Dictionary d) : dict(std::move(d)) {
    context = appearance::read_context(dict);
    if (!context) {
      ADD_FAILURE() << "no drawing context";
      return;
    }
    draft = appearance::start_draft(*context);
  }
  Drawing(const Drawing&) = delete;
  Drawing& operator=(const Drawing&) = delete;

  // The context, or an empty one over the dictionary when it could not be
  // read (the failure is already recorded).
  const appearance::DrawContext& ctx() {
    if (!context) context = appearance::DrawContext{.dictionary = &dict};
    return *context;
  }

  cos::Dictionary dict;
  std::optional<appearance::DrawContext> context;
  appearance::Draft draft;
};

}  // namespace vexa::annot::test
