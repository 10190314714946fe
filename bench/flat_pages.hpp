// A document of blank US Letter pages in one flat page tree (catalog 1,
// page tree root 2, pages from 3), the starting point of the benchmarks
// that add to pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "cos/document.hpp"

namespace vexa::bench {

inline cos::Document flat_pages_document(std::size_t count) {
  cos::Document doc = cos::Document::assemble(cos::Document::Parts{});
  cos::Array kids;
  for (std::size_t i = 0; i < count; ++i) {
    cos::Dictionary page;
    page.set("Type", cos::Object::name("Page"));
    page.set("Parent", cos::Object::reference(2, 0));
    page.set("MediaBox", cos::Object::array({cos::Object::integer(0), cos::Object::integer(0),
                                             cos::Object::integer(612), cos::Object::integer(792)}));
    const auto number = static_cast<std::uint32_t>(3 + i);
    doc.set_object(number, 0, cos::Object::dictionary(std::move(page)));
    kids.push_back(cos::Object::reference(number, 0));
  }
  cos::Dictionary root;
  root.set("Type", cos::Object::name("Pages"));
  root.set("Kids", cos::Object::array(std::move(kids)));
  root.set("Count", cos::Object::integer(static_cast<std::int64_t>(count)));
  doc.set_object(2, 0, cos::Object::dictionary(std::move(root)));
  cos::Dictionary catalog;
  catalog.set("Type", cos::Object::name("Catalog"));
  catalog.set("Pages", cos::Object::reference(2, 0));
  doc.set_object(1, 0, cos::Object::dictionary(std::move(catalog)));
  doc.trailer.set("Root", cos::Object::reference(1, 0));
  return doc;
}

// flat_pages_document with a content stream on each page showing "Page N";
// `first_tail` is appended to the first page's content.
inline cos::Document flat_text_pages_document(std::size_t count, const std::string& first_tail = "") {
  cos::Document doc = flat_pages_document(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto page_number = static_cast<std::uint32_t>(3 + i);
    const auto content_number = static_cast<std::uint32_t>(3 + count + i);
    std::string text = "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(i + 1) + ") Tj ET";
    if (i == 0) text += first_tail;
    doc.set_object(
        content_number, 0,
        cos::Object::stream(cos::Stream::create(cos::Dictionary{}, cos::Bytes(text.begin(), text.end()))));
    auto page = doc.resolve_dictionary(cos::Object::reference(page_number, 0));
    if (!page) std::abort();
    cos::Dictionary updated = *page;
    updated.set("Contents", cos::Object::reference(content_number, 0));
    doc.set_object(page_number, 0, cos::Object::dictionary(std::move(updated)));
  }
  return doc;
}

}  // namespace vexa::bench
