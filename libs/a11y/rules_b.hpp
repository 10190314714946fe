// The checker's rules that read the structure tree alone (internal to the
// module): alternate text, tables, lists and headings. Each takes the tree
// walk the checker made once and answers one rule's result; a document
// without a structure tree answers Skipped with one finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "a11y/check.hpp"
#include "a11y/tree_walk.hpp"

namespace vexa::a11y::detail {

// What a structure rule reads: the walk, and the pages whose elements it
// reports (an element without a page is always reported).
struct StructureInput {
  const cos::Document& document;
  const TreeContext& context;
  const StructureWalk& walk;
  const std::set<std::uint64_t>& pages;
};

// alternate_text
RuleResult figures_alt_text(const StructureInput& input);
RuleResult nested_alt_text(const StructureInput& input);
RuleResult alt_text_associated(const StructureInput& input);
RuleResult alt_text_hides_annotation(const StructureInput& input);
RuleResult other_elements_alt_text(const StructureInput& input);
// tables
RuleResult table_rows(const StructureInput& input);
RuleResult table_cells(const StructureInput& input);
RuleResult table_headers(const StructureInput& input);
RuleResult table_regularity(const StructureInput& input);
RuleResult table_summary(const StructureInput& input);
// lists
RuleResult list_items(const StructureInput& input);
RuleResult lbl_lbody(const StructureInput& input);
// headings
RuleResult heading_nesting(const StructureInput& input);

// Shared by the rule files.

// Skipped with the finding "the document is not tagged".
RuleResult untagged_rule_result(Rule rule);
// Passed without findings, else Failed.
RuleResult finished_rule_result(Rule rule, std::vector<Finding> findings);
// The listed kids of every walked element, in document order.
std::vector<std::vector<std::size_t>> element_children(const StructureWalk& walk);
// The element is on a selected page, or on none.
bool element_selected(const StructureInput& input, const WalkedTag& tag);
// A finding naming the element, its object and its page: "the Figure
// element 13 0 on page 1 <what>".
Finding element_finding(const WalkedTag& tag, std::string_view what);
// The entry of the element's attributes, references followed: its own
// (/A: one dictionary or an array of dictionaries and revision numbers)
// first, then those of its classes (/C, through the root's /ClassMap).
std::optional<cos::Object> element_attribute(const StructureInput& input, const cos::Dictionary& element,
                                             std::string_view key);
// The text string under the key is present and not only white space.
bool has_text_entry(const cos::Document& document, const cos::Dictionary& dict, std::string_view key);

}  // namespace vexa::a11y::detail
