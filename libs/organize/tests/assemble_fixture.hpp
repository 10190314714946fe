// Source documents for the combine and extract tests: pages that tell where
// they came from by their width, with bookmarks, an attachment, a form
// field, an output intent and a shared font as asked; and checks that a new
// document refers only to its own objects.
#pragma once

#include <fmt/format.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "organize/page_list.hpp"
#include "organize_fixture.hpp"

namespace vexa::organize::fixture {

struct SourceRecipe {
  // Object numbers start here (high, so that a reference left pointing
  // into a source shows) and page i is base + i wide.
  std::uint32_t base = 500;
  std::size_t pages = 1;
  // Top-level bookmarks; bookmark j goes to page j.
  std::vector<std::string> bookmarks;
  std::optional<std::string> attachment;
  // A text field with one widget on each page.
  std::optional<std::string> field;
  // An output intent with this condition identifier.
  std::optional<std::string> intent;
  // Extra entries of the information dictionary (value text).
  std::string info;
};

// The catalog is base 0 R, the page tree base + 1, the outline root
// base + 2, the file specification base + 3 with its stream base + 4, the
// field base + 5, the intent base + 6, a font every page uses base + 7,
// pages from base + 10, widgets from base + 40, bookmarks from base + 70.
inline cos::Document source_document(const SourceRecipe& recipe) {
  const std::uint32_t b = recipe.base;
  std::vector<Obj> objects;
  std::string catalog = fmt::format("<< /Type /Catalog /Pages {} 0 R", b + 1);
  if (!recipe.bookmarks.empty()) catalog += fmt::format(" /Outlines {} 0 R", b + 2);
  if (recipe.attachment) {
    catalog +=
        fmt::format(" /Names << /EmbeddedFiles << /Names [({}) {} 0 R] >> >>", *recipe.attachment, b + 3);
    objects.push_back(
        {b + 3, fmt::format("<< /Type /Filespec /F ({}) /EF << /F {} 0 R >> >>", *recipe.attachment, b + 4)});
    objects.push_back({b + 4, "<< /Type /EmbeddedFile >>"});
  }
  if (recipe.field) {
    catalog += fmt::format(" /AcroForm << /Fields [{} 0 R] >>", b + 5);
    std::string kids;
    for (std::size_t i = 0; i < recipe.pages; ++i) kids += fmt::format(" {} 0 R", b + 40 + i);
    objects.push_back({b + 5, fmt::format("<< /FT /Tx /T ({}) /Kids [{}] >>", *recipe.field, kids)});
  }
  if (recipe.intent) {
    catalog += fmt::format(" /OutputIntents [{} 0 R]", b + 6);
    objects.push_back(
        {b + 6, fmt::format("<< /Type /OutputIntent /S /GTS_PDFX /OutputConditionIdentifier ({}) >>",
                            *recipe.intent)});
  }
  catalog += " >>";
  objects.push_back({b, catalog});
  objects.push_back({b + 7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});

  std::string kids;
  for (std::size_t i = 0; i < recipe.pages; ++i) {
    const auto page = static_cast<std::uint32_t>(b + 10 + i);
    kids += fmt::format(" {} 0 R", page);
    std::string annots;
    if (recipe.field) {
      const auto widget = static_cast<std::uint32_t>(b + 40 + i);
      annots = fmt::format(" /Annots [{} 0 R]", widget);
      objects.push_back(
          {widget,
           fmt::format("<< /Type /Annot /Subtype /Widget /Parent {} 0 R /P {} 0 R /Rect [0 0 10 10] >>",
                       b + 5, page)});
    }
    objects.push_back({page, fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 {} 100] "
                                         "/Resources << /Font << /F1 {} 0 R >> >>{} >>",
                                         b + 1, b + i, b + 7, annots)});
  }
  objects.push_back({b + 1, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, recipe.pages)});

  if (!recipe.bookmarks.empty()) {
    const std::size_t n = recipe.bookmarks.size();
    const auto item = [&](std::size_t j) { return static_cast<std::uint32_t>(b + 70 + j); };
    objects.push_back({b + 2, fmt::format("<< /Type /Outlines /First {} 0 R /Last {} 0 R /Count {} >>",
                                          item(0), item(n - 1), n)});
    for (std::size_t j = 0; j < n; ++j) {
      const std::string next = j + 1 < n ? fmt::format(" /Next {} 0 R", item(j + 1)) : "";
      objects.push_back({item(j), fmt::format("<< /Title ({}) /Parent {} 0 R /Dest [{} 0 R /Fit]{} >>",
                                              recipe.bookmarks[j], b + 2, b + 10 + j, next)});
    }
  }
  std::string trailer = fmt::format("<< /Root {} 0 R", b);
  if (!recipe.info.empty()) {
    objects.push_back({b + 8, "<< " + recipe.info + " >>"});
    trailer += fmt::format(" /Info {} 0 R", b + 8);
  }
  trailer += " >>";
  cos::Document doc = document(objects, trailer);
  if (recipe.attachment) {
    const std::string data = "data of " + *recipe.attachment;
    doc.set_object(b + 4, 0,
                   cos::Object::stream(cos::Stream::create(parse_dict("<< /Type /EmbeddedFile >>"),
                                                           cos::Bytes(data.begin(), data.end()))));
  }
  return doc;
}

// The widths of the pages in order, telling which source page each is.
inline std::string page_widths(const cos::Document& doc) {
  std::string out;
  auto list = organize::pages(doc);
  if (!list) return "no pages: " + list.error().fmt();
  for (const PageRef& page : *list) {
    const cos::Dictionary d = dict(doc, page.id.number, page.id.generation);
    const cos::Object* box = d.get("MediaBox");
    if (!out.empty()) out += ' ';
    out += box && box->as_array() && box->as_array()->size() == 4 ? text((*box->as_array())[2]) : "?";
  }
  return out;
}

// The references of the document's objects that name no object of it.
inline std::string dangling_references(const cos::Document& doc) {
  const std::vector<std::uint32_t> numbers = doc.object_numbers();
  const std::set<std::uint32_t> known(numbers.begin(), numbers.end());
  std::string out;
  const auto check = [&](const auto& self, const cos::Object& value) -> void {
    if (const auto id = value.as_reference()) {
      if (!known.contains(id->number)) out += fmt::format("{} ", *id);
    }
    if (const cos::Array* array = value.as_array()) {
      for (const cos::Object& item : *array) self(self, item);
    }
    const cos::Dictionary* d = value.as_dictionary();
    if (const cos::Stream* stream = value.as_stream()) d = &stream->dict;
    if (d != nullptr) {
      for (const auto& entry : d->entries()) self(self, entry.value);
    }
  };
  for (const std::uint32_t number : numbers)
    check(check, *doc.get_object(number, doc.overlay_generation(number)));
  check(check, cos::Object::dictionary(doc.trailer));
  return out;
}

// How many objects of the document are equal to `value`.
inline std::size_t count_equal(const cos::Document& doc, const cos::Object& value) {
  std::size_t count = 0;
  for (const std::uint32_t number : doc.object_numbers()) {
    if (*doc.get_object(number, doc.overlay_generation(number)) == value) ++count;
  }
  return count;
}

}  // namespace vexa::organize::fixture
