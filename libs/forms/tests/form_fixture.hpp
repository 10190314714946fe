// Form documents for the form tests: a catalog (1 0 R), a page tree
// (2 0 R) and pages numbered from 3, each listing the annotations given for
// it, beside the test's own objects (numbered from 10 by convention); and a
// document with a generated form of many fields.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "forms/fields/model.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::forms::testing {

using vexa::testing::objects::Obj;

// `catalog` goes inside the catalog dictionary (for example "/AcroForm
// << /Fields [10 0 R] >>"); `annots` holds one /Annots array body per page
// ("" gives a page without /Annots).
inline cos::Document form_document(std::string_view catalog, const std::vector<std::string>& annots,
                                   std::vector<Obj> objects) {
  std::string kids;
  for (std::size_t i = 0; i < annots.size(); ++i) kids += fmt::format("{} 0 R ", 3 + i);
  objects.push_back({1, fmt::format("<< /Type /Catalog /Pages 2 0 R {} >>", catalog)});
  objects.push_back({2, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, annots.size())});
  for (std::size_t i = 0; i < annots.size(); ++i) {
    const std::string entry = annots[i].empty() ? std::string() : fmt::format("/Annots [{}]", annots[i]);
    objects.push_back({static_cast<std::uint32_t>(3 + i),
                       fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] {} >>", entry)});
  }
  return vexa::testing::objects::document(objects);
}

// A form of `count` text fields named "f0", "f1", ..., each a merged field
// and widget on the single page (objects 10, 11, ...), listed by /Fields
// and by the page's /Annots, ten to a row of the page.
inline cos::Document generated_form(std::size_t count) {
  std::string refs;
  refs.reserve(count * 10);
  std::vector<Obj> objects;
  objects.reserve(count + 3);
  for (std::size_t i = 0; i < count; ++i) {
    const auto number = static_cast<std::uint32_t>(10 + i);
    refs += fmt::format("{} 0 R ", number);
    const double x = 20.0 + 55.0 * static_cast<double>(i % 10);
    const double y = 700.0 - 20.0 * static_cast<double>((i / 10) % 30);
    objects.push_back({number, fmt::format("<< /Type /Annot /Subtype /Widget /FT /Tx /T (f{}) /V (v{}) "
                                           "/Rect [{} {} {} {}] /P 3 0 R >>",
                                           i, i, x, y, x + 50, y + 15)});
  }
  return form_document(fmt::format("/AcroForm << /Fields [{}] /DA (/Helv 0 Tf 0 g) >>", refs), {refs},
                       std::move(objects));
}

}  // namespace vexa::forms::testing
