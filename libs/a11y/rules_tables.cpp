// The table and list rules: what kids a table, a row, a list and a list
// item may have, a table's header cells, the shape of its grid of cells
// and its summary.
#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <string>

#include "a11y/rules_b.hpp"

namespace vexa::a11y::detail {

namespace {

// A table grid of more cells than this (spans included) is not laid out.
constexpr std::size_t kMaxTableGridCells = 1 << 20;
// Spans above this are read as this.
constexpr std::int64_t kMaxTableSpan = 1000;

bool table_rules_row_group(std::string_view type) { return type == "THead" || type == "TBody" || type == "TFoot"; }
bool table_rules_cell(std::string_view type) { return type == "TH" || type == "TD"; }

// The table's rows in order: its own TR kids and those of its row groups.
std::vector<std::size_t> table_rules_rows(const StructureWalk& walk,
                                          const std::vector<std::vector<std::size_t>>& children,
                                          std::size_t table) {
  // Only direct kids and the kids of row groups are followed, so the rows of a table nested in a
  // cell stay out. The order is that of the kids: a TFoot written before the TBody gives its rows
  // first.
  std::vector<std::size_t> rows;
  for (std::size_t kid : children[table]) {
    if (walk.tags[kid].type == "TR") {
      rows.push_back(kid);
    } else if (table_rules_row_group(walk.tags[kid].type)) {
      for (std::size_t row : children[kid]) {
        if (walk.tags[row].type == "TR") rows.push_back(row);
      }
    }
  }
  return rows;
}

// Reads a RowSpan or ColSpan through element_attribute, so class attributes count too. A missing
// or non-integral value reads as 1, as do 0 and negative ones; 5000 reads as 1000. The result is
// therefore 1 to 1000, which lets the caller convert it to an unsigned type without wrapping.
std::int64_t table_rules_span(const StructureInput& input, const WalkedTag& cell, std::string_view key) {
  const auto value = element_attribute(input, *cell.dict, key);
  const auto span = value ? value->as_integral() : std::nullopt;
  return std::clamp<std::int64_t>(span.value_or(1), 1, kMaxTableSpan);
}

// The rule's findings over every selected element.
template <typename PerElement>
RuleResult table_rules_each_element(const StructureInput& input, Rule rule, PerElement per_element) {
  // The untagged answer comes first, so the callbacks can rely on there being a structure tree.
  if (!input.walk.has_tree) return untagged_rule_result(rule);
  // The kid lists are built once for the rule and handed to each call, together with the element's
  // index into walk.tags.
  const auto children = element_children(input.walk);
  std::vector<Finding> findings;
  for (std::size_t i = 0; i < input.walk.tags.size(); ++i) {
    // The callback runs only for selected elements but may add findings on their kids, which are
    // not tested for selection again.
    if (element_selected(input, input.walk.tags[i])) per_element(i, children, findings);
  }
  return finished_rule_result(rule, std::move(findings));
}

// The rule's findings over every selected table.
template <typename PerTable>
RuleResult table_rules_each_table(const StructureInput& input, Rule rule, PerTable per_table) {
  // Wraps the element loop with a type test. A table that is not selected is skipped along with
  // the checks of its cells, even when some of these lie on selected pages.
  return table_rules_each_element(input, rule, [&](std::size_t i, const auto& children, auto& findings) {
    if (input.walk.tags[i].type == "Table") per_table(i, children, findings);
  });
}

// A finding for each kid whose type `allowed` refuses.
template <typename Allowed>
void table_rules_flag_kids(const std::vector<WalkedTag>& tags, const std::vector<std::size_t>& kids, Allowed allowed,
                           const std::string& message, std::vector<Finding>& findings) {
  for (std::size_t kid : kids) {
    // The finding goes to the refused kid and not to its parent, so a row with three stray kids
    // gives three findings.
    if (!allowed(std::string_view(tags[kid].type))) findings.push_back(element_finding(tags[kid], message));
  }
}

// Whether the element stands directly in an element of the type.
bool table_rules_parent_is(const std::vector<WalkedTag>& tags, const WalkedTag& tag, std::string_view type) {
  // An element at the top of the tree has no parent and answers false, so a cell, list item or
  // LBody there is reported as misplaced.
  return tag.parent && tags[*tag.parent].type == type;
}

}  // namespace

RuleResult table_rows(const StructureInput& input) {
  const auto& tags = input.walk.tags;
  return table_rules_each_element(input, Rule::TableRows, [&](std::size_t i, const auto& children, auto& findings) {
    const WalkedTag& tag = tags[i];
    // An element without a parent gets an empty name here, which equals none of the types compared
    // below.
    const std::string_view parent = tag.parent ? std::string_view(tags[*tag.parent].type) : std::string_view();
    if (tag.type == "Table") {
      // Rows inside row groups count, but a table whose groups are all empty still has none.
      if (table_rules_rows(input.walk, children, i).empty()) findings.push_back(element_finding(tag, "has no rows"));
      // A caption comes first or last; rows stand either all in row groups
      // or none, with at most one THead and one TFoot.
      std::size_t heads = 0, feet = 0, groups = 0, rows = 0;
      const std::vector<std::size_t>& kids = children[i];
      for (std::size_t k = 0; k < kids.size(); ++k) {
        const WalkedTag& kid = tags[kids[k]];
        const std::string_view type = kid.type;
        if (type == "Caption") {
          // With three kids, k = 1 is refused while k = 0 and k = 2 pass. Being an only kid passes
          // too, and so does one caption at each end.
          if (k != 0 && k + 1 != kids.size()) {
            findings.push_back(element_finding(kid, "is a table caption that is neither its first nor its last kid"));
          }
        } else if (type == "TR") {
          ++rows;
        } else if (table_rules_row_group(type)) {
          ++groups;
          // Each counter moves only for its own type, because && stops at the type test. Comparing
          // with 2 rather than "more than 1" gives one finding per type: a third THead adds
          // nothing.
          if ((type == "THead" && ++heads == 2) || (type == "TFoot" && ++feet == 2)) {
            findings.push_back(element_finding(kid, fmt::format("is a second {} of its table", type)));
          }
        } else {
          findings.push_back(element_finding(kid, "stands in a table where only rows and row groups may"));
        }
      }
      // Reported once on the table, as neither the loose rows nor the groups are wrong by
      // themselves.
      if (rows != 0 && groups != 0) {
        findings.push_back(element_finding(tag, "holds rows both in row groups and outside them"));
      }
    } else if (table_rules_row_group(tag.type)) {
      // A misplaced group is reported and its kids are still checked, so both kinds of finding can
      // come from one group.
      if (parent != "Table") findings.push_back(element_finding(tag, "is a row group outside a table"));
      table_rules_flag_kids(
          tags, children[i], [](std::string_view type) { return type == "TR"; },
          fmt::format("stands in a {} where only rows may", tag.type), findings);
    } else if (tag.type == "TR" && parent != "Table" && !table_rules_row_group(parent)) {
      findings.push_back(element_finding(tag, "is a row outside a table"));
    }
  });
}

RuleResult table_cells(const StructureInput& input) {
  const auto& tags = input.walk.tags;
  return table_rules_each_element(input, Rule::TableCells, [&](std::size_t i, const auto& children, auto& findings) {
    const WalkedTag& tag = tags[i];
    if (tag.type == "TR") {
      // This looks down from the row and the next branch looks up from the cell, so a stray kid
      // and a stray cell are each caught from the side that can see them.
      table_rules_flag_kids(tags, children[i], table_rules_cell, "stands in a row where only TH and TD cells may",
                            findings);
    } else if (table_rules_cell(tag.type) && !table_rules_parent_is(tags, tag, "TR")) {
      findings.push_back(element_finding(tag, "is a cell outside a row"));
    }
  });
}

RuleResult table_headers(const StructureInput& input) {
  // Every data cell needs header cells a reader can find: a TH with a
  // Scope of Row, Column or Both in its table, or a Headers list of its
  // own. Headers lists name the /ID of header cells of the same table.
  return table_rules_each_table(input, Rule::TableHeaders, [&](std::size_t table, const auto&, auto& findings) {
    const auto& tags = input.walk.tags;
    bool scoped_header = false, any_header = false;
    std::size_t data_cells = 0;
    std::vector<std::size_t> unheaded;
    std::set<std::string> header_ids;
    std::vector<std::pair<std::size_t, cos::Array>> lists;
    // The range from table + 1 to subtree_end holds the table's descendants at every depth, so
    // cells in row groups are met without following kid lists.
    for (std::size_t i = table + 1; i < tags[table].subtree_end; ++i) {
      if (!table_rules_cell(tags[i].type)) continue;
      const auto headers = element_attribute(input, *tags[i].dict, "Headers");
      const cos::Array* list = headers ? headers->as_array() : nullptr;
      // The lists are checked only after the loop, since a cell may name a header that comes later
      // in the table. The array is copied because `headers` ends with this iteration.
      if (list && !list->empty()) lists.emplace_back(i, *list);
      if (tags[i].type == "TH") {
        any_header = true;
        if (const cos::Object* id = tags[i].dict->get("ID")) {
          const cos::ObjectPtr value = input.document.resolve(*id);
          // IDs are compared as raw bytes, here and in the lookup below, with no text decoding in
          // between.
          if (const cos::StringValue* text = value->as_string()) header_ids.insert(text->bytes);
        }
        const auto scope = element_attribute(input, *tags[i].dict, "Scope");
        // A TH without a Scope is no finding by itself. It sets any_header but not scoped_header,
        // which decides between the two table findings at the end.
        if (!scope) continue;
        const auto word = scope->as_name();
        if (word == "Row" || word == "Column" || word == "Both") {
          scoped_header = true;
        } else {
          findings.push_back(element_finding(tags[i], "has a Scope that is not Row, Column or Both"));
        }
      } else {
        ++data_cells;
        // An empty Headers array helps a data cell no more than a missing one.
        if (!list || list->empty()) unheaded.push_back(i);
      }
    }
    for (const auto& [cell, list] : lists) {
      for (const cos::Object& entry : list) {
        const cos::ObjectPtr name = input.document.resolve(entry);
        const cos::StringValue* text = name->as_string();
        // An entry passes only when it is a string equal to the /ID of a TH collected above;
        // naming a TD's ID does not count.
        if (text && header_ids.contains(text->bytes)) continue;
        findings.push_back(element_finding(
            tags[cell], text ? fmt::format("names the header cell ({}), which its table does not hold", text->bytes)
                             : std::string("has a Headers entry that is not a header cell's ID")));
        // One finding per cell is enough: a cell with four unknown entries is reported for the
        // first.
        break;
      }
    }
    // No TH, and no data cell with a Headers list either. With 6 data cells of which 2 have lists,
    // unheaded is 4 and not 6, so the more precise finding below is given, naming 4 cells.
    if (!any_header && unheaded.size() == data_cells) {
      findings.push_back(element_finding(tags[table], "has no header cells"));
    } else if (!scoped_header && !unheaded.empty()) {
      findings.push_back(element_finding(
          tags[table], fmt::format("has {} data cell{} whose header cells cannot be found: no TH has a Scope "
                                   "and the cell has no Headers (the first is element {} {})",
                                   unheaded.size(), unheaded.size() == 1 ? "" : "s", tags[unheaded[0]].id.number,
                                   tags[unheaded[0]].id.generation)));
    }
  });
}

RuleResult table_regularity(const StructureInput& input) {
  return table_rules_each_table(
      input, Rule::TableRegularity, [&](std::size_t table, const auto& children, auto& findings) {
        const auto& tags = input.walk.tags;
        const std::vector<std::size_t> rows = table_rules_rows(input.walk, children, table);
        // One line per row, holding 1 for a slot covered by a cell. Lines start empty and grow as
        // cells are placed, also from rows above them by way of RowSpan.
        std::vector<std::vector<char>> grid(rows.size());
        std::size_t cells = 0;
        for (std::size_t r = 0; r < rows.size(); ++r) {
          // The column restarts in each row and moves past slots already filled from above. If row
          // 1 holds a cell with RowSpan 2 and a plain one, the single cell of row 2 finds column 0
          // taken and lands in column 1, so both rows are 2 wide.
          std::size_t column = 0;
          for (std::size_t cell : children[rows[r]]) {
            if (!table_rules_cell(tags[cell].type)) continue;
            const auto row_span = static_cast<std::size_t>(table_rules_span(input, tags[cell], "RowSpan"));
            const auto column_span = static_cast<std::size_t>(table_rules_span(input, tags[cell], "ColSpan"));
            while (column < grid[r].size() && grid[r][column]) ++column;
            // Spans count in full, even where they reach past the last row. One cell adds at most
            // 1000 x 1000 = 1000000, under the limit of 1048576, so it takes at least two cells to
            // pass it and the sum cannot overflow.
            cells += row_span * column_span;
            // Tested before the grid grows, so the memory used stays bounded. Giving up ends the
            // check of this table only, and its rows are not compared.
            if (cells > kMaxTableGridCells) {
              findings.push_back(element_finding(
                  tags[table], fmt::format("spans more than {} cells, too many to check", kMaxTableGridCells)));
              return;
            }
            // With 5 rows, a cell in the fourth (r = 3) with RowSpan 3 gives 6 > 5 and is reported
            // as spanning 3 rows where 2 are left.
            if (r + row_span > rows.size()) {
              findings.push_back(element_finding(
                  tags[cell], fmt::format("spans {} rows where its table has {} from its row on", row_span,
                                          rows.size() - r)));
            }
            // The span is cut at the last row, so an overlong one still fills the rows that exist
            // and does not write past the grid.
            for (std::size_t dr = 0; dr < row_span && r + dr < rows.size(); ++dr) {
              auto& line = grid[r + dr];
              // New slots start as 0, and those left of this cell stay open until a cell of that
              // row takes them.
              if (line.size() < column + column_span) line.resize(column + column_span, 0);
              std::fill(line.begin() + static_cast<std::ptrdiff_t>(column),
                        line.begin() + static_cast<std::ptrdiff_t>(column + column_span), 1);
            }
            column += column_span;
          }
        }
        // Row 1 is the measure for the others and must exist. A table without rows is reported by
        // table_rows.
        if (rows.empty()) return;
        // Counts filled slots and not the line's length, so a gap makes a row narrower. A row
        // without cells and not reached by a span from above has width 0.
        auto width = [&](std::size_t r) { return static_cast<std::size_t>(std::count(grid[r].begin(), grid[r].end(), 1)); };
        const std::size_t first = width(0);
        for (std::size_t r = 1; r < rows.size(); ++r) {
          if (width(r) == first) continue;
          // The finding goes to the differing row and counts from 1. With widths 3, 3, 2 only the
          // third is reported, as row 3 with 2 columns where row 1 has 3.
          findings.push_back(element_finding(
              tags[rows[r]], fmt::format("is row {} of its table and has {} column{} where row 1 has {}", r + 1,
                                         width(r), width(r) == 1 ? "" : "s", first)));
        }
      });
}

RuleResult table_summary(const StructureInput& input) {
  return table_rules_each_table(input, Rule::TableSummary, [&](std::size_t table, const auto&, auto& findings) {
    const WalkedTag& tag = input.walk.tags[table];
    const auto summary = element_attribute(input, *tag.dict, "Summary");
    const cos::StringValue* text = summary ? summary->as_string() : nullptr;
    // A summary that is not a string, or is empty once decoded and normalised, counts as missing.
    if (text && !normalised_text(cos::decode_text_string(text->bytes)).empty()) return;
    findings.push_back(element_finding(tag, "has no summary"));
  });
}

RuleResult list_items(const StructureInput& input) {
  const auto& tags = input.walk.tags;
  return table_rules_each_element(input, Rule::ListItems, [&](std::size_t i, const auto& children, auto& findings) {
    const WalkedTag& tag = tags[i];
    if (tag.type == "L") {
      for (std::size_t k = 0; k < children[i].size(); ++k) {
        const std::size_t kid = children[i][k];
        const std::string_view type = tags[kid].type;
        // A caption at k = 0 fails this test and then passes the next one, which lists Caption
        // among the accepted types; the order of the branches keeps the two messages apart.
        if (type == "Caption" && k != 0) {
          findings.push_back(element_finding(tags[kid], "is a list caption that is not its first kid"));
        } else if (type != "LI" && type != "Caption" && type != "L") {
          findings.push_back(element_finding(tags[kid], "stands in a list where only list items may"));
        }
      }
    } else if (tag.type == "LI" && !table_rules_parent_is(tags, tag, "L")) {
      findings.push_back(element_finding(tag, "is a list item outside a list"));
    }
  });
}

RuleResult lbl_lbody(const StructureInput& input) {
  const auto& tags = input.walk.tags;
  return table_rules_each_element(input, Rule::LblLbody, [&](std::size_t i, const auto& children, auto& findings) {
    const WalkedTag& tag = tags[i];
    if (tag.type == "LI") {
      // Only kids of other types are refused. An item with no kids, or with an LBody and no Lbl,
      // gives no finding.
      table_rules_flag_kids(
          tags, children[i], [](std::string_view type) { return type == "Lbl" || type == "LBody"; },
          "stands in a list item where only Lbl and LBody may", findings);
    } else if (tag.type == "LBody" && !table_rules_parent_is(tags, tag, "LI")) {
      findings.push_back(element_finding(tag, "stands outside a list item"));
    }
  });
}

}  // namespace vexa::a11y::detail
