// The alternate-text and heading rules, and what every structure rule
// shares: the untagged answer, element findings, kid lists, attributes.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "a11y/rules_b.hpp"

namespace vexa::a11y::detail {

namespace {

// The types whose alternate text stands for content a reader would not
// otherwise understand: a formula, and elements made of an annotation.
bool alt_rules_needs_description(std::string_view type) {
  return type == "Formula" || type == "Form" || type == "Link" || type == "Annot";
}

// The types whose own kids may be annotations: an /Alt on them describes
// the annotation rather than hiding it.
bool alt_rules_annotation_element(std::string_view type) {
  return type == "Link" || type == "Annot" || type == "Form";
}

bool alt_rules_has_alt(const StructureInput& input, const WalkedTag& tag) {
  return has_text_entry(input.document, *tag.dict, "Alt");
}

// Alternate text that says something, or replacement text, which may be
// empty on purpose (content that reads as nothing).
bool alt_rules_described(const StructureInput& input, const WalkedTag& tag) {
  // An /ActualText entry counts by being present: an empty string passes here, while an /Alt must
  // hold text after normalising.
  return alt_rules_has_alt(input, tag) || text_string_entry(input.document, *tag.dict, "ActualText");
}

// The annotations the element's own /K names by object reference.
std::vector<std::pair<cos::ObjectId, cos::Dictionary>> alt_rules_annotation_kids(const cos::Document& document,
                                                                                  const cos::Dictionary& element) {
  std::vector<std::pair<cos::ObjectId, cos::Dictionary>> found;
  const cos::Object* kids = element.get("K");
  if (!kids) return found;
  // The resolved pointer is held in a local because the array and kids read from it below must
  // outlive the loop.
  const cos::ObjectPtr resolved = document.resolve(*kids);
  auto take = [&](const cos::Object& kid) {
    const auto objr = document.resolve_dictionary(kid);
    // A kid with /S is a child structure element, met on its own in the walk. An integer content
    // id does not resolve to a dictionary and drops out here too.
    if (!objr || objr->contains("S")) return;
    const cos::Object* target = objr->get("Obj");
    if (!target) return;
    const auto id = target->as_reference();
    const auto annotation = document.resolve_dictionary(*target);
    // The annotation must be an indirect object, since findings name it by object number; a direct
    // dictionary under /Obj is passed over.
    if (!id || !annotation) return;
    // An object reference may also point at something else, such as an XObject. /Type is optional
    // on annotations, so a /Rect is taken as proof enough.
    if (annotation->get_name("Type") == std::optional<std::string_view>("Annot") || annotation->contains("Rect")) {
      found.emplace_back(*id, *annotation);
    }
  };
  // /K may be a single kid or an array of them; both go through the same test.
  if (const cos::Array* items = resolved->as_array()) {
    for (const cos::Object& kid : *items) take(kid);
  } else {
    take(*resolved);
  }
  return found;
}

// The field name for people (/TU) of a widget's field: the widget itself
// when it is a field of its own, else the field above it (a widget's own
// /TU there names nothing).
bool alt_rules_field_name(const cos::Document& document, const cos::Dictionary& widget) {
  if (widget.get_name("Subtype") != std::optional<std::string_view>("Widget")) return false;
  const cos::Object* parent = widget.get("Parent");
  // A widget with /T, or with no parent, is its own field and is asked directly. Otherwise it is
  // one of perhaps several widgets of the parent field, and just that parent is asked, not fields
  // further up.
  if (!parent || widget.contains("T")) return has_text_entry(document, widget, "TU");
  const auto field = document.resolve_dictionary(*parent);
  return field && has_text_entry(document, *field, "TU");
}

// The four numbers of a rectangle entry, ordered.
std::optional<UserBox> alt_rules_rectangle(const cos::Document& document, const cos::Dictionary& dict,
                                           std::string_view key) {
  const cos::Object* value = dict.get(key);
  if (!value) return std::nullopt;
  const cos::ObjectPtr items = document.resolve(*value);
  const cos::Array* n = items->as_array();
  // Anything but exactly four numbers gives no box at all, so callers never see a partly filled
  // one.
  if (!n || n->size() != 4) return std::nullopt;
  std::array<double, 4> v{};
  for (std::size_t k = 0; k < 4; ++k) {
    const cos::ObjectPtr item = document.resolve((*n)[k]);
    const auto number = item->as_number();
    if (!number) return std::nullopt;
    v[k] = *number;
  }
  // A rectangle may name any two opposite corners: [200 700 100 650] becomes x 100 to 200 and y
  // 650 to 700. The comparisons in alt_rules_off_page rely on x0 <= x1 and y0 <= y1.
  return UserBox{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
}

// The annotation lies wholly outside its page's visible box (crop box,
// else media box), so no one meets it and it needs no description.
bool alt_rules_off_page(const StructureInput& input, const WalkedTag& tag, const cos::Dictionary& annotation) {
  // The element's page is the starting guess; the annotation's own /P wins when it names a page of
  // this document.
  std::optional<std::uint64_t> page = tag.page;
  if (const cos::Object* owner = annotation.get("P")) {
    if (auto ref = owner->as_reference()) {
      if (auto found = input.context.page_index.find(*ref); found != input.context.page_index.end()) {
        page = found->second;
      }
    }
  }
  // Whatever cannot be decided (no page, no visible box, no /Rect) answers false, so the
  // annotation still needs its description.
  if (!page || *page >= input.context.pages.size()) return false;
  const cos::Dictionary& page_dict = input.context.pages[*page].dictionary;
  auto visible = alt_rules_rectangle(input.document, page_dict, "CropBox");
  if (!visible) visible = alt_rules_rectangle(input.document, page_dict, "MediaBox");
  const auto rect = alt_rules_rectangle(input.document, annotation, "Rect");
  if (!visible || !rect) return false;
  // Touching edges count as outside: with a visible box of x 0 to 612, an annotation starting at x
  // 612 is off the page, one starting at 611 is not.
  return rect->x0 >= visible->x1 || rect->x1 <= visible->x0 || rect->y0 >= visible->y1 || rect->y1 <= visible->y0;
}

// How much content (marked-content references and object references) each
// element's subtree owns.
std::vector<std::size_t> alt_rules_subtree_content(const StructureWalk& walk) {
  // First each element gets what it owns directly, then the totals are carried upwards. The result
  // is indexed like walk.tags.
  std::vector<std::size_t> owned(walk.tags.size(), 0);
  for (const WalkedContent& item : walk.content) {
    // Content outside the structure tree has no owner and counts for no element.
    if (item.owner) ++owned[*item.owner];
  }
  for (std::size_t i = 0; i < walk.tags.size(); ++i) owned[i] += walk.tags[i].object_kids;
  // Kids come after their parent in the walk's order.
  for (std::size_t i = walk.tags.size(); i-- > 0;) {
    // Going backwards, an element's total is complete before it is added to its parent. If element
    // 2 owns three items, its parent 1 and grandparent 0 have none of their own, the totals become
    // 3, 3 and 3; a forward pass would leave element 0 at 0.
    if (walk.tags[i].parent) owned[*walk.tags[i].parent] += owned[i];
  }
  return owned;
}

// The level of H1..H6; 0 for H; none for other types.
std::optional<int> heading_rules_level(std::string_view type) {
  if (type == "H") return 0;
  // "H3" gives 3; "H7" and "H10" are no headings here, the first by its digit and the second by
  // its length.
  if (type.size() == 2 && type[0] == 'H' && type[1] >= '1' && type[1] <= '6') return type[1] - '0';
  return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared

RuleResult untagged_rule_result(Rule rule) {
  RuleResult result;
  result.rule = rule;
  // An untagged document is neither passed nor failed. The single finding carries the reason and
  // has no page, element or box, as it concerns the whole document.
  result.outcome = Outcome::Skipped;
  result.findings.push_back({std::nullopt, std::nullopt, std::nullopt, "the document is not tagged"});
  return result;
}

// Turns a rule's findings into its result: one finding is enough to fail. The outcome has to be
// read before the vector is moved out.
RuleResult finished_rule_result(Rule rule, std::vector<Finding> findings) {
  RuleResult result;
  result.rule = rule;
  result.outcome = findings.empty() ? Outcome::Passed : Outcome::Failed;
  result.findings = std::move(findings);
  return result;
}

// Inverts the parent links into kid lists, indexed like walk.tags. Kids are added in ascending
// index, so each list keeps the walk's order; the table and list rules depend on that when they
// ask for a first or last kid. Elements without a parent appear in no list.
std::vector<std::vector<std::size_t>> element_children(const StructureWalk& walk) {
  std::vector<std::vector<std::size_t>> children(walk.tags.size());
  for (std::size_t i = 0; i < walk.tags.size(); ++i) {
    if (walk.tags[i].parent) children[*walk.tags[i].parent].push_back(i);
  }
  return children;
}

// An element with no known page counts as selected, so narrowing the page range never drops it
// silently.
bool element_selected(const StructureInput& input, const WalkedTag& tag) {
  return !tag.page || input.pages.contains(*tag.page);
}

// Builds the sentence shared by all element findings; `what` continues it and so starts with a
// verb. Pages are stored from 0 and printed from 1: a Figure with object number 12 and page 2
// reads "the Figure element 12 0 on page 3 has no alternate text". Without a page that part is
// left out.
Finding element_finding(const WalkedTag& tag, std::string_view what) {
  std::string where = tag.page ? fmt::format(" on page {}", *tag.page + 1) : std::string();
  return {tag.page, tag.id, std::nullopt,
          fmt::format("the {} element {} {}{} {}", tag.type, tag.id.number, tag.id.generation, where, what)};
}

// Looks an attribute up in the element's own /A first, then in the classes its /C names through
// the root's /ClassMap. The first hit wins, so an element's own attribute overrides one from a
// class, and earlier list entries override later ones.
std::optional<cos::Object> element_attribute(const StructureInput& input, const cos::Dictionary& element,
                                             std::string_view key) {
  const cos::Document& document = input.document;
  auto look = [&](const cos::Object& item) -> std::optional<cos::Object> {
    const auto dict = document.resolve_dictionary(item);
    // Revision numbers mixed into the list resolve to no dictionary and are skipped here.
    if (!dict) return std::nullopt;
    const cos::Object* entry = dict->get(key);
    if (!entry) return std::nullopt;
    // The value is returned as a copy, so it stays valid after the resolved dictionary is gone.
    return *document.resolve(*entry);
  };
  // One attribute object or a list of them (and of revision numbers).
  auto look_in = [&](const cos::Object& value) -> std::optional<cos::Object> {
    const cos::ObjectPtr resolved = document.resolve(value);
    if (const cos::Array* items = resolved->as_array()) {
      for (const cos::Object& item : *items) {
        if (auto found = look(item)) return found;
      }
      return std::nullopt;
    }
    return look(*resolved);
  };
  if (const cos::Object* own = element.get("A")) {
    if (auto found = look_in(*own)) return found;
  }
  const cos::Object* classes = element.get("C");
  const cos::Object* map_value = input.context.root ? input.context.root->get("ClassMap") : nullptr;
  // Class names mean nothing without a class map, so either one missing ends the search.
  if (!classes || !map_value) return std::nullopt;
  const auto class_map = document.resolve_dictionary(*map_value);
  if (!class_map) return std::nullopt;
  const cos::ObjectPtr names = document.resolve(*classes);
  auto in_class = [&](const cos::Object& name) -> std::optional<cos::Object> {
    const auto word = name.as_name();
    const cos::Object* entry = word ? class_map->get(*word) : nullptr;
    // A class may itself hold one attribute object or a list, hence the same search as for /A. An
    // unknown class name gives nothing and the next name is tried.
    return entry ? look_in(*entry) : std::nullopt;
  };
  if (const cos::Array* items = names->as_array()) {
    for (const cos::Object& item : *items) {
      if (auto found = in_class(item)) return found;
    }
    return std::nullopt;
  }
  return in_class(*names);
}

// An entry that is present but empty after normalising counts as missing. Callers that accept an
// empty string, as for /ActualText, use text_string_entry directly.
bool has_text_entry(const cos::Document& document, const cos::Dictionary& dict, std::string_view key) {
  const auto text = text_string_entry(document, dict, key);
  return text && !normalised_text(*text).empty();
}

// ---------------------------------------------------------------------------
// Alternate text

RuleResult figures_alt_text(const StructureInput& input) {
  if (!input.walk.has_tree) return untagged_rule_result(Rule::FiguresAltText);
  std::vector<Finding> findings;
  for (const WalkedTag& tag : input.walk.tags) {
    if (tag.type != "Figure" || !element_selected(input, tag)) continue;
    // Just the figure's own entries are read; text on an ancestor or a kid does not help it.
    if (!alt_rules_described(input, tag)) findings.push_back(element_finding(tag, "has no alternate text"));
  }
  return finished_rule_result(Rule::FiguresAltText, std::move(findings));
}

// Walks the elements in order with a stack of those whose /Alt is still in force. subtree_end is
// one past the last descendant: an element at 3 with subtree_end 7 covers 4 to 6 and is popped
// when 7 is reached, before that element is judged.
RuleResult nested_alt_text(const StructureInput& input) {
  if (!input.walk.has_tree) return untagged_rule_result(Rule::NestedAltText);
  const auto& tags = input.walk.tags;
  std::vector<Finding> findings;
  // The nearest ancestor with alternate text closes at its subtree's end.
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    while (!open.empty() && tags[open.back()].subtree_end <= i) open.pop_back();
    if (!alt_rules_has_alt(input, tags[i])) continue;
    // The page selection limits what is reported, not what is pushed, so an outer element on an
    // unselected page still counts.
    if (!open.empty() && element_selected(input, tags[i])) {
      // The stack's top is the nearest enclosing element with /Alt, and that is the one the
      // message names.
      const WalkedTag& outer = tags[open.back()];
      findings.push_back(element_finding(
          tags[i], fmt::format("has alternate text inside element {} {}, which also has some, so it is never read",
                               outer.id.number, outer.id.generation)));
    }
    open.push_back(i);
  }
  return finished_rule_result(Rule::NestedAltText, std::move(findings));
}

RuleResult alt_text_associated(const StructureInput& input) {
  if (!input.walk.has_tree) return untagged_rule_result(Rule::AltTextAssociated);
  // Content counts for the whole subtree, so an element whose content sits only in its kids is not
  // reported.
  const std::vector<std::size_t> owned = alt_rules_subtree_content(input.walk);
  std::vector<Finding> findings;
  for (std::size_t i = 0; i < input.walk.tags.size(); ++i) {
    const WalkedTag& tag = input.walk.tags[i];
    if (owned[i] != 0 || !element_selected(input, tag) || !alt_rules_has_alt(input, tag)) continue;
    findings.push_back(element_finding(tag, "has alternate text but owns no content"));
  }
  return finished_rule_result(Rule::AltTextAssociated, std::move(findings));
}

RuleResult alt_text_hides_annotation(const StructureInput& input) {
  if (!input.walk.has_tree) return untagged_rule_result(Rule::AltTextHidesAnnotation);
  const auto& tags = input.walk.tags;
  std::vector<Finding> findings;
  std::vector<std::size_t> open;  // elements with alternate text around the current one
  for (std::size_t i = 0; i < tags.size(); ++i) {
    while (!open.empty() && tags[open.back()].subtree_end <= i) open.pop_back();
    // Needed twice: to judge this element and, at the end of the loop, to decide whether it covers
    // its descendants.
    const bool own_alt = alt_rules_has_alt(input, tags[i]);
    // An annotation element describes its own annotation; one with
    // alternate text above it is hidden as well.
    const bool hidden_here = !open.empty() || (own_alt && !alt_rules_annotation_element(tags[i].type));
    if (hidden_here && tags[i].object_kids != 0) {
      // An element other than Link, Annot or Form hides its annotations by its own /Alt. In the
      // other case hidden_here can only be true because the stack is not empty, so open.back() is
      // valid.
      const WalkedTag& hider = own_alt && !alt_rules_annotation_element(tags[i].type) ? tags[i] : tags[open.back()];
      for (const auto& [id, annotation] : alt_rules_annotation_kids(input.document, *tags[i].dict)) {
        // The selection follows the element that holds the annotation, while the finding names the
        // hider, which may stand further up and on another page.
        if (!element_selected(input, tags[i])) continue;
        Finding finding = element_finding(
            hider, fmt::format("has alternate text that hides the annotation {} {}", id.number, id.generation));
        // The box is the annotation's rectangle, so the finding points at what is hidden; it stays
        // empty when /Rect is not usable.
        finding.box = alt_rules_rectangle(input.document, annotation, "Rect");
        findings.push_back(std::move(finding));
      }
    }
    // Pushed only after the element itself is judged, otherwise each Link with an /Alt would count
    // as hiding its own annotation.
    if (own_alt) open.push_back(i);
  }
  return finished_rule_result(Rule::AltTextHidesAnnotation, std::move(findings));
}

RuleResult other_elements_alt_text(const StructureInput& input) {
  if (!input.walk.has_tree) return untagged_rule_result(Rule::OtherElementsAltText);
  std::vector<Finding> findings;
  for (const WalkedTag& tag : input.walk.tags) {
    if (!alt_rules_needs_description(tag.type) || !element_selected(input, tag)) continue;
    if (alt_rules_described(input, tag)) continue;
    // A formula has no annotation to speak for it, so it goes straight to the finding.
    if (tag.type != "Formula") {
      // Without alternate text of its own, every annotation of the element
      // describes itself: its contents, or a field's name for people. A
      // link's visible text does not say where it goes.
      const auto annotations = alt_rules_annotation_kids(input.document, *tag.dict);
      // An element without annotations starts as not described; without this the loop below would
      // not run and the element would pass.
      bool described = !annotations.empty();
      for (const auto& [id, annotation] : annotations) {
        // One annotation that fails all three tests is enough for a finding: two links, one with
        // /Contents and one without, leave the element not described.
        described = described && (has_text_entry(input.document, annotation, "Contents") ||
                                  alt_rules_field_name(input.document, annotation) ||
                                  alt_rules_off_page(input, tag, annotation));
      }
      if (described) continue;
    }
    findings.push_back(element_finding(tag, "has no alternate text"));
  }
  return finished_rule_result(Rule::OtherElementsAltText, std::move(findings));
}

// ---------------------------------------------------------------------------
// Headings

RuleResult heading_nesting(const StructureInput& input) {
  if (!input.walk.has_tree) return untagged_rule_result(Rule::HeadingNesting);
  const auto& tags = input.walk.tags;
  std::vector<Finding> findings;
  // Previous level and first headings are tracked over the whole document, selected or not, so a
  // selected page is judged by the headings that come before it.
  std::optional<int> previous;  // the last numbered level met
  const WalkedTag* first_unnumbered = nullptr;
  const WalkedTag* first_numbered = nullptr;
  // Unnumbered headings: at most one per parent.
  std::set<std::optional<std::size_t>> parents_with_h;
  for (const WalkedTag& tag : tags) {
    const auto level = heading_rules_level(tag.type);
    if (!level) continue;
    const bool selected = element_selected(input, tag);
    if (*level == 0) {
      if (!first_unnumbered) first_unnumbered = &tag;
      // The insert runs before the selection is looked at, so an H on an unselected page still
      // makes the next one a second. Headings without a parent share the empty key and count as
      // siblings.
      if (!parents_with_h.insert(tag.parent).second && selected) {
        findings.push_back(element_finding(tag, "is a second H heading under the same parent"));
      }
      // An H leaves the numbered sequence untouched: H1, H, H2 skips no level.
      continue;
    }
    if (!first_numbered) first_numbered = &tag;
    if (selected) {
      // Only going deeper by more than one is a skip. H1 to H3 is reported since 3 > 1 + 1, while
      // H4 back to H2 passes.
      if (!previous && *level != 1) {
        findings.push_back(element_finding(tag, fmt::format("is the first heading but of level {} rather than 1",
                                                            *level)));
      } else if (previous && *level > *previous + 1) {
        findings.push_back(element_finding(
            tag, fmt::format("goes from heading level {} to {}, skipping a level", *previous, *level)));
      }
    }
    // The level met becomes the new reference even after a finding, so H1, H3, H4 gives one
    // finding and not two.
    previous = *level;
  }
  // Mixing both kinds is a matter of the whole document, so it is reported once, on the first H,
  // whatever pages are selected.
  if (first_unnumbered && first_numbered) {
    findings.push_back(element_finding(*first_unnumbered,
                                       fmt::format("is an H heading in a document that also uses numbered ones "
                                                   "(element {} {} is {})",
                                                   first_numbered->id.number, first_numbered->id.generation,
                                                   first_numbered->type)));
  }
  return finished_rule_result(Rule::HeadingNesting, std::move(findings));
}

}  // namespace vexa::a11y::detail
