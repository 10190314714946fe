// The accessibility checker: the table of its rules, the rules that find
// page content outside tagged or artifact marked content and annotations
// and form widgets the structure tree does not reach, and the dispatch to
// the rules of the other files. A rule not dispatched answers Skipped.
#include "a11y/check.hpp"

#include <fmt/format.h>

#include <array>

#include "a11y/rules_a.hpp"
#include "a11y/rules_b.hpp"
#include "a11y/structure.hpp"
#include "a11y/tree_walk.hpp"

namespace vexa::a11y {

namespace {

// Turns a document and a choice of rules into one result per rule. check_document builds a
// Checker, whose constructor gathers the pages, walks the structure tree and reads the parent tree
// once, so that the rules share this work. Its run method then hands each rule either to a
// function declared elsewhere, together with the shared state, or through finished to a member
// that only appends findings; there the outcome follows from whether any were added. The rule
// table stands apart: it gives a Rule its words and turns an id back into a Rule, with the enum
// value as the row number.
struct RuleEntry {
  std::string_view id;
  std::string_view name;
  std::string_view category;
};

// The rows must stand in the order of Rule::Value, because the accessors use the enum value as the
// row number: TabOrder is 10, so row 10 must be "tab-order". The compiler does not check this. A
// row too few would still build and leave the last entry with empty strings.
constexpr std::array<RuleEntry, Rule::kCount> kRules = {{
    {"permission-flag", "Accessibility permission flag", "document"},
    {"image-only", "Image-only PDF", "document"},
    {"tagged-pdf", "Tagged PDF", "document"},
    {"logical-reading-order", "Logical Reading Order", "document"},
    {"primary-language", "Primary language", "document"},
    {"title", "Title", "document"},
    {"bookmarks", "Bookmarks", "document"},
    {"color-contrast", "Color contrast", "document"},
    {"tagged-content", "Tagged content", "page_content"},
    {"tagged-annotations", "Tagged annotations", "page_content"},
    {"tab-order", "Tab order", "page_content"},
    {"character-encoding", "Character encoding", "page_content"},
    {"tagged-multimedia", "Tagged multimedia", "page_content"},
    {"screen-flicker", "Screen flicker", "page_content"},
    {"scripts", "Scripts", "page_content"},
    {"timed-responses", "Timed responses", "page_content"},
    {"navigation-links", "Navigation links", "page_content"},
    {"tagged-form-fields", "Tagged form fields", "forms"},
    {"field-descriptions", "Field descriptions", "forms"},
    {"figures-alt-text", "Figures alternate text", "alternate_text"},
    {"nested-alt-text", "Nested alternate text", "alternate_text"},
    {"alt-text-associated", "Associated with content", "alternate_text"},
    {"alt-text-hides-annotation", "Hides annotation", "alternate_text"},
    {"other-elements-alt-text", "Other elements alternate text", "alternate_text"},
    {"table-rows", "Rows", "tables"},
    {"table-cells", "TH and TD", "tables"},
    {"table-headers", "Headers", "tables"},
    {"table-regularity", "Regularity", "tables"},
    {"table-summary", "Summary", "tables"},
    {"list-items", "List items", "lists"},
    {"lbl-lbody", "Lbl and LBody", "lists"},
    {"heading-nesting", "Appropriate nesting", "headings"},
}};

// Keeps a reference to the document, which must therefore outlive the checker. The page set, the
// reached content and the parent tree are filled in the constructor, and the members of this class
// only read them afterwards, so the rules can run in any order.
class Checker {
 public:
  Checker(const cos::Document& document, const CheckOptions& options)
      : document_(document),
        context_(document),
        walk_(context_),
        input_{document_, context_, walk_, parent_tree_, pages_} {
    // A page number past the end is dropped without an error, and a duplicate collapses in the
    // set. A list that is present but empty selects no page, unlike an absent list, which selects
    // every page.
    if (options.pages) {
      for (std::uint64_t page : *options.pages) {
        if (page < context_.pages.size()) pages_.insert(page);
      }
    } else {
      for (std::uint64_t page = 0; page < context_.pages.size(); ++page) pages_.insert(page);
    }
    // Collects the page and mcid pairs the structure tree reaches. Content inside a form XObject
    // is left out because its mcids count within that form's own stream, so mcid 0 there could be
    // mistaken for mcid 0 of the page.
    for (const detail::WalkedContent& item : walk_.content) {
      if (item.page && !item.in_xobject) tagged_content_.emplace(*item.page, item.mcid);
    }
    // Without a structure tree root the parent tree stays empty, and reached_element then finds no
    // element for any key.
    if (context_.root) parent_tree_ = detail::read_parent_tree(document, *context_.root);
  }

  // Must be asked before run: without a catalog there is nothing the rules could judge, and
  // check_document answers none.
  bool readable() const { return context_.catalog.has_value(); }

  RuleResult run(Rule rule) {
    using namespace detail;
    switch (rule.value()) {
      case Rule::PermissionFlag: return permission_flag(input_);
      case Rule::ImageOnly: return image_only(input_);
      case Rule::TaggedPdf: return tagged_pdf(input_);
      case Rule::LogicalReadingOrder: return logical_reading_order(input_);
      case Rule::PrimaryLanguage: return primary_language(input_);
      case Rule::Title: return title(input_);
      case Rule::Bookmarks: return bookmarks(input_);
      case Rule::ColorContrast: return color_contrast(input_);
      case Rule::TaggedContent: return finished(rule, &Checker::tagged_content);
      case Rule::TaggedAnnotations: return finished(rule, &Checker::tagged_annotations);
      case Rule::TabOrder: return tab_order(input_);
      case Rule::CharacterEncoding: return character_encoding(input_);
      case Rule::TaggedMultimedia: return tagged_multimedia(input_);
      case Rule::ScreenFlicker: return screen_flicker(input_);
      case Rule::Scripts: return scripts(input_);
      case Rule::TimedResponses: return timed_responses(input_);
      case Rule::NavigationLinks: return navigation_links(input_);
      case Rule::TaggedFormFields: return finished(rule, &Checker::tagged_form_fields);
      case Rule::FieldDescriptions: return field_descriptions(input_);
      case Rule::FiguresAltText: return detail::figures_alt_text(structure_input());
      case Rule::NestedAltText: return detail::nested_alt_text(structure_input());
      case Rule::AltTextAssociated: return detail::alt_text_associated(structure_input());
      case Rule::AltTextHidesAnnotation: return detail::alt_text_hides_annotation(structure_input());
      case Rule::OtherElementsAltText: return detail::other_elements_alt_text(structure_input());
      case Rule::TableRows: return detail::table_rows(structure_input());
      case Rule::TableCells: return detail::table_cells(structure_input());
      case Rule::TableHeaders: return detail::table_headers(structure_input());
      case Rule::TableRegularity: return detail::table_regularity(structure_input());
      case Rule::TableSummary: return detail::table_summary(structure_input());
      case Rule::ListItems: return detail::list_items(structure_input());
      case Rule::LblLbody: return detail::lbl_lbody(structure_input());
      case Rule::HeadingNesting: return detail::heading_nesting(structure_input());
      default: break;
    }
    // Every enumerator has a case above, so this point is reached only by a Rule made from a
    // number outside the enum.
    RuleResult result;
    result.rule = rule;
    result.outcome = Outcome::Skipped;
    return result;
  }

 private:
  detail::StructureInput structure_input() const { return {document_, context_, walk_, pages_}; }

  // Runs one of this file's rules: Passed without findings, else Failed.
  RuleResult finished(Rule rule, void (Checker::*check)(RuleResult&)) {
    RuleResult result;
    result.rule = rule;
    (this->*check)(result);
    result.outcome = result.findings.empty() ? Outcome::Passed : Outcome::Failed;
    return result;
  }
  // Both rules share one loop. A widget is looked at by both: here only for whether the tree
  // reaches it, and under tagged_form_fields also for the type of its element.
  void tagged_annotations(RuleResult& result) { annotations(result, false); }
  void tagged_form_fields(RuleResult& result) { annotations(result, true); }

  // This finding names no page, object or box, since it concerns the whole document. It alone is
  // enough to make the rule fail, even when no page adds a finding.
  void untagged_document(RuleResult& result) {
    result.findings.push_back({std::nullopt, std::nullopt, std::nullopt, "the document is not tagged"});
  }

  // Adds at most one finding per page, holding the number of stray drawings and the box around
  // them. The page scan also runs when the document has no structure tree, so the page findings
  // come in addition to the document one.
  void tagged_content(RuleResult& result) {
    if (!walk_.has_tree) untagged_document(result);
    // One budget serves the whole loop, so the limit applies to the selected pages together and
    // not to each page anew.
    cos::StreamBudget budget(kMaxContentBytes);
    for (std::uint64_t page : pages_) {
      std::optional<UserBox> box;
      std::size_t drawings = 0;
      detail::scan_page_drawing(document_, context_.pages[page].dictionary, budget,
                                [&](const UserBox& drawn, std::span<const detail::OpenMark> marks) {
                                  for (const detail::OpenMark& mark : marks) {
                                    // One covering mark at any depth is enough. With a Span
                                    // without mcid open inside an Artifact, the Span does not
                                    // match but the Artifact does, and the drawing is not counted.
                                    if (mark.tag == "Artifact") return;
                                    // An mcid alone does not count as tagged: the pair of page and
                                    // mcid must have been reached by the walk of the structure
                                    // tree.
                                    if (mark.mcid && tagged_content_.contains({page, *mark.mcid})) return;
                                  }
                                  ++drawings;
                                  // The first stray drawing sets the box and later ones widen it.
                                  // Starting from an empty optional keeps the page origin from
                                  // being pulled into the union.
                                  box = box ? detail::union_box(*box, drawn) : drawn;
                                });
      if (drawings == 0) continue;
      // Pages are 0-based in the finding's field but 1-based in its message, so page 0 reads as
      // "page 1".
      result.findings.push_back(
          {page, std::nullopt, box,
           fmt::format("page {} draws {} item{} outside tagged or artifact content", page + 1, drawings,
                       drawings == 1 ? "" : "s")});
    }
  }

  // The element the parent tree gives for a /StructParent key, when the
  // structure tree reaches it.
  std::optional<std::size_t> reached_element(std::int64_t key) const {
    auto found = parent_tree_.values.find(key);
    if (found == parent_tree_.values.end()) return std::nullopt;
    // A parent tree value can also be an array, which serves the marked content of a page. An
    // annotation's key must lead to a single element, so only a reference is accepted.
    auto ref = found->second.as_reference();
    if (!ref) return std::nullopt;
    return walk_.find(*ref);
  }

  // Judges each annotation of the selected pages by following its /StructParent key through the
  // parent tree to an element the walk reached. With widgets_only set only widgets are judged, and
  // their element must be a Form; otherwise a Link annotation has a type rule of its own.
  void annotations(RuleResult& result, bool widgets_only) {
    if (!walk_.has_tree) untagged_document(result);
    for (std::uint64_t page : pages_) {
      const cos::Object* annots_value = context_.pages[page].dictionary.get("Annots");
      if (!annots_value) continue;
      const cos::ObjectPtr annots = document_.resolve(*annots_value);
      const cos::Array* list = annots->as_array();
      if (!list) continue;
      for (const cos::Object& entry : *list) {
        // An entry that does not resolve to a dictionary is passed over without a finding.
        const auto dict = document_.resolve_dictionary(entry);
        if (!dict) continue;
        const std::string subtype(dict->get_name("Subtype").value_or(""));
        const bool widget = subtype == "Widget";
        if (widgets_only && !widget) continue;
        if (!widgets_only) {
          if (subtype == "Popup") continue;
          // Popups and annotations with the hidden flag are exempt only in this mode. A hidden
          // widget is still judged when widgets_only is set.
          if (dict->get_integer("F").value_or(0) & detail::kHiddenAnnotationFlag) continue;
        }
        // An annotation written directly in the array has no object id, so its finding carries the
        // page and box but no object.
        const std::optional<cos::ObjectId> object = entry.as_reference();
        const auto key = dict->get_integer("StructParent");
        const auto element = key ? reached_element(*key) : std::nullopt;
        std::string problem;
        // A missing key, a key absent from the parent tree and an element the walk did not reach
        // all end in this same message. The type tests below rely on the element being present.
        if (!element) {
          problem = "is not tagged";
        } else if (widgets_only && walk_.tags[*element].type != "Form") {
          problem = fmt::format("is tagged {} rather than Form", walk_.tags[*element].type);
        } else if (!widgets_only && subtype == "Link" && walk_.tags[*element].type != "Link" &&
                   walk_.tags[*element].type != "Annot") {
          problem = fmt::format("is tagged {} rather than Link", walk_.tags[*element].type);
        }
        if (problem.empty()) continue;
        // An annotation without a /Subtype is named plainly, which avoids a message with a blank
        // where the type would stand.
        const std::string what = widgets_only ? std::string("form field widget")
                                              : subtype.empty() ? std::string("annotation")
                                                                : fmt::format("{} annotation", subtype);
        result.findings.push_back(
            {page, object, detail::annotation_rect(document_, *dict), fmt::format("the {} on page {} {}", what, page + 1, problem)});
      }
    }
  }

  const cos::Document& document_;
  // Members are initialised in the order they are declared, whatever the initialiser list says.
  // The walk is built from the context and input_ from both, so context_, walk_ and input_ must
  // keep this order.
  detail::TreeContext context_;
  detail::StructureWalk walk_;
  std::set<std::uint64_t> pages_;
  std::set<std::pair<std::uint64_t, std::int64_t>> tagged_content_;
  detail::ParentTreeEntries parent_tree_;
  detail::DocumentRuleInput input_;
};

}  // namespace

// The three accessors index the table without a bounds test, so the rule's value must be below
// kCount.
std::string_view Rule::id() const { return kRules[index()].id; }
std::string_view Rule::name() const { return kRules[index()].name; }
std::string_view Rule::category() const { return kRules[index()].category; }

// The match is exact, including case: "Title" finds nothing, while "title" gives the rule at row
// 5.
std::optional<Rule> Rule::from_id(std::string_view text) {
  for (std::size_t i = 0; i < kRules.size(); ++i) {
    if (kRules[i].id == text) return Rule::at(i);
  }
  return std::nullopt;
}

std::string_view outcome_word(Outcome outcome) {
  switch (outcome) {
    case Outcome::Passed:
      return "passed";
    case Outcome::Failed:
      return "failed";
    case Outcome::Manual:
      return "manual";
    case Outcome::Skipped:
      return "skipped";
  }
  // Reached only when the value is not one of the enumerators, which a cast from a number can
  // produce.
  return "skipped";
}

CheckOptions default_check_options() {
  // The page list stays unset, which means every page.
  CheckOptions options;
  for (std::size_t i = 0; i < Rule::kCount; ++i) {
    if (Rule::at(i) != Rule::ColorContrast) options.rules.insert(i);
  }
  return options;
}

std::optional<std::vector<RuleResult>> check_document(const cos::Document& document, const CheckOptions& options) {
  Checker checker(document, options);
  // None means the document could not be checked. An empty selection of rules gives an empty
  // vector instead, so callers can tell the two apart.
  if (!checker.readable()) return std::nullopt;
  std::vector<RuleResult> results;
  for (std::size_t index : options.rules) {
    // Rule::at casts to a one-byte enum without a test, so index 256 would silently become rule 0.
    // Numbers that name no rule are dropped here and get no result.
    if (index >= Rule::kCount) continue;
    results.push_back(checker.run(Rule::at(index)));
  }
  return results;
}

}  // namespace vexa::a11y
