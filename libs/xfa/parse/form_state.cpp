/*
 * Lays saved form state over a parsed template, then in a separate pass lists the fields that show
 * page numbers. The first pass walks the saved elements and the template nodes side by side,
 * pairing them by name and position under each parent and changing only what the saved state
 * states. The second pass only reads the tree and judges a field by the text of its scripts. Both
 * recurse through subforms and areas and stop below kMaxNodeDepth.
 */
#include "xfa/parse/form_state.hpp"

#include <string_view>
#include <unordered_map>

#include "xfa/parse/elements.hpp"
#include "xfa/parse/style.hpp"
#include "xfa/parse/template_parser.hpp"

namespace vexa::xfa::parse {

namespace {

// Other saved elements are passed over and do not count towards the position of a name.
bool is_state_node(std::string_view name) {
  return name == "area" || name == "draw" || name == "field" || name == "subform" || name == "exclGroup" ||
         name == "subformSet";
}

// An absent or unknown value gives none, so that the template's own access stays.
std::optional<Access> saved_access(std::optional<std::string_view> value) {
  if (value == "open") return Access::Open;
  if (value == "readOnly") return Access::ReadOnly;
  if (value == "protected") return Access::Protected;
  if (value == "nonInteractive") return Access::NonInteractive;
  return std::nullopt;
}

// The text of the saved caption value/text, when its first child is text.
std::optional<std::string_view> saved_caption(const xml::Node& element) {
  const xml::Node text = child_element(child_element(child_element(element, "caption"), "value"), "text");
  if (!text) return std::nullopt;
  const xml::Node first = text.first_child();
  // Only the first child is looked at, so text that sits deeper or after another element is not
  // used.
  if (!first || !first.is_text()) return std::nullopt;
  return first.text();
}

void subform_page_numbers(const Subform& subform, std::vector<PageNumberField>& result, std::size_t depth);

void field_page_number(const Field& field, std::vector<PageNumberField>& result) {
  for (const Event& event : field.events) {
    if (event.activity != "layoutReady" && event.activity != "ready") continue;
    std::optional<bool> counts;
    // Tested first, so a script with both "layout.page(" and "pageCount" is listed as a count.
    if (event.script.find("pageCount") != std::string::npos) {
      counts = true;
    } else if (event.script.find("layout.page(") != std::string::npos ||
               event.script.find("layout.absPage(") != std::string::npos) {
      counts = false;
    }
    // A field without an id is left out of the list.
    if (counts && field.common.id) result.push_back({*field.common.id, *counts});
    // Only the first such event is looked at.
    return;
  }
}

// The subform's own children come before its page areas, which fixes the order of the result.
void subform_page_numbers(const Subform& subform, std::vector<PageNumberField>& result, std::size_t depth) {
  page_number_fields(subform.children, result, depth + 1);
  if (subform.page_set) {
    for (const PageArea& area : *subform.page_set) page_number_fields(area.children, result, depth + 1);
  }
}

}  // namespace

void apply_saved_state(const xml::Node& root_element, Subform& root) {
  xml::Node form;
  for (xml::Node n = root_element.first_element(); n; n = n.next_element()) {
    // A part of the namespace is enough, so the rest of the URI may differ.
    if (n.local_name() == "form" && n.namespace_uri().find("xfa-form") != std::string_view::npos) {
      form = n;
      break;
    }
  }
  // Without a form this lookup starts from a null node and gives null, so one test covers both
  // cases.
  const xml::Node state = child_element(form, "subform");
  if (!state) return;
  // The root's presence is set here because the call below handles only the nodes under the root.
  if (auto p = state.attribute("presence")) root.common.presence = presence(*p);
  apply_form_state(root.children, state, 0);
}

// The k-th saved element of a name goes with the k-th node of that name. Three saved "row"
// elements against two "row" nodes change both nodes, and the third is skipped.
void apply_form_state(std::vector<FormNode>& nodes, const xml::Node& state, std::size_t depth) {
  if (depth > kMaxNodeDepth) return;
  // The nodes of each name in order, and how many saved elements of that name came so far.
  std::unordered_map<std::string_view, std::vector<std::size_t>> by_name;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (const auto& name = nodes[i].name()) by_name[*name].push_back(i);
  }
  std::unordered_map<std::string_view, std::size_t> counters;
  for (xml::Node n = state.first_element(); n; n = n.next_element()) {
    if (!is_state_node(n.local_name())) continue;
    const std::optional<std::string_view> name = n.attribute("name");
    if (!name || name->empty()) continue;
    // The counter moves on for every named state element, even one that finds no node, so later
    // ones keep their position.
    const std::size_t k = counters[*name]++;
    const auto it = by_name.find(*name);
    if (it == by_name.end() || k >= it->second.size()) continue;
    FormNode& node = nodes[it->second[k]];
    if (auto p = n.attribute("presence")) node.common().presence = presence(*p);
    if (Subform* s = node.subform()) {
      // The saved element becomes the state for the node's children, so equal names under
      // different parents are never mixed up.
      apply_form_state(s->children, n, depth + 1);
    } else if (Area* a = node.area()) {
      apply_form_state(a->children, n, depth + 1);
    } else if (Field* f = node.field()) {
      if (auto access = saved_access(n.attribute("access"))) f->access = *access;
      // Saved text replaces the caption's value only where the template has a caption; none is
      // created.
      if (auto caption = saved_caption(n); caption && f->caption)
        f->caption->value = Value{std::string(*caption)};
    }
  }
}

void page_number_fields(const std::vector<FormNode>& nodes, std::vector<PageNumberField>& result,
                        std::size_t depth) {
  if (depth > kMaxNodeDepth || nodes.empty()) return;
  for (const FormNode& node : nodes) {
    if (const Subform* s = node.subform()) {
      // The depth is passed unchanged because the called function adds the level itself; subforms
      // and areas thus cost one level each.
      subform_page_numbers(*s, result, depth);
    } else if (const Area* a = node.area()) {
      page_number_fields(a->children, result, depth + 1);
    } else if (const Field* f = node.field()) {
      field_page_number(*f, result);
    }
  }
}

// Starting with the root as a subform also takes in the page areas of its own page set.
std::vector<PageNumberField> page_number_fields(const Subform& root) {
  std::vector<PageNumberField> result;
  // The root stands as the one node of a list at depth 0.
  subform_page_numbers(root, result, 0);
  return result;
}

}  // namespace vexa::xfa::parse
