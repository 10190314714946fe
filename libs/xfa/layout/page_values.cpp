#include "xfa/layout/page_values.hpp"

#include <fmt/format.h>

#include "xfa/layout/text.hpp"
#include "xfa/words.hpp"

namespace vexa::xfa::data {
namespace {

// The text a field's template value shows: a text as it is, rich text as
// its plain text, anything else nothing.
std::string template_text(const Value& value) {
  if (const std::string* text = value.text()) return *text;
  if (const auto* rich = value.rich()) return rich_text_plain(*rich);
  return {};
}

}  // namespace

void page_values(const std::vector<FormNode>& nodes, std::unordered_map<std::string, std::string>& values,
                 std::size_t depth) {
  if (depth > layout::kMaxDepth || nodes.empty()) return;
  for (const FormNode& node : nodes) {
    if (const Subform* subform = node.subform()) {
      page_values(subform->children, values, depth + 1);
      if (subform->page_set)
        for (const PageArea& area : *subform->page_set) page_values(area.children, values, depth + 1);
    } else if (const Area* area = node.area()) {
      page_values(area->children, values, depth + 1);
    } else if (const Field* field = node.field()) {
      if (field->common.id) values.insert_or_assign(*field->common.id, template_text(field->value));
    }
    // Draws and exclusion groups (with the fields inside them) give nothing.
  }
}

}  // namespace vexa::xfa::data

namespace vexa::xfa::layout {

std::string page_value(const LayoutState& state, std::string_view id, std::size_t max_bytes) {
  if (state.form != nullptr) {
    for (const PageNumberField& entry : state.form->page_number_fields) {
      if (entry.id != id) continue;
      // The page count is known only once the run ends; the page number is
      // that of the page current now.
      if (entry.counts_pages) return std::string(kPageCountPlaceholder);
      return fmt::format("{}", state.pages.size());
    }
  }
  if (auto it = state.page_values.find(std::string(id)); it != state.page_values.end())
    return std::string(truncate_at_boundary(it->second, max_bytes));
  return {};
}

}  // namespace vexa::xfa::layout
