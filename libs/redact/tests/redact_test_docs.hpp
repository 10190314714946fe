// Small documents for the resource, pattern and Type 3 tests: object
// bodies written out as a PDF file and opened, so that streams can be
// given as text.
#pragma once

#include <string>
#include <vector>

#include "cos/document.hpp"
#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::redact::testdocs {

using testing::objects::Obj;

// Objects numbered from 1 in order, /Root 1 0 R.
inline cos::Document build(const std::vector<std::string>& bodies) {
  return testing::objects::open(testing::make_pdf(bodies));
}

inline std::string stream(const std::string& data, const std::string& entries = "") {
  return testing::stream(data, entries);
}

// The object's value written as text.
inline std::string text_of(const cos::Document& document, std::uint32_t number) {
  return testing::objects::written(*document.get_object(number, 0));
}

inline cos::Dictionary dict_at(const cos::Document& document, std::uint32_t number) {
  const auto object = document.get_object(number, 0);
  if (const cos::Dictionary* dict = object->as_dictionary()) return *dict;
  if (const cos::Stream* stream = object->as_stream()) return stream->dict;
  return {};
}

}  // namespace vexa::redact::testdocs
