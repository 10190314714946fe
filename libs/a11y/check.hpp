// The accessibility checker: rules, their outcomes and findings.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "a11y/tags.hpp"
#include "cos/document.hpp"

namespace vexa::a11y {

// The checker's rules in their fixed order; the value is the rule index.
class Rule {
 public:
  enum Value : std::uint8_t {
    PermissionFlag = 0,
    ImageOnly,
    TaggedPdf,
    LogicalReadingOrder,
    PrimaryLanguage,
    Title,
    Bookmarks,
    ColorContrast,
    TaggedContent,
    TaggedAnnotations,
    TabOrder,
    CharacterEncoding,
    TaggedMultimedia,
    ScreenFlicker,
    Scripts,
    TimedResponses,
    NavigationLinks,
    TaggedFormFields,
    FieldDescriptions,
    FiguresAltText,
    NestedAltText,
    AltTextAssociated,
    AltTextHidesAnnotation,
    OtherElementsAltText,
    TableRows,
    TableCells,
    TableHeaders,
    TableRegularity,
    TableSummary,
    ListItems,
    LblLbody,
    HeadingNesting,
  };
  static constexpr std::size_t kCount = 32;

  constexpr Rule(Value value) : value_(value) {}
  constexpr Value value() const { return value_; }
  constexpr std::size_t index() const { return value_; }

  // The JSON `rule` value, such as "tagged-pdf".
  std::string_view id() const;
  // The display name, such as "Tagged PDF".
  std::string_view name() const;
  // The category word: document, page_content, forms, alternate_text,
  // tables, lists or headings.
  std::string_view category() const;
  // The rule whose id equals the text exactly.
  static std::optional<Rule> from_id(std::string_view text);
  static Rule at(std::size_t index) { return Rule(static_cast<Value>(index)); }

  friend constexpr bool operator==(Rule, Rule) = default;
  friend constexpr auto operator<=>(Rule a, Rule b) { return a.value_ <=> b.value_; }

 private:
  Value value_;
};

enum class Outcome : std::uint8_t { Passed = 0, Failed = 1, Manual = 2, Skipped = 3 };
// "passed", "failed", "manual", "skipped".
std::string_view outcome_word(Outcome outcome);

struct Finding {
  std::optional<std::uint64_t> page;  // 0-based
  std::optional<cos::ObjectId> object;
  std::optional<UserBox> box;
  std::string message;
  friend bool operator==(const Finding&, const Finding&) = default;
};

struct RuleResult {
  Rule rule = Rule::PermissionFlag;
  Outcome outcome = Outcome::Passed;
  std::vector<Finding> findings;
};

struct CheckOptions {
  // 0-based pages the page rules look at; none means every page.
  std::optional<std::vector<std::uint64_t>> pages;
  // Rule indexes.
  std::set<std::size_t> rules;
};

// Every rule but `color-contrast`, every page.
CheckOptions default_check_options();

// One result per selected rule in ascending rule order, or none when the
// document cannot be read for checking.
std::optional<std::vector<RuleResult>> check_document(const cos::Document& document, const CheckOptions& options);

}  // namespace vexa::a11y
