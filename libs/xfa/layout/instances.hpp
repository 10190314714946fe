// How many instances of a repeating subform the layout makes (from the data
// or the template's occurrence), the notice for data rows left out, and the
// column widths of tables and rows.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "xfa/data/tree.hpp"
#include "xfa/layout/state.hpp"
#include "xfa/model/som.hpp"
#include "xfa/model/template.hpp"

namespace vexa::xfa::layout {

// At least 1; 1 for a node that is not a subform. Every instance the data
// holds is asked for (up to the occurrence's maximum); the run's budgets of
// steps, items and pages decide how many are laid out (lay_out_instance).
std::uint64_t instance_count(LayoutState& state, const FormNode& node, std::string_view parent_path);
// The dropped-rows notice when the data holds more rows than were laid out.
void note_dropped_rows(LayoutState& state, const FormNode& node, std::string_view parent_path,
                       std::uint64_t laid_out);
// After `asked` instances of a node were asked for and `laid_out` were
// laid out: the dropped-rows notice, or, for content that a budget left out
// without data rows to count, the left-out notice.
void note_left_out(LayoutState& state, const FormNode& node, std::string_view parent_path,
                   std::uint64_t asked, std::uint64_t laid_out);
// The children named `name` of the data node the path reaches; 0 when it
// reaches none.
std::uint64_t data_row_count(const DataNode& root, std::span<const som::Segment> path, std::string_view name);

// The table's own column widths, or equal columns for its widest row.
std::vector<double> column_widths(const Subform& table, double available);

}  // namespace vexa::xfa::layout
