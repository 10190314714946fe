/*
 * Exercises the rule table and the document checker. The first test walks the rules by index and
 * pins their ids, names and categories. The others build small PDFs with the tag fixture, vary
 * them through its options, and run the default rules on them through one local helper. A second
 * helper picks a single rule's result from the returned list, whose outcome and findings are then
 * compared with what the pages draw and the tag tree covers.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "a11y/check.hpp"
#include "tag_fixture.hpp"

namespace vexa::a11y {
namespace {

using namespace testing_tags;

TEST(CheckRules, TableOfRules) {
  std::set<std::string_view> ids;
  for (std::size_t i = 0; i < Rule::kCount; ++i) {
    const Rule rule = Rule::at(i);
    EXPECT_FALSE(rule.id().empty()) << i;
    EXPECT_FALSE(rule.name().empty()) << i;
    // The set drops repeats, so its size equals Rule::kCount after the loop only if no two rules
    // share an id.
    ids.insert(rule.id());
    EXPECT_EQ(Rule::from_id(rule.id()), rule) << i;
  }
  EXPECT_EQ(ids.size(), Rule::kCount);
  struct Case {
    Rule rule;
    std::string_view id, name, category;
  };
  for (const Case& c : std::vector<Case>{
           {Rule::PermissionFlag, "permission-flag", "Accessibility permission flag", "document"},
           {Rule::ColorContrast, "color-contrast", "Color contrast", "document"},
           {Rule::TaggedContent, "tagged-content", "Tagged content", "page_content"},
           {Rule::NavigationLinks, "navigation-links", "Navigation links", "page_content"},
           {Rule::TaggedFormFields, "tagged-form-fields", "Tagged form fields", "forms"},
           {Rule::AltTextAssociated, "alt-text-associated", "Associated with content", "alternate_text"},
           {Rule::TableCells, "table-cells", "TH and TD", "tables"},
           {Rule::LblLbody, "lbl-lbody", "Lbl and LBody", "lists"},
           {Rule::HeadingNesting, "heading-nesting", "Appropriate nesting", "headings"},
       }) {
    EXPECT_EQ(c.rule.id(), c.id);
    EXPECT_EQ(c.rule.name(), c.name);
    EXPECT_EQ(c.rule.category(), c.category);
  }
  EXPECT_EQ(Rule::from_id("Tagged-Content"), std::nullopt);
  EXPECT_EQ(Rule::from_id("tagged-content "), std::nullopt);
  EXPECT_EQ(outcome_word(Outcome::Passed), "passed");
  EXPECT_EQ(outcome_word(Outcome::Failed), "failed");
  EXPECT_EQ(outcome_word(Outcome::Manual), "manual");
  EXPECT_EQ(outcome_word(Outcome::Skipped), "skipped");
  const CheckOptions defaults = default_check_options();
  // One rule is missing from the defaults, and the next line shows that it is color contrast. An
  // unset page list means the whole document.
  EXPECT_EQ(defaults.rules.size(), Rule::kCount - 1);
  EXPECT_FALSE(defaults.rules.contains(Rule(Rule::ColorContrast).index()));
  EXPECT_FALSE(defaults.pages);
}

// Returns a reference into the list it is given, so a temporary list may be used only within the
// same statement, as the page-limit checks do. A missing rule is recorded as a failure and
// answered with a static empty result, so the caller can go on.
const RuleResult& result_of(const std::vector<RuleResult>& results, Rule rule) {
  for (const RuleResult& result : results) {
    if (result.rule == rule) return result;
  }
  static const RuleResult none;
  ADD_FAILURE() << "no result for " << rule.id();
  return none;
}

// Runs the default rules, on all pages when none are given; page numbers count from zero. If the
// check itself fails, the expectation reports it and an empty list is returned.
std::vector<RuleResult> check(const cos::Document& doc, std::optional<std::vector<std::uint64_t>> pages = {}) {
  CheckOptions options = default_check_options();
  options.pages = std::move(pages);
  auto results = check_document(doc, options);
  EXPECT_TRUE(results);
  return results ? *results : std::vector<RuleResult>{};
}

TEST(CheckDocument, ResultsInRuleOrderOtherRulesSkipped) {
  const auto results = check(tagged_document());
  ASSERT_EQ(results.size(), Rule::kCount - 1);
  for (std::size_t i = 1; i < results.size(); ++i) EXPECT_LT(results[i - 1].rule, results[i].rule);
  for (const RuleResult& result : results) {
    if (result.rule == Rule::FiguresAltText) {
      // Figure 16 has no alternate text (the structure rules' own tests).
      EXPECT_EQ(result.outcome, Outcome::Failed);
      EXPECT_EQ(result.findings.size(), 1u);
      continue;
    }
    // The fixture has no annotations, form fields, tables, lists or headings, so the rules about
    // them pass for lack of anything to object to. TaggedContent passes because the tree or an
    // artifact covers all that is drawn.
    if (result.rule == Rule::TaggedContent || result.rule == Rule::TaggedAnnotations ||
        result.rule == Rule::TaggedFormFields || result.rule >= Rule::FiguresAltText) {
      EXPECT_EQ(result.outcome, Outcome::Passed) << result.rule.id();
      EXPECT_TRUE(result.findings.empty()) << result.rule.id();
    } else if (result.rule > Rule::FieldDescriptions) {
      EXPECT_EQ(result.outcome, Outcome::Skipped) << result.rule.id();
    }
  }
  // A document that cannot be read for checking gives none.
  const cos::Document unreadable = fx::document({{1, "<< /Type /Catalog >>"}}, "<< >>");
  EXPECT_FALSE(check_document(unreadable, default_check_options()));
}

TEST(CheckDocument, TaggedContent) {
  // Page 2 draws a rectangle outside any marked content, and text in a
  // sequence whose MCID the tree does not reach.
  FixtureOptions o;
  // The addition follows the normal page text, so MCIDs 0 and 1 stay tagged. The parent tree's
  // array for page 2 has entries for just those two.
  o.page2 = kPage2 + " 10 20 30 40 re f /P <</MCID 5>> BDC 500 500 m 510 520 l S EMC";
  const auto results = check(tagged_document(o));
  const RuleResult& content = result_of(results, Rule::TaggedContent);
  EXPECT_EQ(content.outcome, Outcome::Failed);
  ASSERT_EQ(content.findings.size(), 1u);
  EXPECT_EQ(content.findings[0].page, 1u);
  EXPECT_EQ(content.findings[0].box, (UserBox{10, 20, 510, 520}));
  // The page limit leaves page 2 out.
  EXPECT_EQ(result_of(check(tagged_document(o), std::vector<std::uint64_t>{0}), Rule::TaggedContent).outcome,
            Outcome::Passed);

  FixtureOptions untagged;
  untagged.tagged = false;
  const auto plain = check(tagged_document(untagged));
  for (Rule rule : {Rule::TaggedContent, Rule::TaggedAnnotations, Rule::TaggedFormFields}) {
    EXPECT_EQ(result_of(plain, rule).outcome, Outcome::Failed) << rule.id();
    EXPECT_FALSE(result_of(plain, rule).findings.empty()) << rule.id();
  }
  // Both pages draw content that nothing tags.
  EXPECT_EQ(result_of(plain, Rule::TaggedContent).findings.size(), 3u);
}

TEST(CheckDocument, AnnotationsAndFormFields) {
  FixtureOptions o;
  o.page1_entries = "/Annots [40 0 R 41 0 R 42 0 R 43 0 R 44 0 R 45 0 R]";
  o.page2_entries = "/Annots [46 0 R 47 0 R]";
  o.extra_kids = "50 0 R 51 0 R 52 0 R 53 0 R";
  o.parent_tree_nums = "2 50 0 R 3 51 0 R 4 52 0 R 5 53 0 R 6 12 0 R";
  // Each /StructParent is a key in the parent tree entries above: 2 leads to the Link 50, 3 to the
  // Form 51, 4 to the P 52, and 6 to the fixture's own paragraph 12.
  o.extra_objects = {
      {40, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /StructParent 2 >>"},     // in a Link tag
      {41, "<< /Type /Annot /Subtype /Text /Rect [20 20 30 30] >>"},                   // untagged
      {42, "<< /Type /Annot /Subtype /Popup /Rect [0 0 1 1] >>"},                      // popups pass
      {43, "<< /Type /Annot /Subtype /Square /F 2 /Rect [0 0 1 1] >>"},                // hidden
      {44, "<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [50 50 60 60] /StructParent 3 >>"},
      {45, "<< /Type /Annot /Subtype /Link /Rect [70 70 80 80] /StructParent 6 >>"},   // in a P tag
      {46, "<< /Type /Annot /Subtype /Widget /FT /Btn /Rect [1 2 3 4] >>"},            // untagged widget
      {47, "<< /Type /Annot /Subtype /Widget /FT /Btn /Rect [5 6 7 8] /StructParent 4 >>"},  // in a P tag
      {50, "<< /S /Link /P 11 0 R /K << /Type /OBJR /Obj 40 0 R >> >>"},
      {51, "<< /S /Form /P 11 0 R /K << /Type /OBJR /Obj 44 0 R >> >>"},
      {52, "<< /S /P /P 11 0 R /K << /Type /OBJR /Obj 47 0 R >> >>"},
      {53, "<< /S /Annot /P 11 0 R >>"},
  };
  const cos::Document doc = tagged_document(o);
  const auto results = check(doc);
  const RuleResult& annotations = result_of(results, Rule::TaggedAnnotations);
  EXPECT_EQ(annotations.outcome, Outcome::Failed);
  std::vector<std::uint32_t> objects;
  for (const Finding& finding : annotations.findings) objects.push_back(finding.object ? finding.object->number : 0);
  // A widget satisfies this rule with a tag of another type, so 47 inside a P is not listed, but a
  // link needs a Link tag, so 45 is. Neither the popup 42 nor the hidden 43 is reported.
  EXPECT_EQ(objects, (std::vector<std::uint32_t>{41, 45, 46}));
  ASSERT_FALSE(annotations.findings.empty());
  EXPECT_EQ(annotations.findings[0].box, (UserBox{20, 20, 30, 30}));
  EXPECT_EQ(annotations.findings[0].page, 0u);

  const RuleResult& fields = result_of(results, Rule::TaggedFormFields);
  EXPECT_EQ(fields.outcome, Outcome::Failed);
  objects.clear();
  for (const Finding& finding : fields.findings) objects.push_back(finding.object ? finding.object->number : 0);
  // This rule is stricter with widgets: 47 has a tag but not a Form tag, so it joins the untagged
  // 46, and 44 passes.
  EXPECT_EQ(objects, (std::vector<std::uint32_t>{46, 47}));
  EXPECT_EQ(result_of(check(doc, std::vector<std::uint64_t>{0}), Rule::TaggedFormFields).outcome, Outcome::Passed);
}

}  // namespace
}  // namespace vexa::a11y
