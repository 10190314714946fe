// Editing structure tags: alternate text, properties, moves, and marking a
// leaf tag's (or a decorative figure's) marked content as an artifact.
//
// Every edit is made on a copy of the document (copies share the file and
// caches and have their own overlay), read back there, and only then
// becomes the document: a refused or failed edit leaves it as it was.
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "a11y/tags.hpp"
#include "a11y/tree_walk.hpp"
#include "cos/utf8.hpp"

namespace vexa::a11y {

namespace {

using Kind = TagEditError::Kind;

// Decoded content bytes of one page that an artifact edit rewrites at most.
constexpr std::uint64_t kMaxEditedContentBytes = 64ull << 20;

std::unexpected<TagEditError> edit_failure(Kind kind, std::string_view detail = {}) {
  return std::unexpected(detail::tag_error(kind, detail));
}

TagResult<std::size_t> find_listed(const detail::StructureWalk& walk, cos::ObjectId id) {
  if (!walk.has_tree) return edit_failure(Kind::NoTags);
  auto position = walk.find(id);
  if (!position) return edit_failure(Kind::NotATag, fmt::format("{} {}", id.number, id.generation));
  return *position;
}

TagResult<std::size_t> find_figure(const detail::StructureWalk& walk, cos::ObjectId id) {
  if (!walk.has_tree) return edit_failure(Kind::NoTags);
  auto position = walk.find(id);
  if (!position || walk.tags[*position].type != "Figure") {
    return edit_failure(Kind::NotAFigure, fmt::format("{}", id.number));
  }
  return *position;
}

// The element object's own dictionary, as the caller's copy.
cos::Object element_copy(const cos::Document& document, cos::ObjectId id) {
  return *document.get_object(id.number, id.generation);
}

void write_object(cos::Document& document, cos::ObjectId id, cos::Object value) {
  document.set_object(id.number, id.generation, std::move(value));
}

TagResult<void> check_length(std::optional<std::string_view> value) {
  if (value && value->size() > kMaxTagPropertyBytes) {
    return edit_failure(Kind::BadValue,
                        fmt::format("tag property text is too long (maximum {} bytes)", kMaxTagPropertyBytes));
  }
  return {};
}

bool is_type_name(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '.' ||
           c == '_' || c == '-';
  });
}

// Sets (or with no value removes) the key of the element's Table attribute
// object. An attribute object of its own (which other elements may share)
// is copied into the element rather than changed.
void set_table_attribute(const cos::Document& document, cos::Dictionary& element, std::string_view key,
                         std::optional<cos::Object> value) {
  std::vector<cos::Object> items;
  bool was_array = false;
  if (const cos::Object* attributes = element.get("A")) {
    const cos::ObjectPtr resolved = document.resolve(*attributes);
    if (const cos::Array* list = resolved->as_array()) {
      was_array = true;
      items.assign(list->begin(), list->end());
    } else if (!resolved->is_null()) {
      items.push_back(*attributes);
    }
  }
  std::optional<std::size_t> table;
  for (std::size_t i = 0; i < items.size() && !table; ++i) {
    const auto dict = document.resolve_dictionary(items[i]);
    if (dict && dict->get_name("O") == std::optional<std::string_view>("Table")) table = i;
  }
  if (table) {
    cos::Dictionary dict = *document.resolve_dictionary(items[*table]);
    if (value) {
      dict.set(std::string(key), *value);
    } else {
      dict.remove(key);
    }
    if (dict.size() == 1 && dict.contains("O")) {
      // Nothing left but the owner: the attribute object goes, with the
      // revision number that may follow it.
      const bool revision = *table + 1 < items.size() && items[*table + 1].as_integer();
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(*table),
                  items.begin() + static_cast<std::ptrdiff_t>(*table + (revision ? 2 : 1)));
    } else {
      items[*table] = cos::Object::dictionary(std::move(dict));
    }
  } else if (value) {
    cos::Dictionary dict;
    dict.set("O", cos::Object::name("Table"));
    dict.set(std::string(key), *value);
    items.push_back(cos::Object::dictionary(std::move(dict)));
  } else {
    return;
  }
  if (items.empty()) {
    element.remove("A");
  } else if (items.size() == 1 && !was_array) {
    element.set("A", items[0]);
  } else {
    element.set("A", cos::Object::array(std::move(items)));
  }
}

// ---------------------------------------------------------------------------
// Kid arrays

// Where a parent's kids are written: the object holding the /K array (the
// parent, or an array object of its own) and the array.
struct KidsPlace {
  cos::ObjectId holder;
  bool array_object = false;  // holder is the array itself
  cos::Object kids;           // the /K value, resolved
  cos::Object holder_value;   // the holder's present value
};

// The /K of the parent tag (or, with none, of the tree root).
TagResult<KidsPlace> kids_place(const cos::Document& document, const detail::TreeContext& context,
                                const detail::StructureWalk& walk, std::optional<std::size_t> parent) {
  std::optional<cos::ObjectId> holder = parent ? std::optional(walk.tags[*parent].id) : context.root_id;
  if (!holder) return edit_failure(Kind::Other, "the structure tree root is not an object of its own, so it can't be edited");
  KidsPlace place;
  place.holder = *holder;
  place.holder_value = element_copy(document, *holder);
  const cos::Dictionary* dict = place.holder_value.as_dictionary();
  const cos::Object* kids = dict ? dict->get("K") : nullptr;
  if (!kids) return edit_failure(Kind::NotSiblings);
  if (auto ref = kids->as_reference()) {
    cos::Object target = element_copy(document, *ref);
    if (target.as_array()) {
      place.holder = *ref;
      place.array_object = true;
      place.holder_value = target;
      place.kids = std::move(target);
      return place;
    }
  }
  place.kids = *kids;
  return place;
}

// Writes the kids back where they were read from; with no kids left the
// parent's /K goes.
void write_kids(cos::Document& document, KidsPlace place, cos::Array kids) {
  if (place.array_object) {
    write_object(document, place.holder, cos::Object::array(std::move(kids)));
    return;
  }
  cos::Dictionary& dict = *place.holder_value.as_dictionary();
  if (kids.empty()) {
    dict.remove("K");
  } else if (kids.size() == 1 && !place.kids.as_array()) {
    dict.set("K", kids[0]);
  } else {
    dict.set("K", cos::Object::array(std::move(kids)));
  }
  write_object(document, place.holder, std::move(place.holder_value));
}

cos::Array kids_list(const cos::Object& kids) {
  if (const cos::Array* items = kids.as_array()) return *items;
  return {kids};
}

// Removes the references to the tag from the kids and from the kids of the
// inline elements among them; answers how many it removed.
std::size_t remove_kid_reference(cos::Array& kids, cos::ObjectId id, std::size_t depth) {
  if (depth > kMaxStructureDepth) return 0;
  std::size_t removed = std::erase_if(kids, [&](const cos::Object& kid) { return kid.as_reference() == id; });
  for (cos::Object& kid : kids) {
    cos::Dictionary* inline_element = kid.as_dictionary();
    if (!inline_element || !inline_element->contains("S")) continue;
    cos::Object* inner = inline_element->get("K");
    if (!inner) continue;
    if (inner->as_reference() == id) {
      inline_element->remove("K");
      ++removed;
    } else if (cos::Array* items = inner->as_array()) {
      removed += remove_kid_reference(*items, id, depth + 1);
    }
  }
  return removed;
}

// ---------------------------------------------------------------------------
// The parent tree

// Where one key's value stands in the parent tree: the object to write
// and the value's place in it.
struct ParentTreeSlot {
  cos::ObjectId holder;
  cos::Object holder_value;
  // The /Nums array inside the holder (the holder itself when it is the
  // array), and the value's position in it.
  std::vector<std::string> path;  // dictionary keys from the holder to /Nums
  std::size_t position = 0;
};

// Finds the key's value: a bounded walk of the number tree with a visited
// set. None when the tree does not hold the key; an error text when the
// tree cannot be walked.
std::expected<std::optional<ParentTreeSlot>, std::string> find_parent_tree_slot(
    const cos::Document& document, const detail::TreeContext& context, std::int64_t key) {
  if (!context.root) return std::nullopt;
  const cos::Object* tree = context.root->get("ParentTree");
  if (!tree) return std::nullopt;
  struct Node {
    cos::Object value;                    // the node (a reference or a dictionary)
    std::optional<cos::ObjectId> holder;  // the object the node is written in
    std::vector<std::string> path;        // keys from the holder to the node
    std::size_t depth = 0;
  };
  std::vector<Node> stack;
  if (context.root_id) stack.push_back({*tree, context.root_id, {"ParentTree"}, 0});
  else if (tree->as_reference()) stack.push_back({*tree, std::nullopt, {}, 0});
  else return std::unexpected("the parent tree is written inside the catalog");
  std::set<cos::ObjectId> seen;
  std::size_t nodes = 0;
  while (!stack.empty()) {
    Node node = std::move(stack.back());
    stack.pop_back();
    if (node.depth > kMaxStructureDepth || ++nodes > kMaxStructureNodes) {
      return std::unexpected("the parent tree is too deep or too large to walk");
    }
    if (auto ref = node.value.as_reference()) {
      if (!seen.insert(*ref).second) return std::unexpected("the parent tree refers to itself");
      node.holder = *ref;
      node.path.clear();
      node.value = element_copy(document, *ref);
    }
    if (!node.holder) continue;
    const cos::Dictionary* dict = node.value.as_dictionary();
    if (!dict) continue;
    if (const cos::Object* nums_value = dict->get("Nums")) {
      std::optional<cos::ObjectId> nums_holder = node.holder;
      std::vector<std::string> nums_path = node.path;
      cos::Object nums = *nums_value;
      if (auto ref = nums_value->as_reference()) {
        nums_holder = *ref;
        nums_path.clear();
        nums = element_copy(document, *ref);
      } else {
        nums_path.push_back("Nums");
      }
      if (const cos::Array* items = nums.as_array()) {
        for (std::size_t i = 0; i + 1 < items->size(); i += 2) {
          if ((*items)[i].as_integer() != key) continue;
          ParentTreeSlot slot;
          slot.holder = *nums_holder;
          slot.holder_value = element_copy(document, *nums_holder);
          slot.path = std::move(nums_path);
          slot.position = i + 1;
          return slot;
        }
      }
    }
    if (const cos::Object* kids_value = dict->get("Kids")) {
      cos::Object kids = *kids_value;
      std::optional<cos::ObjectId> kids_holder = node.holder;
      std::vector<std::string> kids_path = node.path;
      if (auto ref = kids_value->as_reference()) {
        if (!seen.insert(*ref).second) return std::unexpected("the parent tree refers to itself");
        kids = element_copy(document, *ref);
        kids_holder = *ref;
        kids_path.clear();
      } else {
        kids_path.push_back("Kids");
      }
      if (const cos::Array* items = kids.as_array()) {
        for (auto it = items->rbegin(); it != items->rend(); ++it) {
          // Kids written directly in the array cannot be told apart by a
          // key path; only referenced kids are followed.
          if (it->as_reference()) stack.push_back({*it, kids_holder, kids_path, node.depth + 1});
        }
      }
    }
  }
  return std::nullopt;
}

// The /Nums array a slot points into.
cos::Array* slot_nums(ParentTreeSlot& slot) {
  cos::Object* value = &slot.holder_value;
  for (const std::string& key : slot.path) {
    cos::Dictionary* dict = value->as_dictionary();
    if (!dict) return nullptr;
    value = dict->get(key);
    if (!value) return nullptr;
  }
  return value->as_array();
}

// Clears the parent tree's entries of these MCIDs of the page whose
// /StructParents is `key`.
TagResult<void> clear_parent_tree_entries(cos::Document& work, const detail::TreeContext& context,
                                          std::int64_t key, const std::set<std::int64_t>& mcids) {
  auto found = find_parent_tree_slot(work, context, key);
  if (!found) return edit_failure(Kind::ParentTree, found.error());
  if (!*found) return {};
  ParentTreeSlot slot = std::move(**found);
  cos::Array* nums = slot_nums(slot);
  if (!nums || slot.position >= nums->size()) return edit_failure(Kind::ParentTree, "its entry moved while read");
  cos::Object& entry = (*nums)[slot.position];
  auto clear = [&](cos::Array& values) {
    for (std::int64_t mcid : mcids) {
      if (mcid >= 0 && static_cast<std::uint64_t>(mcid) < values.size()) {
        values[static_cast<std::size_t>(mcid)] = cos::Object::null();
      }
    }
  };
  if (auto ref = entry.as_reference()) {
    cos::Object values = element_copy(work, *ref);
    cos::Array* list = values.as_array();
    if (!list) return {};
    clear(*list);
    write_object(work, *ref, std::move(values));
    return {};
  }
  cos::Array* list = entry.as_array();
  if (!list) return {};
  clear(*list);
  write_object(work, slot.holder, std::move(slot.holder_value));
  return {};
}

// ---------------------------------------------------------------------------
// Artifacts

// Each content stream object and how many pages draw it.
std::map<cos::ObjectId, std::size_t> content_stream_users(const cos::Document& document,
                                                          const detail::TreeContext& context) {
  std::map<cos::ObjectId, std::size_t> users;
  for (const pages::PageEntry& page : context.pages) {
    const cos::Object* contents = page.dictionary.get("Contents");
    if (!contents) continue;
    std::set<cos::ObjectId> own;
    if (auto ref = contents->as_reference()) own.insert(*ref);
    const cos::ObjectPtr resolved = document.resolve(*contents);
    if (const cos::Array* parts = resolved->as_array()) {
      for (const cos::Object& part : *parts) {
        if (auto ref = part.as_reference()) own.insert(*ref);
      }
    }
    for (cos::ObjectId id : own) ++users[id];
  }
  return users;
}

// The page's content with every marked-content sequence of these MCIDs
// made an artifact sequence: the rewritten bytes.
TagResult<cos::Bytes> artifact_content(const cos::Document& document, const cos::Dictionary& page,
                                       const std::set<std::int64_t>& mcids) {
  const cos::Object* contents = page.get("Contents");
  if (!contents) return edit_failure(Kind::ContentNotFound);
  cos::StreamBudget budget(kMaxEditedContentBytes);
  cos::Bytes joined;
  for (auto& part : document.content_bytes(budget, *contents)) {
    if (!part) {
      if (budget.remaining == 0) return edit_failure(Kind::ContentTooLarge);
      return edit_failure(Kind::Other, "the page's content can't be read, so it can't be edited safely");
    }
    joined.insert(joined.end(), part->begin(), part->end());
    joined.push_back('\n');
  }
  content::Content parsed = content::parse(joined);
  const auto resources = detail::page_resources(document, page);
  std::set<std::int64_t> found;
  for (content::Operation& op : parsed.operations) {
    if (op.op != "BDC" || op.operands.size() < 2) continue;
    auto mcid = detail::properties_mcid(document, resources, op.operands[1]);
    if (!mcid || !mcids.contains(*mcid)) continue;
    found.insert(*mcid);
    content::Operation artifact = content::Operation::create("BMC", {cos::Object::name("Artifact")});
    artifact.start = op.start;
    artifact.end = op.end;
    op = std::move(artifact);
  }
  if (found != mcids) return edit_failure(Kind::ContentNotFound);
  auto bytes = content::encode(parsed);
  if (!bytes) return edit_failure(Kind::Other, "the page's content can't be read whole, so it can't be edited safely");
  if (bytes->size() > kMaxEditedContentBytes) return edit_failure(Kind::ContentTooLarge);
  // The rewrite is read back: the same operations, none of the MCIDs left.
  const content::Content check = content::parse(*bytes);
  if (check.skipped != 0 || check.operations.size() != parsed.operations.size()) {
    return edit_failure(Kind::Other, "the page's rewritten content did not read back as written");
  }
  for (const content::Operation& op : check.operations) {
    if (op.op != "BDC" || op.operands.size() < 2) continue;
    auto mcid = detail::properties_mcid(document, resources, op.operands[1]);
    if (mcid && mcids.contains(*mcid)) {
      return edit_failure(Kind::Other, "the page's rewritten content did not read back as written");
    }
  }
  return std::move(*bytes);
}

// Makes the tag's direct marked content artifacts, removes the tag from its
// parent's kids and its MCIDs from the parent tree, in `work`.
TagResult<void> make_artifact(cos::Document& work, const detail::TreeContext& context,
                              const detail::StructureWalk& walk, std::size_t position) {
  const detail::WalkedTag& tag = walk.tags[position];
  if (tag.element_kids > 0) return edit_failure(Kind::HasChildTags);
  std::map<std::uint64_t, std::set<std::int64_t>> by_page;
  bool any = false;
  for (const detail::WalkedContent& item : walk.content) {
    if (item.owner != position || !item.direct) continue;
    any = true;
    if (item.in_xobject) {
      return edit_failure(Kind::Other,
                          "the tag's marked content is drawn in a form XObject, which this edit can't change");
    }
    if (!item.page) return edit_failure(Kind::NoPage);
    by_page[*item.page].insert(item.mcid);
  }
  if (!any) return edit_failure(Kind::NoMarkedContent);
  if (tag.object_kids > 0) {
    return edit_failure(Kind::Other, "the tag also holds annotations; move them to another tag first");
  }
  if (walk.references.at(tag.id) != 1) {
    return edit_failure(Kind::Other,
                        "the tag stands in more than one place of the structure tree, so it can't be removed safely");
  }
  const auto users = content_stream_users(work, context);
  for (const auto& [page, mcids] : by_page) {
    if (page >= context.pages.size()) return edit_failure(Kind::NoPage);
    const pages::PageEntry& entry = context.pages[page];
    if (entry.id == cos::ObjectId{}) {
      return edit_failure(Kind::Other, "the tag's page is written inside the page tree, so it can't be edited");
    }
    VEXA_A11Y_TRY(bytes, artifact_content(work, entry.dictionary, mcids));
    cos::Object page_value = element_copy(work, entry.id);
    cos::Dictionary* page_dict = page_value.as_dictionary();
    if (!page_dict) return edit_failure(Kind::NoPage);
    const cos::Object* contents = page_dict->get("Contents");
    auto single = contents ? contents->as_reference() : std::nullopt;
    cos::Stream stream = cos::Stream::flate(cos::Dictionary(), bytes);
    if (single && users.count(*single) && users.at(*single) == 1 && work.get_object(single->number, single->generation)->as_stream()) {
      write_object(work, *single, cos::Object::stream(std::move(stream)));
    } else {
      // Streams other pages draw too (or several streams) stay as they are:
      // the page gets one stream of its own.
      const cos::ObjectId added = work.add_object(cos::Object::stream(std::move(stream)));
      page_dict->set("Contents", cos::Object::reference(added));
      write_object(work, entry.id, std::move(page_value));
    }
    if (auto key = entry.dictionary.get_integer("StructParents")) {
      VEXA_A11Y_TRY_VOID(clear_parent_tree_entries(work, context, *key, mcids));
    }
  }
  VEXA_A11Y_TRY(place, kids_place(work, context, walk, tag.parent));
  cos::Array kids = kids_list(place.kids);
  if (remove_kid_reference(kids, tag.id, 0) != 1) {
    return edit_failure(Kind::Other, "the tag was not found among its parent's kids");
  }
  write_kids(work, std::move(place), std::move(kids));
  work.delete_object(tag.id.number, tag.id.generation);
  return {};
}

// Reads the artifact edit back: the tag is gone from the tree and none of
// its MCIDs is drawn on its pages any more.
TagResult<void> check_artifact(const cos::Document& work, cos::ObjectId id) {
  const detail::TreeContext context(work);
  const detail::StructureWalk walk(context);
  if (walk.find(id)) return edit_failure(Kind::Other, "the tag was still in the structure tree after the edit");
  return {};
}

TagResult<void> artifact_edit(cos::Document& document, std::size_t position, const detail::TreeContext& context,
                              const detail::StructureWalk& walk) {
  cos::Document work = document;
  VEXA_A11Y_TRY_VOID(make_artifact(work, context, walk, position));
  VEXA_A11Y_TRY_VOID(check_artifact(work, walk.tags[position].id));
  document = std::move(work);
  return {};
}

}  // namespace

TagResult<void> set_alt_text(cos::Document& document, cos::ObjectId figure, std::optional<std::string_view> text) {
  const detail::TreeContext context(document);
  const detail::StructureWalk walk(context);
  VEXA_A11Y_TRY(position, find_figure(walk, figure));
  (void)position;
  VEXA_A11Y_TRY_VOID(check_length(text));
  return set_tag_properties(document, figure, TagProperty::AlternateText, text);
}

TagResult<void> mark_figure_decorative(cos::Document& document, cos::ObjectId figure) {
  const detail::TreeContext context(document);
  const detail::StructureWalk walk(context);
  VEXA_A11Y_TRY(position, find_figure(walk, figure));
  return artifact_edit(document, position, context, walk);
}

TagResult<void> mark_tag_artifact(cos::Document& document, cos::ObjectId tag) {
  const detail::TreeContext context(document);
  const detail::StructureWalk walk(context);
  VEXA_A11Y_TRY(position, find_listed(walk, tag));
  return artifact_edit(document, position, context, walk);
}

TagResult<void> move_tag(cos::Document& document, cos::ObjectId tag, cos::ObjectId anchor, Placement placement) {
  const detail::TreeContext context(document);
  const detail::StructureWalk walk(context);
  if (!walk.has_tree) return edit_failure(Kind::NoTags);
  const auto moved = walk.find(tag);
  const auto fixed = walk.find(anchor);
  if (!moved || !fixed || *moved == *fixed) return edit_failure(Kind::NotSiblings);
  const detail::WalkedTag& a = walk.tags[*moved];
  const detail::WalkedTag& b = walk.tags[*fixed];
  if (a.parent != b.parent || !a.direct_in_parent || !b.direct_in_parent) return edit_failure(Kind::NotSiblings);
  VEXA_A11Y_TRY(place, kids_place(document, context, walk, a.parent));
  const cos::Array before = kids_list(place.kids);
  auto count = [&](cos::ObjectId id) {
    return std::count_if(before.begin(), before.end(), [&](const cos::Object& kid) { return kid.as_reference() == id; });
  };
  if (count(tag) != 1 || count(anchor) != 1) return edit_failure(Kind::NotSiblings);
  cos::Array after;
  after.reserve(before.size());
  cos::Object moved_ref;
  for (const cos::Object& kid : before) {
    if (kid.as_reference() == tag) moved_ref = kid;
  }
  for (const cos::Object& kid : before) {
    if (kid.as_reference() == tag) continue;
    if (kid.as_reference() == anchor && placement == Placement::Before) after.push_back(moved_ref);
    after.push_back(kid);
    if (kid.as_reference() == anchor && placement == Placement::After) after.push_back(moved_ref);
  }
  if (after == before) return edit_failure(Kind::AlreadyThere);
  cos::Document work = document;
  const cos::Array expected = after;
  write_kids(work, std::move(place), std::move(after));
  // Read back: the parent's kids are the new order.
  const detail::TreeContext check_context(work);
  const detail::StructureWalk check(check_context);
  auto check_place = kids_place(work, check_context, check, a.parent ? check.find(walk.tags[*a.parent].id) : std::nullopt);
  if (!check_place || kids_list(check_place->kids) != expected) {
    return edit_failure(Kind::Other, "the moved tag did not read back in its new place");
  }
  document = std::move(work);
  return {};
}

TagResult<void> set_tag_properties(cos::Document& document, cos::ObjectId tag, TagProperty property,
                                   std::optional<std::string_view> value) {
  const detail::TreeContext context(document);
  const detail::StructureWalk walk(context);
  VEXA_A11Y_TRY(position, find_listed(walk, tag));
  (void)position;
  VEXA_A11Y_TRY_VOID(check_length(value));
  if (value && value->empty()) value.reset();
  cos::Object element = element_copy(document, tag);
  cos::Dictionary* dict = element.as_dictionary();
  if (!dict) return edit_failure(Kind::NotATag, fmt::format("{} {}", tag.number, tag.generation));
  std::string_view key;
  switch (property) {
    case TagProperty::Type:
      if (!value || !is_type_name(*value)) {
        return edit_failure(Kind::BadValue,
                            "a type must be a nonempty PDF name of letters, digits, colon, period, underscore or "
                            "hyphen");
      }
      dict->set("S", cos::Object::name(*value));
      break;
    case TagProperty::Title:
      key = "T";
      break;
    case TagProperty::ActualText:
      key = "ActualText";
      break;
    case TagProperty::AlternateText:
      key = "Alt";
      break;
    case TagProperty::Language:
      key = "Lang";
      break;
    case TagProperty::Summary:
      set_table_attribute(document, *dict, "Summary",
                          value ? std::optional(cos::Object::string(detail::encode_pdf_text(*value))) : std::nullopt);
      break;
    case TagProperty::Scope:
      if (value && *value != "Row" && *value != "Column" && *value != "Both") {
        return edit_failure(Kind::BadValue, "a scope must be Row, Column or Both");
      }
      set_table_attribute(document, *dict, "Scope", value ? std::optional(cos::Object::name(*value)) : std::nullopt);
      break;
  }
  if (!key.empty()) {
    if (value) {
      dict->set(std::string(key), cos::Object::string(detail::encode_pdf_text(*value)));
    } else {
      dict->remove(key);
    }
  }
  cos::Document work = document;
  write_object(work, tag, std::move(element));
  // Read back through the listing.
  const detail::TreeContext check_context(work);
  const detail::StructureWalk check(check_context);
  const auto listed = check.find(tag);
  if (!listed) return edit_failure(Kind::Other, "the tag did not read back after the edit");
  if (!key.empty()) {
    const auto text = detail::text_string_entry(work, *check.tags[*listed].dict, key);
    const std::optional<std::string> wanted = value ? std::optional(cos::utf8_lossy(*value)) : std::nullopt;
    if (text != wanted) return edit_failure(Kind::Other, "the tag's text did not read back as written");
  }
  document = std::move(work);
  return {};
}

}  // namespace vexa::a11y
