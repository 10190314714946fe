// The checker's document, page-content and form rules (internal to the
// module). Each takes what the checker read once (the tree walk, the
// parent tree, the selected pages) and answers one rule's result: Failed
// when a finding shows a fault, Skipped (with a finding saying why) when
// something the rule needs cannot be read, else Passed or Manual.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "a11y/check.hpp"
#include "a11y/tree_walk.hpp"

namespace vexa::a11y::detail {

// What the rules of this family read.
struct DocumentRuleInput {
  const cos::Document& document;
  const TreeContext& context;
  const StructureWalk& walk;
  const ParentTreeEntries& parent_tree;
  // The 0-based pages the page rules look at.
  const std::set<std::uint64_t>& pages;
};

// Documents longer than this many pages need bookmarks.
inline constexpr std::uint64_t kBookmarkPageThreshold = 20;
// The deepest chain of form XObjects a page scan follows.
inline constexpr int kMaxFormNesting = 12;
// The most actions followed along one /Next chain.
inline constexpr std::size_t kMaxActionChain = 64;
// The most parents followed up a form field's /Parent chain.
inline constexpr std::size_t kMaxFieldDepth = 64;

// The findings of one rule, sorted by what they say: a fault, something a
// person must review, or something that could not be read.
struct RuleFindings {
  std::vector<Finding> failed;
  std::vector<Finding> manual;
  std::vector<Finding> unread;
};
// Failed when a fault was found, else Manual when something needs review,
// else Skipped when something could not be read, else Passed; the findings
// in that order.
RuleResult rule_result_of(Rule rule, RuleFindings findings);
// A finding of the whole document.
Finding document_finding(std::string message);

// document (rules_document.cpp)
RuleResult permission_flag(const DocumentRuleInput& input);
RuleResult image_only(const DocumentRuleInput& input);
RuleResult tagged_pdf(const DocumentRuleInput& input);
RuleResult logical_reading_order(const DocumentRuleInput& input);
RuleResult primary_language(const DocumentRuleInput& input);
RuleResult title(const DocumentRuleInput& input);
RuleResult bookmarks(const DocumentRuleInput& input);
RuleResult color_contrast(const DocumentRuleInput& input);
// page_content and forms (rules_page.cpp)
RuleResult tab_order(const DocumentRuleInput& input);
RuleResult character_encoding(const DocumentRuleInput& input);
RuleResult tagged_multimedia(const DocumentRuleInput& input);
RuleResult screen_flicker(const DocumentRuleInput& input);
RuleResult scripts(const DocumentRuleInput& input);
RuleResult timed_responses(const DocumentRuleInput& input);
RuleResult navigation_links(const DocumentRuleInput& input);
RuleResult field_descriptions(const DocumentRuleInput& input);

// A language identifier as PDF's /Lang entries write it (RFC 3066): a
// primary subtag of 1-8 letters, then subtags of 1-8 letters or digits,
// joined by hyphens.
bool valid_language_tag(std::string_view tag);

// What a page draws, read through the form XObjects it draws.
struct PageDrawing {
  bool text = false;
  bool images = false;
  // Some content stream or form XObject could not be decoded.
  bool unreadable = false;
};
PageDrawing page_drawing(const cos::Document& document, const cos::Dictionary& page, cos::StreamBudget& budget);

}  // namespace vexa::a11y::detail
