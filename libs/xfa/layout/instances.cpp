/*
 * Works out how many instances of a subform to ask for, what notice to leave when fewer were laid
 * out, and how wide table columns are. The count and the notices read the data through the same
 * lookup, so they agree on the number of rows. Callers first ask for the count, then lay out
 * instances until done or stopped, and finally report both numbers to note_left_out.
 */
#include "xfa/layout/instances.hpp"

#include <algorithm>

#include "xfa/layout/messages.hpp"
#include "xfa/layout/placing.hpp"

namespace vexa::xfa::layout {

namespace {

// The data rows that a repeating subform finds under its parent's data
// path, or none when the data plays no part in its count (no data, no
// name, or a subform that exists exactly once).
std::optional<std::uint64_t> data_rows(LayoutState& state, const Subform& subform,
                                       std::string_view parent_path) {
  // None differs from 0: none means the data has no say, 0 that it was searched and holds no such
  // row. A missing maximum is not equal to 1, so an unlimited subform is counted.
  if (state.data == nullptr || !subform.common.name || subform.occur.max == std::uint64_t{1}) {
    return std::nullopt;
  }
  const som::Path path = state.data_path(parent_path);
  const std::string& name = *subform.common.name;
  if (state.data_index) return state.data_index->count(path, name);
  return data_row_count(*state.data, path, name);
}

}  // namespace

std::uint64_t instance_count(LayoutState& state, const FormNode& node, std::string_view parent_path) {
  const Subform* subform = node.subform();
  if (subform == nullptr) return 1;
  // Rows replace the initial count only when there are some, and the maximum caps either. Initial
  // 1, 7 rows and maximum 5 give 5; no rows and initial 0 still give 1.
  std::uint64_t count = subform->occur.initial;
  if (const auto rows = data_rows(state, *subform, parent_path); rows && *rows > 0) count = *rows;
  if (subform->occur.max && *subform->occur.max < count) count = *subform->occur.max;
  return std::max<std::uint64_t>(count, 1);
}

void note_dropped_rows(LayoutState& state, const FormNode& node, std::string_view parent_path,
                       std::uint64_t laid_out) {
  const Subform* subform = node.subform();
  if (subform == nullptr) return;
  const auto rows = data_rows(state, *subform, parent_path);
  if (!rows || laid_out >= *rows) return;
  const std::string_view name =
      subform->common.name ? std::string_view(*subform->common.name) : msg::kUnnamedSubform;
  add_notice(state, msg::dropped_rows(name, *rows, laid_out));
}

void note_left_out(LayoutState& state, const FormNode& node, std::string_view parent_path,
                   std::uint64_t asked, std::uint64_t laid_out) {
  if (const Subform* subform = node.subform()) {
    const auto rows = data_rows(state, *subform, parent_path);
    // Data rows take precedence: with 7 rows, 5 asked for and 5 laid out, the notice is about the
    // 2 dropped rows. note_dropped_rows stays silent when no row is missing.
    if (laid_out >= asked || (rows && *rows > laid_out)) {
      note_dropped_rows(state, node, parent_path, laid_out);
      return;
    }
  }
  if (laid_out >= asked) return;
  const std::optional<std::string>& name = node.common().name;
  if (node.subform() != nullptr && laid_out > 0) {
    add_notice(state, msg::instances_left_out(name ? std::string_view(*name) : msg::kUnnamedSubform, laid_out,
                                              asked, state.stop_reason));
    return;
  }
  add_notice(state, msg::left_out(name ? std::string_view(*name) : msg::kUnnamedContent, state.stop_reason));
}

std::uint64_t data_row_count(const DataNode& root, std::span<const som::Segment> path,
                             std::string_view name) {
  const DataNode* node = &root;
  for (const som::Segment& segment : path) {
    const DataNode* next = nullptr;
    std::uint64_t seen = 0;
    for (const DataNode& child : node->children) {
      if (child.name != segment.name) continue;
      // Indexes are zero-based among siblings of the same name, so index 2 picks the third match.
      // An empty path leaves the search at the root, whose own name is not compared.
      if (seen++ == segment.index) {
        next = &child;
        break;
      }
    }
    if (next == nullptr) return 0;
    node = next;
  }
  return static_cast<std::uint64_t>(std::count_if(node->children.begin(), node->children.end(),
                                                  [&](const DataNode& c) { return c.name == name; }));
}

std::vector<double> column_widths(const Subform& table, double available) {
  // The table's own widths are returned as they are, without fitting them to the available width.
  if (!table.column_widths.empty()) return table.column_widths;
  std::size_t columns = 1;
  if (table.layout == LayoutKind::Row) {
    // A row on its own is its only row: one column per cell.
    columns = std::max(columns, table.children.size());
  } else {
    // Rows of 3 and 5 children in a width of 500 give five columns of 100. Starting at one column
    // keeps the division valid for an empty table.
    for (const FormNode& child : table.children) {
      if (const Subform* row = child.subform()) columns = std::max(columns, row->children.size());
    }
  }
  return std::vector<double>(columns, available / static_cast<double>(columns));
}

}  // namespace vexa::xfa::layout
