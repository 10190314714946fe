// Documents for the comment import and placement tests: a few pages, with
// annotations given as value text, and readers that show a page's /Annots
// and the objects it lists as PDF text.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "testing/object_fixture.hpp"

namespace vexa::xfdf::fixture {

using namespace vexa::testing::objects;

// Page i (0-based) is object FIRST_PAGE + i.
inline constexpr std::uint32_t FIRST_PAGE = 3;

// A document of `count` pages (3 0 R, 4 0 R, ...) under the catalog 1 0 R
// and the page tree 2 0 R; `page_extra[i]` is added inside page i's
// dictionary ("/Annots [10 0 R]"), and `objects` are stored as well.
inline cos::Document pages(std::size_t count, const std::vector<std::string>& page_extra = {},
                           const std::vector<Obj>& objects = {}) {
  std::vector<Obj> all = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
  std::string kids;
  for (std::size_t i = 0; i < count; ++i) {
    const auto number = static_cast<std::uint32_t>(FIRST_PAGE + i);
    kids += fmt::format("{} 0 R ", number);
    all.push_back({number, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] {} >>",
                                       i < page_extra.size() ? page_extra[i] : "")});
  }
  all.push_back({2, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, count)});
  all.insert(all.end(), objects.begin(), objects.end());
  return document(all);
}

// PDF text as the writer gives it back, so that an expected value can be
// written compactly ("<</S/C>>"); the "<none>" and "<no ...>" markers stay.
inline std::string canon(std::string_view text) {
  if (text.starts_with("<none>") || text.starts_with("<no ")) return std::string(text);
  return written(parse(text));
}

inline cos::ObjectId page_id(std::size_t index) {
  return {static_cast<std::uint32_t>(FIRST_PAGE + index), 0};
}

inline cos::Dictionary object_dict(const cos::Document& doc, cos::ObjectId id) {
  const cos::ObjectPtr value = doc.get_object(id.number, id.generation);
  if (const cos::Dictionary* d = value->as_dictionary()) return *d;
  if (const cos::Stream* s = value->as_stream()) return s->dict;
  return {};
}

// The page's /Annots as written ("<none>" without one).
inline std::string annots(const cos::Document& doc, std::size_t page) {
  return written(object_dict(doc, page_id(page)).get("Annots"));
}

// The dictionaries the page's /Annots lists, resolved, in order.
inline std::vector<cos::Dictionary> listed(const cos::Document& doc, std::size_t page) {
  std::vector<cos::Dictionary> out;
  const cos::Dictionary page_dict = object_dict(doc, page_id(page));
  const cos::Object* list = page_dict.get("Annots");
  if (!list) return out;
  const cos::ObjectPtr array = doc.resolve(*list);
  if (!array->as_array()) return out;
  for (const cos::Object& item : *array->as_array())
    out.push_back(doc.resolve_dictionary(item).value_or(cos::Dictionary{}));
  return out;
}

// The ids the page's /Annots lists by reference, in order.
inline std::vector<cos::ObjectId> listed_ids(const cos::Document& doc, std::size_t page) {
  std::vector<cos::ObjectId> out;
  const cos::Dictionary page_dict = object_dict(doc, page_id(page));
  const cos::Object* list = page_dict.get("Annots");
  if (!list) return out;
  const cos::ObjectPtr array = doc.resolve(*list);
  if (!array->as_array()) return out;
  for (const cos::Object& item : *array->as_array()) {
    if (const auto id = item.as_reference()) out.push_back(*id);
  }
  return out;
}

}  // namespace vexa::xfdf::fixture
