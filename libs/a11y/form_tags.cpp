// Tagging of form widgets: each page widget of the AcroForm that has no
// /StructParent gets a Form element whose kid is an object reference to
// the widget, a /StructParent key, and the parent tree entry that leads
// back to its element. Without a structure tree a root and a Document
// element are made; with one, the Form elements join its Document element.
#include <map>
#include <set>
#include <string>

#include "a11y/parent_tree.hpp"
#include "a11y/tag_messages.hpp"
#include "a11y/tags.hpp"
#include "pages/page_tree.hpp"

namespace vexa::a11y {

namespace {

using Kind = TagEditError::Kind;

// Field tree nodes read at most while gathering widgets.
constexpr std::size_t kMaxFieldNodes = 1'000'000;

// A field with a single widget may be merged with it into one dictionary, so the subtype decides
// and not the place in the field tree.
bool is_widget(const cos::Dictionary& dict) {
  const cos::Object* subtype = dict.get("Subtype");
  return subtype && subtype->as_name() == "Widget";
}

// The widgets of the field tree that are objects of their own, in field
// order; none past `limit` of them (the caller refuses then).
std::vector<cos::ObjectId> form_widgets(const cos::Document& document, const cos::Array& fields,
                                        std::size_t limit, bool& too_many) {
  std::vector<cos::ObjectId> widgets;
  std::set<cos::ObjectId> seen;
  // The vector works as a stack, so lists are pushed in reverse to come out in order. Fields A and
  // B, with kids A1 and A2 under A, are visited as A, A1, A2, B.
  std::vector<cos::Object> pending(fields.rbegin(), fields.rend());
  std::size_t visited = 0;
  while (!pending.empty() && visited < kMaxFieldNodes) {
    // Taken out of the vector before pop_back, because the node is still needed below and adding
    // the kids may move the vector's storage.
    const cos::Object node = std::move(pending.back());
    pending.pop_back();
    const std::optional<cos::ObjectId> id = node.as_reference();
    // Only a node with an object id can be the target of an object reference, so direct nodes are
    // skipped. The seen set also ends loops in /Kids and keeps a widget from being listed twice.
    if (!id || !seen.insert(*id).second) continue;
    ++visited;
    const std::optional<cos::Dictionary> dict = document.resolve_dictionary(node);
    if (!dict) continue;
    if (is_widget(*dict)) {
      // Tested before adding, so exactly limit widgets are still accepted and only one more sets
      // too_many.
      if (widgets.size() == limit) {
        too_many = true;
        return widgets;
      }
      widgets.push_back(*id);
    }
    if (const cos::Object* kids = dict->get("Kids")) {
      const cos::ObjectPtr list = document.resolve(*kids);
      if (const cos::Array* items = list->as_array()) pending.insert(pending.end(), items->rbegin(), items->rend());
    }
  }
  return widgets;
}

// The Document element an existing tree's root names directly: /K a
// reference to it, or an array of that one reference.
std::optional<cos::ObjectId> document_element_of(const cos::Document& document, const cos::Dictionary& root) {
  const cos::Object* kid = root.get("K");
  if (kid == nullptr) return std::nullopt;
  const cos::ObjectPtr value = document.resolve(*kid);
  // Starts from the entry as written and not from its resolved value, since the id is only visible
  // on the reference. When /K leads to an array, its single item takes this place.
  const cos::Object* only = kid;
  if (const cos::Array* items = value->as_array()) {
    if (items->size() != 1) return std::nullopt;
    only = &(*items)[0];
  }
  const std::optional<cos::ObjectId> id = only->as_reference();
  if (!id) return std::nullopt;
  const std::optional<cos::Dictionary> element = document.resolve_dictionary(*only);
  if (!element) return std::nullopt;
  const cos::Object* type = element->get("S");
  // The type is compared as it stands. The root's role map is not consulted, so a custom type
  // mapped to Document is not accepted.
  if (!type || type->as_name() != "Document") return std::nullopt;
  return id;
}

// Returns a changed copy; the document itself changes only when the caller passes the result to
// set_object. The id must name an existing object, as the result of get_object is dereferenced
// directly. An object that is not a dictionary comes back unchanged.
cos::Object modified(const cos::Document& document, cos::ObjectId id, auto&& change) {
  cos::Object object = *document.get_object(id.number, id.generation);
  if (cos::Dictionary* dict = object.as_dictionary()) change(*dict);
  return object;
}

}  // namespace

// Reads and checks first and writes afterwards, so the refusals in the reading part leave the
// document as it was. A second call right after a successful one answers NoUntaggedWidgets,
// because the widgets it tagged then have a key.
TagResult<void> tag_form_fields(cos::Document& document) {
  const std::optional<cos::ObjectId> catalog_id = document.root_id();
  const std::optional<cos::Dictionary> catalog =
      catalog_id ? document.resolve_dictionary(cos::Object::reference(*catalog_id)) : std::nullopt;
  if (!catalog) return std::unexpected(build_error(Kind::NoFields));
  const cos::Object* form = catalog->get("AcroForm");
  const std::optional<cos::Dictionary> acroform = form ? document.resolve_dictionary(*form) : std::nullopt;
  const cos::Object* fields_value = acroform ? acroform->get("Fields") : nullptr;
  const cos::ObjectPtr fields = fields_value ? document.resolve(*fields_value) : nullptr;
  // A document without a form, a form without /Fields and an empty field list all give the same
  // error. The null test must come first, since fields is null when there is no /Fields entry.
  if (!fields || fields->as_array() == nullptr || fields->as_array()->empty())
    return std::unexpected(build_error(Kind::NoFields));

  bool too_many = false;
  const std::vector<cos::ObjectId> widgets = form_widgets(document, *fields->as_array(), kMaxTaggedWidgets, too_many);
  if (too_many) return std::unexpected(build_error(Kind::TooManyWidgets));
  // The field tree decides which widgets belong to the form, while the pages below decide their
  // order. The set makes the lookup per annotation cheap.
  const std::set<cos::ObjectId> widget_set(widgets.begin(), widgets.end());

  // The untagged widgets in page order, then in each page's /Annots order.
  struct PlacedWidget {
    cos::ObjectId widget;
    cos::ObjectId page;
  };
  std::vector<PlacedWidget> untagged;
  std::set<cos::ObjectId> placed;
  for (const pages::PageEntry& page : pages::list(document)) {
    // A page without an object id of its own cannot be the target of /Pg, so its widgets are not
    // taken.
    if (page.id == cos::ObjectId{}) continue;
    const cos::Object* annots = page.dictionary.get("Annots");
    if (annots == nullptr) continue;
    const cos::ObjectPtr list = document.resolve(*annots);
    const cos::Array* items = list->as_array();
    if (items == nullptr) continue;
    for (const cos::Object& annot : *items) {
      const std::optional<cos::ObjectId> id = annot.as_reference();
      // A widget listed twice, on one page or on two, is placed only where it is met first.
      // Otherwise it would get two elements, and the second key would overwrite the first.
      if (!id || !widget_set.contains(*id) || !placed.insert(*id).second) continue;
      const std::optional<cos::Dictionary> dict = document.resolve_dictionary(annot);
      // An existing key exempts the widget, whatever it leads to. Replacing the key would cut the
      // link to the element it may already serve.
      if (!dict || dict->contains("StructParent")) continue;
      untagged.push_back({*id, page.id});
    }
  }
  if (untagged.empty()) return std::unexpected(build_error(Kind::NoUntaggedWidgets));

  // The tree to extend, or the one to make.
  std::optional<cos::ObjectId> tree_root;
  std::optional<cos::Dictionary> root;
  if (const cos::Object* existing = catalog->get("StructTreeRoot")) {
    tree_root = existing->as_reference();
    root = document.resolve_dictionary(*existing);
    // The root must be an object of its own: it is rewritten under its id at the end, and a direct
    // dictionary would have no id to write to.
    if (!tree_root || !root) return std::unexpected(build_error(Kind::RootNotDocument));
  }
  std::optional<cos::ObjectId> document_element;
  std::int64_t next_key = 0;
  if (root) {
    document_element = document_element_of(document, *root);
    // An existing tree of another shape is refused and not rearranged, because the new elements
    // need one Document element as their parent.
    if (!document_element) return std::unexpected(build_error(Kind::RootNotDocument));
    if (const cos::Object* tree = root->get("ParentTree")) {
      // New keys start where the existing parent tree ends, so that no entry already in use is
      // replaced.
      auto key = parent_tree_next_key(document, *tree);
      if (!key) return std::unexpected(build_error(Kind::ParentTree, key.error()));
      next_key = *key;
      if (!document.resolve_dictionary(*tree))
        return std::unexpected(build_error(Kind::ParentTree, "the parent tree is not a dictionary"));
    }
    if (const cos::Object* stated = root->get("ParentTreeNextKey")) {
      // The stated value can only raise the key. If the tree gives 5, a stated 8 makes it 8, while
      // a stated 3 leaves it at 5.
      if (auto value = stated->as_integer(); value && *value > next_key) next_key = *value;
    }
  }

  // Writing: nothing below fails except the parent tree's extension, which
  // was read and checked above.
  if (!tree_root) tree_root = cos::ObjectId{document.next_object_number(), 0};
  // Taken only when there was no tree, since an existing tree has supplied both ids above.
  if (!document_element) {
    document_element = cos::ObjectId{document.next_object_number(), 0};
    cos::Dictionary element;
    element.set("Type", cos::Object::name("StructElem"));
    element.set("S", cos::Object::name("Document"));
    // Points to the root by id before that object is written. The root follows last, once its
    // parent tree is known.
    element.set("P", cos::Object::reference(*tree_root));
    // Left empty here because the new elements are appended further down, in the same step that
    // serves an existing Document element.
    element.set("K", cos::Object::array({}));
    document.set_object(document_element->number, 0, cos::Object::dictionary(std::move(element)));
  }
  cos::Array new_kids;
  ParentTreeEntries entries;
  for (const PlacedWidget& placed_widget : untagged) {
    // An annotation is not marked content, so the element refers to it by an object reference
    // dictionary naming the widget and the page that shows it.
    cos::Dictionary reference;
    reference.set("Type", cos::Object::name("OBJR"));
    reference.set("Obj", cos::Object::reference(placed_widget.widget));
    reference.set("Pg", cos::Object::reference(placed_widget.page));
    cos::Dictionary element;
    element.set("Type", cos::Object::name("StructElem"));
    element.set("S", cos::Object::name("Form"));
    element.set("P", cos::Object::reference(*document_element));
    element.set("Pg", cos::Object::reference(placed_widget.page));
    element.set("K", cos::Object::dictionary(std::move(reference)));
    // The element is added first because its id is needed both for the kids list and for the
    // parent tree entry.
    const cos::ObjectId id = document.add_dictionary(std::move(element));
    new_kids.push_back(cos::Object::reference(id));
    // Counts on from next_key by the entries made so far. With next_key 5, the first widget gets 5
    // and the second 6.
    const std::int64_t key = next_key + static_cast<std::int64_t>(entries.size());
    // The value is a single reference and not an array, which is the form the parent tree uses for
    // a /StructParent key of one object.
    entries.emplace_back(key, cos::Object::reference(id));
    // Rewritten under its own number and generation, so the references in /Annots and in the field
    // tree still lead to it.
    document.set_object(placed_widget.widget.number, placed_widget.widget.generation,
                        modified(document, placed_widget.widget, [&](cos::Dictionary& widget) {
                          widget.set("StructParent", cos::Object::integer(key));
                        }));
  }

  // The Document element's kids: its own first, then the new Form elements.
  document.set_object(document_element->number, document_element->generation,
                      modified(document, *document_element, [&](cos::Dictionary& element) {
                        cos::Array kids;
                        if (const cos::Object* k = element.get("K")) {
                          const cos::ObjectPtr value = document.resolve(*k);
                          if (const cos::Array* items = value->as_array()) {
                            // The items are copied into a new direct array. If /K led to an array
                            // object, that object itself stays unchanged.
                            kids = *items;
                          } else {
                            // Keeps the single kid as it was written and not its resolved value,
                            // so a reference stays a reference and the kid is not duplicated.
                            kids.push_back(*k);
                          }
                        }
                        kids.insert(kids.end(), new_kids.begin(), new_kids.end());
                        element.set("K", cos::Object::array(std::move(kids)));
                      }));

  // Starting from a copy keeps the root's other entries, such as its role map, which would
  // otherwise be lost when the object is replaced.
  cos::Dictionary new_root = root ? *root : cos::Dictionary();
  if (!root) {
    new_root.set("Type", cos::Object::name("StructTreeRoot"));
    new_root.set("K", cos::Object::reference(*document_element));
  }
  if (const cos::Object* tree = new_root.get("ParentTree")) {
    auto extended = extend_parent_tree(document, *tree, entries);
    if (!extended) return std::unexpected(build_error(Kind::ParentTree, extended.error()));
    // An indirect parent tree is replaced under its own id, so the root's reference stays valid. A
    // direct one is put back into the root itself, after which the tree pointer must not be used
    // again.
    if (auto id = tree->as_reference()) {
      document.set_object(id->number, id->generation, std::move(*extended));
    } else {
      new_root.set("ParentTree", std::move(*extended));
    }
  } else {
    new_root.set("ParentTree", cos::Object::reference(write_parent_tree(document, entries)));
  }
  // Leaves the next free key for later additions: two widgets tagged from key 5 on give 7.
  new_root.set("ParentTreeNextKey", cos::Object::integer(next_key + static_cast<std::int64_t>(entries.size())));
  document.set_object(tree_root->number, tree_root->generation, cos::Object::dictionary(std::move(new_root)));

  // The catalog is touched only when the tree is new. With an existing tree, its reference already
  // holds and /MarkInfo is left as it stands.
  if (!catalog->contains("StructTreeRoot")) {
    document.set_object(catalog_id->number, catalog_id->generation,
                        modified(document, *catalog_id, [&](cos::Dictionary& dict) {
                          cos::Dictionary mark_info;
                          // Other entries of an existing /MarkInfo are kept and only /Marked is
                          // set. The result is stored directly in the catalog, even if it was a
                          // separate object before.
                          if (const cos::Object* existing = dict.get("MarkInfo")) {
                            if (auto resolved = document.resolve_dictionary(*existing)) mark_info = *resolved;
                          }
                          mark_info.set("Marked", cos::Object::boolean(true));
                          dict.set("MarkInfo", cos::Object::dictionary(std::move(mark_info)));
                          dict.set("StructTreeRoot", cos::Object::reference(*tree_root));
                        }));
  }
  return {};
}

}  // namespace vexa::a11y
