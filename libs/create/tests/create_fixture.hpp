// Readers of the documents the creation module builds: objects as PDF text,
// pages in order, decoded content.
#pragma once

#include <string>
#include <vector>

#include "cos/document.hpp"
#include "cos/writer.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::create::fixture {

// A value written as PDF text ("<</Type/Page>>").
inline std::string text(const cos::Object& value) {
  cos::Bytes out;
  cos::writer::write_object(value, out);
  return std::string(cos::as_chars(out));
}

// PDF text as the writer gives it back, so that an expected value can be
// written compactly ("<</Type/Page>>").
inline std::string canon(std::string_view value) { return text(testing::objects::parse(value)); }

inline cos::ObjectPtr object(const cos::Document& doc, cos::ObjectId id) {
  return doc.get_object(id.number, id.generation);
}

// The catalog's page-tree node.
inline cos::Dictionary page_tree(const cos::Document& doc) {
  const auto root = doc.root_id();
  const auto pages = object(doc, *root)->as_dictionary()->get_reference("Pages");
  return *object(doc, *pages)->as_dictionary();
}

// The page dictionaries listed in /Kids, in order.
inline std::vector<cos::Dictionary> pages(const cos::Document& doc) {
  std::vector<cos::Dictionary> out;
  const cos::Dictionary tree = page_tree(doc);
  for (const cos::Object& kid : *tree.get("Kids")->as_array()) {
    out.push_back(*object(doc, *kid.as_reference())->as_dictionary());
  }
  return out;
}

// The decoded content stream of a page; empty when it has none.
inline std::string content(const cos::Document& doc, const cos::Dictionary& page) {
  const auto id = page.get_reference("Contents");
  if (!id) return {};
  const auto data = object(doc, *id)->as_stream()->decode(1 << 24);
  return data ? std::string(cos::as_chars(*data)) : std::string("<undecodable>");
}

}  // namespace vexa::create::fixture
