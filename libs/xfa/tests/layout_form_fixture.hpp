// Small builders for layout tests: an XFA template text around a root
// subform and a page set, an XFA data packet, the layout of both, and
// lookups into the placed items of a page.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "xfa/data/tree.hpp"
#include "xfa/layout/items.hpp"
#include "xfa/layout/pages.hpp"
#include "xfa/parse/template_parser.hpp"

namespace vexa::xfa::test {

inline constexpr std::string_view kTemplateNamespace = "http://www.xfa.org/schema/xfa-template/3.3/";

// A page area: its name, one content area "x y w h" per entry (in points),
// the medium's sides, and any extra XML (occur, fixed content).
inline std::string page_area(std::string_view name, const std::vector<std::string>& content_areas,
                             double width = 612, double height = 792, std::string_view extra = "") {
  std::string out = fmt::format("<pageArea name='{}'>", name);
  for (const std::string& area : content_areas) {
    double x = 0, y = 0, w = 0, h = 0;
    std::sscanf(area.c_str(), "%lf %lf %lf %lf", &x, &y, &w, &h);
    out += fmt::format("<contentArea x='{}pt' y='{}pt' w='{}pt' h='{}pt'/>", x, y, w, h);
  }
  const bool landscape = width > height;
  out += fmt::format("<medium short='{}pt' long='{}pt'{}/>", landscape ? height : width,
                     landscape ? width : height, landscape ? " orientation='landscape'" : "");
  out += extra;
  out += "</pageArea>";
  return out;
}

// The default letter page area with one content area at (36, 36) of 540 by
// 720, as the page driver's own default.
inline std::string letter_area(std::string_view name = "Page1", std::string_view extra = "") {
  return page_area(name, {"36 36 540 720"}, 612, 792, extra);
}

// A template whose root subform form1 has the given attributes and body; a
// page set is written only when `page_areas` is not empty.
inline std::string form_text(std::string_view body, std::string_view root_attrs = "layout='tb'",
                             std::string_view page_areas = "") {
  const std::string page_set = page_areas.empty() ? "" : fmt::format("<pageSet>{}</pageSet>", page_areas);
  return fmt::format("<template xmlns='{}'><subform name='form1' {}>{}{}</subform></template>",
                     kTemplateNamespace, root_attrs, page_set, body);
}

// A datasets packet holding `data` below its data element.
inline std::string data_text(std::string_view data) {
  return fmt::format(
      "<xfa:datasets xmlns:xfa='http://www.xfa.org/schema/xfa-data/1.0/'><xfa:data>{}</xfa:data>"
      "</xfa:datasets>",
      data);
}

inline Template parse_form(const std::string& text) {
  auto parsed = parse::parse_template(text);
  EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error().fmt());
  return parsed ? std::move(*parsed) : Template{};
}

// The layout of a template text with an optional data packet text; a failed
// layout fails the test and gives an empty result.
inline LayoutResult lay_out(const std::string& text, std::string_view data = "") {
  const Template form = parse_form(text);
  std::optional<DataTree> tree;
  if (!data.empty()) {
    tree = data::parse_datasets(data_text(data));
    EXPECT_TRUE(tree) << "the data does not parse";
  }
  auto result = layout::lay_out_pages(form, tree ? &*tree : nullptr);
  EXPECT_TRUE(result) << (result ? "" : result.error().fmt());
  return result ? std::move(*result) : LayoutResult{};
}

// The error text of a layout that is expected to fail.
inline std::string layout_error(const std::string& text, std::string_view data = "") {
  const Template form = parse_form(text);
  std::optional<DataTree> tree;
  if (!data.empty()) tree = data::parse_datasets(data_text(data));
  auto result = layout::lay_out_pages(form, tree ? &*tree : nullptr);
  return result ? std::string("laid out") : result.error().fmt();
}

template <class T>
std::vector<const T*> items_of(const LayoutPage& page) {
  std::vector<const T*> out;
  for (const layout::Item& item : page.items) {
    if (auto* p = std::get_if<T>(&item.data)) out.push_back(p);
  }
  return out;
}

inline std::vector<const layout::FieldItem*> fields_of(const LayoutPage& page) {
  std::vector<const layout::FieldItem*> out;
  for (const layout::Item& item : page.items) {
    if (const layout::FieldItem* f = item.field()) out.push_back(f);
  }
  return out;
}

inline std::vector<const layout::GroupItem*> groups_of(const LayoutPage& page) {
  std::vector<const layout::GroupItem*> out;
  for (const layout::Item& item : page.items) {
    if (const layout::GroupItem* g = item.group()) out.push_back(g);
  }
  return out;
}

// The texts of the runs among the items, joined without separators.
inline std::string joined_text(const std::vector<layout::Item>& items) {
  std::string out;
  for (const layout::Item& item : items) {
    if (const layout::TextRun* run = item.text()) out += run->text;
    if (const layout::GroupItem* g = item.group()) out += joined_text(g->items);
  }
  return out;
}

inline std::string without_spaces(std::string text) {
  std::erase(text, ' ');
  return text;
}

inline void expect_rect(const layout::Rect& got, const layout::Rect& want, std::string_view what = "") {
  EXPECT_NEAR(got.x, want.x, 0.01) << what;
  EXPECT_NEAR(got.y, want.y, 0.01) << what;
  EXPECT_NEAR(got.w, want.w, 0.01) << what;
  EXPECT_NEAR(got.h, want.h, 0.01) << what;
}

}  // namespace vexa::xfa::test
