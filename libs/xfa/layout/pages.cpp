// The page layout driver: the page set of the run, the template values for
// text references, the first page, the flow of the root subform, the pages
// that minimum occurrences still ask for, the step budget and the page
// count written into every text that shows it.
#include "xfa/layout/pages.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "xfa/layout/flow.hpp"
#include "xfa/layout/messages.hpp"
#include "xfa/layout/page_values.hpp"
#include "xfa/layout/pagination.hpp"
#include "xfa/layout/placing.hpp"

namespace vexa::xfa::layout {

namespace {

// The root with its own settings but without its content: all that the
// counting of its instances reads of it.
FormNode root_shell(const Subform& root) {
  Subform shell;
  shell.common = root.common;
  shell.occur = root.occur;
  shell.layout = root.layout;
  shell.break_before = root.break_before;
  shell.break_after = root.break_after;
  return FormNode{std::move(shell)};
}

// A field's widget stays on its page: one that reaches past an edge is cut
// back to the page, and one with less than a point left on it is left out.
void keep_fields_on_pages(LayoutState& state) {
  for (LayoutPage& page : state.pages) {
    std::vector<Item>& items = page.items;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (FieldItem* field = items[i].field()) {
        const Rect& b = field->box;
        const double x0 = std::max(b.x, 0.0);
        const double y0 = std::max(b.y, 0.0);
        const double x1 = std::min(b.x + b.w, page.width);
        const double y1 = std::min(b.y + b.h, page.height);
        if (!(x1 - x0 >= 1) || !(y1 - y0 >= 1)) {
          add_notice(state, msg::field_off_page(field->name));
          if (state.field_count > 0) --state.field_count;
          continue;
        }
        if (x0 - b.x > kTolerance || y0 - b.y > kTolerance || b.x + b.w - x1 > kTolerance ||
            b.y + b.h - y1 > kTolerance) {
          add_notice(state, msg::field_cut_to_page(field->name));
          field->box = Rect{x0, y0, x1 - x0, y1 - y0};
        }
      }
      if (kept != i) items[kept] = std::move(items[i]);
      ++kept;
    }
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(kept), items.end());
  }
}

}  // namespace

Style root_style() {
  Style style;
  style.line_height.reset();
  style.margin_left = style.margin_right = style.space_above = style.space_below = style.text_indent = 0;
  style.v_align = 0;
  style.h_align = 0;
  style.typeface = "Courier";
  style.size = 10;
  style.color = Color{0, 0, 0};
  style.horizontal_scale = 1;
  style.bold = style.italic = style.underline = false;
  style.path.clear();
  return style;
}

PageArea default_page_area() {
  PageArea area;
  area.occur = Occur{std::nullopt, 0, 0};
  area.content_areas = {ContentArea{36, 36, 540, 720}};
  area.children.clear();
  area.name.reset();
  area.width = 612;
  area.height = 792;
  return area;
}

std::expected<LayoutResult, XfaError> lay_out_pages(const Template& form, const DataTree* data) {
  const Subform& root = form.root;
  auto page_set = std::make_shared<std::vector<PageArea>>();
  if (root.page_set && !root.page_set->empty()) {
    *page_set = *root.page_set;
  } else {
    page_set->push_back(default_page_area());
  }
  LayoutState state(form, page_set, data);

  // The values of the root's fields and of its page areas' fields, as a walk
  // from the root would collect them.
  state.page_values.clear();
  data::page_values(root.children, state.page_values, 1);
  if (root.page_set) {
    for (const PageArea& area : *root.page_set) data::page_values(area.children, state.page_values, 1);
  }

  if (auto r = start_page(state, choose_page_area(state)); !r) return std::unexpected(r.error());

  if (root.common.presence == Presence::Visible || root.common.presence == Presence::Invisible) {
    // A flowing root is counted through a shell of itself; a fixed one is
    // placed as a unit and needs the whole node.
    const FormNode node = is_flowing(root) ? root_shell(root) : FormNode{root};
    if (auto r = flow_subform(state, node, root, std::nullopt, root_style(), 0, 0); !r)
      return std::unexpected(r.error());
  }

  // Once a budget has stopped the flow, the pages that are still asked for
  // are left out rather than failing the layout.
  bool pages_full = false;
  for (std::size_t i = 0; i < page_set->size() && !pages_full; ++i) {
    while (state.area_uses[i] < (*page_set)[i].occur.min) {
      const auto started = lay_out_instance(state, 0, [&] { return start_page(state, i); });
      if (!started) return std::unexpected(started.error());
      if (!*started) {
        add_notice(state, msg::left_out(msg::kUnnamedPage, state.stop_reason));
        pages_full = true;
        break;
      }
    }
  }

  if (state.steps > kMaxSteps) return std::unexpected(XfaError::message(std::string(msg::kTooDeep)));
  keep_fields_on_pages(state);

  const std::string count = std::to_string(state.pages.size());
  for (LayoutPage& page : state.pages) fill_page_count(page.items, count);

  LayoutResult result;
  result.pages = std::move(state.pages);
  result.notices = std::move(state.notices);
  result.field_count = state.field_count;
  return result;
}

void fill_page_count(std::vector<Item>& items, std::string_view count) {
  for (Item& item : items) {
    if (TextRun* run = item.text()) {
      std::string& text = run->text;
      if (text.find(kPageCountPlaceholder) == std::string::npos) continue;
      std::string out;
      out.reserve(text.size() + count.size());
      std::size_t from = 0;
      for (std::size_t at = text.find(kPageCountPlaceholder); at != std::string::npos;
           at = text.find(kPageCountPlaceholder, from)) {
        out.append(text, from, at - from);
        out.append(count);
        from = at + kPageCountPlaceholder.size();
      }
      out.append(text, from);
      text = std::move(out);
    } else if (GroupItem* group = item.group()) {
      fill_page_count(group->items, count);
    }
  }
}

}  // namespace vexa::xfa::layout
