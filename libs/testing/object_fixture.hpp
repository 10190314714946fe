// Documents for the tests of the modules above the object layer: objects
// given as value text, put into an empty document's overlay, or written out
// as a PDF file and opened; and the values of such documents read back as
// text and numbers (header only; nothing in the libraries includes it).
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "cos/parser.hpp"
#include "cos/writer.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::testing::objects {

// One indirect object: its number, value text and generation.
struct Obj {
  std::uint32_t number = 0;
  std::string text;
  std::uint16_t generation = 0;
};

inline cos::Object parse(std::string_view text) {
  cos::parser::Lexer lx(cos::as_bytes(text));
  auto value = cos::parser::parse_object(lx, 0);
  return value ? *value : cos::Object::null();
}

inline cos::Dictionary parse_dict(std::string_view text) {
  const cos::Object value = parse(text);
  return value.as_dictionary() ? *value.as_dictionary() : cos::Dictionary();
}

// A document holding exactly these objects and this trailer.
inline cos::Document document(const std::vector<Obj>& objects,
                              std::string_view trailer = "<< /Root 1 0 R >>") {
  cos::Document doc = cos::Document::assemble(cos::Document::Parts{});
  for (const Obj& o : objects) doc.set_object(o.number, o.generation, parse(o.text));
  doc.trailer = parse_dict(trailer);
  return doc;
}

// The bytes of a PDF file holding the objects (each body written as given,
// so streams can be written out in full) with a classic cross-reference
// table and the trailer entries.
inline cos::SharedBuffer file(const std::vector<Obj>& objects, std::string_view trailer_entries) {
  std::string text = "%PDF-1.7\n";
  std::uint32_t size = 1;
  std::vector<std::pair<std::uint64_t, std::uint16_t>> offsets;
  for (const Obj& o : objects) size = std::max(size, o.number + 1);
  offsets.resize(size, {0, 0});
  std::vector<bool> used(size, false);
  for (const Obj& o : objects) {
    offsets[o.number] = {text.size(), o.generation};
    used[o.number] = true;
    text += fmt::format("{} {} obj\n{}\nendobj\n", o.number, o.generation, o.text);
  }
  const std::uint64_t xref = text.size();
  text += fmt::format("xref\n0 {}\n0000000000 65535 f \n", size);
  for (std::uint32_t n = 1; n < size; ++n) {
    text += used[n] ? fmt::format("{:010} {:05} n \n", offsets[n].first, offsets[n].second)
                    : std::string("0000000000 00001 f \n");
  }
  text += fmt::format("trailer\n<< /Size {} {} >>\nstartxref\n{}\n%%EOF\n", size, trailer_entries, xref);
  return cos::ByteBuffer::make(text.begin(), text.end());
}

// A PDF file's bytes opened as a document; when it does not open, the
// failure is recorded and an empty document stands in.
inline cos::Document open(const std::string& pdf) {
  auto document = cos::Document::open(testing::shared(pdf));
  if (!document) {
    ADD_FAILURE() << document.error().fmt();
    return cos::Document::create();
  }
  return std::move(*document);
}

// Value text that must be a dictionary (or an array); anything else is
// recorded as a failure and reads as an empty one.
inline cos::Dictionary dict_of(std::string_view text) {
  cos::parser::Lexer lexer(cos::as_bytes(text));
  auto value = cos::parser::parse_object(lexer);
  if (!value || !value->as_dictionary()) {
    ADD_FAILURE() << "not a dictionary: " << text;
    return {};
  }
  return *value->as_dictionary();
}
inline cos::Array array_of(std::string_view text) {
  cos::parser::Lexer lexer(cos::as_bytes(text));
  auto value = cos::parser::parse_object(lexer);
  if (!value || !value->as_array()) {
    ADD_FAILURE() << "not an array: " << text;
    return {};
  }
  return *value->as_array();
}

// A value as the file would hold it (whole reals written as integers), so
// that kinds of numbers don't matter; "<none>" for no value.
inline std::string written(const cos::Object& value) {
  cos::Bytes out;
  cos::writer::write_object(value, out);
  return std::string(cos::as_chars(out));
}
inline std::string written(const cos::Dictionary& dict) {
  cos::Bytes out;
  cos::writer::write_dictionary(dict, out);
  return std::string(cos::as_chars(out));
}
inline std::string written(const cos::Object* value) { return value ? written(*value) : "<none>"; }
inline std::string written(const std::optional<cos::Object>& value) {
  return value ? written(*value) : "<none>";
}

// The text string under `key`, decoded; "<none>" when there is none.
inline std::string text_of(const cos::Dictionary& dict, std::string_view key) {
  const cos::Object* value = dict.get(key);
  return value && value->as_string() ? cos::decode_text_string(value->as_string()->bytes)
                                     : std::string("<none>");
}

// The numbers of the array under `key` (NaN for an element that is not a
// number); empty when there is no array.
inline std::vector<double> numbers(const cos::Dictionary& dict, std::string_view key) {
  std::vector<double> out;
  const cos::Object* value = dict.get(key);
  if (!value || !value->as_array()) return out;
  for (const cos::Object& n : *value->as_array()) out.push_back(n.as_number().value_or(NAN));
  return out;
}

}  // namespace vexa::testing::objects
