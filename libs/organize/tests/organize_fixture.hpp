// Documents for the page organisation tests: objects given as value text and
// put into an empty document's overlay (or written out as a PDF file and
// opened), flat documents of many pages built without parsing, and readers
// that show an object or the page order as short text.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cos/document.hpp"
#include "cos/parser.hpp"
#include "cos/writer.hpp"
#include "organize/page_list.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::organize::fixture {

using namespace vexa::testing::objects;

// Object numbers of flat_document().
inline constexpr std::uint32_t kCatalogNumber = 1;
inline constexpr std::uint32_t kRootNumber = 2;
inline constexpr std::uint32_t kFirstPageNumber = 3;

// A document of `count` pages in one flat tree: the catalog 1 0 R (with
// `catalog_extra` entries, written as value text, e.g. "/PageMode /UseNone"),
// the root 2 0 R carrying the MediaBox [0 0 612 792], and page i (0-based)
// as object 3 + i, << /Type /Page /Parent 2 0 R >>. Built without parsing,
// so that documents of many thousand pages are quick to make.
inline cos::Document flat_document(std::size_t count, std::string_view catalog_extra = "") {
  cos::Document doc = cos::Document::assemble(cos::Document::Parts{});
  cos::Dictionary catalog = parse_dict(fmt::format("<< /Type /Catalog /Pages 2 0 R {} >>", catalog_extra));
  doc.set_object(kCatalogNumber, 0, cos::Object::dictionary(std::move(catalog)));
  cos::Array kids;
  kids.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto number = static_cast<std::uint32_t>(kFirstPageNumber + i);
    cos::Dictionary page;
    page.set("Type", cos::Object::name("Page"));
    page.set("Parent", cos::Object::reference(kRootNumber, 0));
    doc.set_object(number, 0, cos::Object::dictionary(std::move(page)));
    kids.push_back(cos::Object::reference(number, 0));
  }
  cos::Dictionary root;
  root.set("Type", cos::Object::name("Pages"));
  root.set("Kids", cos::Object::array(std::move(kids)));
  root.set("Count", cos::Object::integer(static_cast<std::int64_t>(count)));
  root.set("MediaBox", parse("[0 0 612 792]"));
  doc.set_object(kRootNumber, 0, cos::Object::dictionary(std::move(root)));
  doc.trailer.set("Root", cos::Object::reference(kCatalogNumber, 0));
  return doc;
}

// A value written as PDF text ("<</Type/Page>>", "[1 0 R]").
inline std::string text(const cos::Object& value) {
  cos::Bytes out;
  cos::writer::write_object(value, out);
  return std::string(cos::as_chars(out));
}

// PDF text as the writer gives it back: an expected value can be written
// compactly ("<</Type/Page>>") and still compare equal.
inline std::string canon(std::string_view value) { return text(parse(value)); }

// The object stored under the number (and generation) as PDF text; "null"
// when there is none.
inline std::string text(const cos::Document& doc, std::uint32_t number, std::uint16_t generation = 0) {
  return text(*doc.get_object(number, generation));
}

// A copy of the object's dictionary (a stream's too); empty for others.
inline cos::Dictionary dict(const cos::Document& doc, std::uint32_t number, std::uint16_t generation = 0) {
  const cos::ObjectPtr value = doc.get_object(number, generation);
  if (const cos::Dictionary* d = value->as_dictionary()) return *d;
  if (const cos::Stream* s = value->as_stream()) return s->dict;
  return {};
}

// The object numbers of the pages in document order; empty when the
// document has no page tree.
inline std::vector<std::uint32_t> page_numbers(const cos::Document& doc) {
  std::vector<std::uint32_t> out;
  auto list = organize::pages(doc);
  if (!list) return out;
  out.reserve(list->size());
  for (const PageRef& page : *list) out.push_back(page.id.number);
  return out;
}

}  // namespace vexa::organize::fixture
