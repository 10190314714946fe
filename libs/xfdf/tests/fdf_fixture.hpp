// Documents and FDF files for the FDF and import tests: a document of a
// catalog (1 0 R), a page tree (2 0 R) and pages numbered from 3, beside
// the test's own objects (numbered from 10 by convention); an FDF file of
// given object bodies; and readers of what they hold.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::xfdf::testing {

using vexa::testing::objects::Obj;

// `catalog` goes inside the catalog dictionary; `annots` holds one /Annots
// value per page ("" gives a page without /Annots).
inline cos::Document document(std::string_view catalog, const std::vector<std::string>& annots,
                              std::vector<Obj> objects) {
  std::string kids;
  for (std::size_t i = 0; i < annots.size(); ++i) kids += fmt::format("{} 0 R ", 3 + i);
  objects.push_back({1, fmt::format("<< /Type /Catalog /Pages 2 0 R {} >>", catalog)});
  objects.push_back({2, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, annots.size())});
  for (std::size_t i = 0; i < annots.size(); ++i) {
    const std::string entry = annots[i].empty() ? std::string() : fmt::format("/Annots {}", annots[i]);
    objects.push_back({static_cast<std::uint32_t>(3 + i),
                       fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] {} >>", entry)});
  }
  return vexa::testing::objects::document(objects);
}

// A form of the given field objects, numbered from 10, all listed in
// /Fields and, as widgets, on the single page.
inline cos::Document form(const std::vector<std::string>& fields) {
  std::vector<Obj> objects;
  std::string refs;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto number = static_cast<std::uint32_t>(10 + i);
    refs += fmt::format("{} 0 R ", number);
    objects.push_back({number, fields[i]});
  }
  return document(fmt::format("/AcroForm << /Fields [{}] /DA (/Helv 0 Tf 0 g) >>", refs), {"[" + refs + "]"},
                  std::move(objects));
}

// A merged field and widget with these entries, on page 3 0 R.
inline std::string widget(std::string_view entries, std::string_view rect = "[50 700 250 720]") {
  return fmt::format("<< /Type /Annot /Subtype /Widget /P 3 0 R /Rect {} {} >>", rect, entries);
}

// The bytes of an FDF file whose objects, numbered from 1, have these
// bodies; object 1 is the root.
inline std::string fdf_file(const std::vector<std::string>& objects) {
  return vexa::testing::assemble_pdf(objects, "/Root 1 0 R ", "%FDF-1.2\n%\xE2\xE3\xCF\xD3\n");
}

// The value of an object as a file would hold it.
inline std::string object_text(const cos::Document& document, std::uint32_t number,
                               std::uint16_t generation = 0) {
  return vexa::testing::objects::written(*document.get_object(number, generation));
}

// The ids that the /Annots of the page object `page` lists by reference.
inline std::vector<cos::ObjectId> listed(const cos::Document& document, std::uint32_t page) {
  std::vector<cos::ObjectId> out;
  const cos::ObjectPtr object = document.get_object(page, 0);
  const cos::Dictionary* dict = object->as_dictionary();
  const cos::Object* annots = dict ? dict->get("Annots") : nullptr;
  if (!annots) return out;
  const cos::ObjectPtr items = document.resolve(*annots);
  if (!items->as_array()) return out;
  for (const cos::Object& item : *items->as_array()) {
    if (const std::optional<cos::ObjectId> id = item.as_reference()) out.push_back(*id);
  }
  return out;
}

// The dictionary of an object; empty when it is none.
inline cos::Dictionary dict_at(const cos::Document& document, cos::ObjectId id) {
  const cos::ObjectPtr object = document.get_object(id.number, id.generation);
  if (const cos::Dictionary* dict = object->as_dictionary()) return *dict;
  return {};
}

}  // namespace vexa::xfdf::testing
