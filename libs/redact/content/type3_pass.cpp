// The Type 3 font clean-up pass over the document: the fonts the page tree
// and its forms name, the glyphs page, form, annotation-appearance and
// pattern content still shows, and pruning each font to those glyphs.
#include <unordered_map>
#include <utility>
#include <vector>

#include "pages/page_tree.hpp"
#include "redact/budgets.hpp"
#include "redact/content/resource_internal.hpp"
#include "redact/content/resources.hpp"
#include "redact/content/type3.hpp"

namespace vexa::redact {
namespace {

// The most XObject references the forms search meets.
constexpr std::uint64_t kXObjectsMet = 1'000'000;

// The resolved /Resources of the object stored as `id`, when it is a
// dictionary or stream (a stream when `stream_only`).
std::optional<cos::Dictionary> own_resources(const cos::Document& document, cos::ObjectId id,
                                             bool stream_only = false) {
  const auto object = document.get_object(id.number, id.generation);
  if (stream_only && !object->as_stream()) return std::nullopt;
  const cos::Dictionary* dict = detail::dict_of(*object);
  if (!dict) return std::nullopt;
  const cos::Object* stored = dict->get("Resources");
  if (!stored) return std::nullopt;
  return deref_dict(document, *stored);
}

// Owners are referred to by index, not by pointer, because the vector still grows while the tree
// is walked.
struct PageTree {
  std::vector<ResourceOwner> owners;
  // The page id and the first owner whose page list holds it.
  std::unordered_map<cos::ObjectId, std::size_t, cos::ObjectIdHash> owner_of;
};

// The page-tree nodes carrying /Resources and the pages under each. A tree
// larger than the walk may go through is refused: its pages past the cap
// would keep fonts that show what was redacted.
Result<PageTree> resource_owners(const cos::Document& document, cos::ObjectId pages_id) {
  struct Item {
    cos::ObjectId node;
    std::optional<std::size_t> owner;
  };
  PageTree tree;
  std::vector<Item> work{{pages_id, std::nullopt}};
  // A node is handled once, so a /Kids entry that points back to an ancestor cannot loop, and a
  // page listed twice is recorded under one owner.
  IdSet visited;
  while (!work.empty()) {
    const Item item = work.back();
    work.pop_back();
    if (!visited.insert(item.node).second) continue;
    if (visited.size() > kCleanNodes) return std::unexpected(refusal(msg::kPageTreeTooLarge));
    const auto object = document.get_object(item.node.number, item.node.generation);
    const cos::Dictionary* dict = detail::dict_of(*object);
    if (!dict) continue;
    // Starts from the nearest ancestor with /Resources; a node with its own replaces it for itself
    // and its descendants. If the root and its second page both carry /Resources, the root becomes
    // owner 0 with the first page, and the second page becomes owner 1 listing itself.
    std::optional<std::size_t> owner = item.owner;
    if (dict->contains("Resources")) {
      tree.owners.push_back({item.node, {}});
      owner = tree.owners.size() - 1;
    }
    const cos::Object* type = dict->get("Type");
    const bool pages_type = type && type->is_name("Pages");
    const bool page_type = type && type->is_name("Page");
    // /Type decides first: a Pages node is never a leaf, and a Page node is one even if it has
    // /Kids. Without either type, a node counts as a page when it has no /Kids.
    if (!pages_type && (!dict->contains("Kids") || page_type)) {
      if (owner) {
        tree.owners[*owner].pages.push_back(item.node);
        tree.owner_of.try_emplace(item.node, *owner);
      }
      continue;
    }
    const cos::Object* stored_kids = dict->get("Kids");
    if (!stored_kids) continue;
    const auto kids = document.resolve(*stored_kids);
    if (const cos::Array* items = kids->as_array()) {
      for (const cos::Object& kid : *items) {
        // Kids written in place have no id and are passed over.
        if (auto id = kid.as_reference()) work.push_back({*id, owner});
      }
    }
  }
  return tree;
}

// The forms found through the owners' resources that have resources of
// their own, each once.
Result<std::vector<FormResources>> forms_of(const cos::Document& document,
                                            std::span<const ResourceOwner> owners) {
  std::vector<FormResources> forms;
  std::vector<cos::Dictionary> work;
  for (const ResourceOwner& owner : owners) {
    if (auto resources = own_resources(document, owner.node)) work.push_back(std::move(*resources));
  }
  // Counts each XObject reference once, images included, before its type is known. This also ends
  // the search when forms refer to each other in a circle.
  IdSet met;
  while (!work.empty()) {
    // Moved out before the pop because the loop below pushes onto the same vector.
    const cos::Dictionary resources = std::move(work.back());
    work.pop_back();
    const cos::Dictionary xobjects = dict_entry(document, resources, "XObject");
    for (const auto& entry : xobjects.entries()) {
      const auto id = entry.value.as_reference();
      if (!id || !met.insert(*id).second) continue;
      if (met.size() > kXObjectsMet) return std::unexpected(refusal(msg::kFormResourcesTooDeep));
      const auto object = document.get_object(id->number, id->generation);
      const cos::Stream* stream = object->as_stream();
      if (!stream) continue;
      const cos::Object* subtype = stream->dict.get("Subtype");
      if (!subtype || !subtype->is_name("Form")) continue;
      const cos::Object* stored = stream->dict.get("Resources");
      auto own = stored ? deref_dict(document, *stored) : std::nullopt;
      // A form without a /Resources dictionary leads to no further XObjects here, so it is neither
      // listed nor searched.
      if (!own) continue;
      // The list takes a copy first; the move on the next line then leaves `own` empty.
      forms.push_back({*id, *own});
      work.push_back(std::move(*own));
    }
  }
  return forms;
}

// Walks a stream drawn with its own resources (a form no page reached, an
// appearance stream, a pattern cell) as resource owner of itself.
Result<void> scan_stream(GlyphUseWalk& walk, cos::ObjectId id, const cos::Stream& stream,
                         const cos::Dictionary& resources, PruneBudget& budget) {
  auto bytes = decode_for_pruning(*walk.document, stream, budget);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  const cos::Bytes streams[] = {std::move(*bytes)};
  // The id stands as owner because the names in this stream refer to its own resources. The walk
  // starts with no Type 3 font selected and at depth zero, as for a page.
  if (auto scanned = scan_glyph_use(walk, streams, id, resources, {}, 0); !scanned) {
    return std::unexpected(std::move(scanned.error()));
  }
  return {};
}

// The appearance streams of an annotation value: the N, R and D entries of
// its /AP, each a stream or a dictionary of state streams, by reference.
std::vector<cos::ObjectId> appearance_streams(const cos::Document& document, const cos::Object& annotation) {
  std::vector<cos::ObjectId> ids;
  const auto annot = document.resolve(annotation);
  const cos::Dictionary* dict = detail::dict_of(*annot);
  if (!dict) return ids;
  const cos::Object* ap = dict->get("AP");
  if (!ap) return ids;
  const auto appearances = document.resolve_dictionary(*ap);
  if (!appearances) return ids;
  for (std::string_view key : {"N", "R", "D"}) {
    const cos::Object* value = appearances->get(key);
    if (!value) continue;
    // A reference may lead to a stream or to a dictionary of states, so the target is looked at
    // before deciding; a dictionary falls through to the code below. An /N of << /On 7 0 R /Off 8
    // 0 R >> gives objects 7 and 8, whichever state is current.
    if (auto id = value->as_reference()) {
      const auto target = document.get_object(id->number, id->generation);
      if (target->as_stream()) {
        ids.push_back(*id);
        continue;
      }
    }
    const auto states = document.resolve_dictionary(*value);
    if (!states) continue;
    for (const auto& state : states->entries()) {
      // Ids are taken here without checking that they lead to streams; the caller's scan passes
      // over those that do not.
      if (auto id = state.value.as_reference()) ids.push_back(*id);
    }
  }
  return ids;
}

// Content drawn with fonts the pass may prune but found outside the page
// content: annotation appearances, and the cells of tiling patterns the
// owners' and forms' resources list. Their glyphs must stay.
Result<void> scan_other_content(GlyphUseWalk& walk, std::span<const pages::PageEntry> pages,
                                std::span<const ResourceOwner> owners, std::span<const FormResources> forms,
                                PruneBudget& budget) {
  const cos::Document& document = *walk.document;
  IdSet scanned;
  const auto scan_id = [&](cos::ObjectId id) -> Result<void> {
    // Appearances and patterns are often shared between annotations or resource dictionaries; the
    // id is marked before the object is looked at, so it is decoded at most once here.
    if (!scanned.insert(id).second) return {};
    const auto object = document.get_object(id.number, id.generation);
    const cos::Stream* stream = object->as_stream();
    // Shading patterns are plain dictionaries without content, so they drop out here, while tiling
    // patterns are streams and go on.
    if (!stream) return {};
    cos::Dictionary resources;
    if (const cos::Object* stored = stream->dict.get("Resources")) {
      if (auto dict = deref_dict(document, *stored)) resources = std::move(*dict);
    }
    return scan_stream(walk, id, *stream, resources, budget);
  };
  for (const pages::PageEntry& page : pages) {
    const cos::Object* annots = page.dictionary.get("Annots");
    if (!annots) continue;
    const auto list = document.resolve(*annots);
    const cos::Array* items = list->as_array();
    if (!items) continue;
    for (const cos::Object& annotation : *items) {
      for (cos::ObjectId id : appearance_streams(document, annotation)) {
        if (auto done = scan_id(id); !done) return done;
      }
    }
  }
  const auto scan_patterns = [&](const cos::Dictionary& resources) -> Result<void> {
    const cos::Dictionary patterns = dict_entry(document, resources, "Pattern");
    for (const auto& entry : patterns.entries()) {
      if (auto id = entry.value.as_reference()) {
        if (auto done = scan_id(*id); !done) return done;
      }
    }
    return {};
  };
  for (const ResourceOwner& owner : owners) {
    if (auto resources = own_resources(document, owner.node)) {
      if (auto done = scan_patterns(*resources); !done) return done;
    }
  }
  // The form's dictionary was already copied when the forms were found, so it need not be read
  // from the document again.
  for (const FormResources& form : forms) {
    if (auto done = scan_patterns(form.resources); !done) return done;
  }
  return {};
}

}  // namespace

// Works in two phases: it first gathers the fonts and scans the content for the glyphs they show,
// then prunes. No font may be pruned before the last scan ends, since the same font can be shared
// by pages, forms, appearances and patterns, and a glyph seen only in the last of them must still
// be kept. An error while gathering returns before the document is changed.
Result<void> clean_resources(cos::Document& document, PruneBudget& budget) {
  const auto root = document.root_id();
  if (!root) return {};
  const auto catalog = document.get_object(root->number, root->generation);
  const cos::Dictionary* catalog_dict = detail::dict_of(*catalog);
  const auto pages_id = catalog_dict ? catalog_dict->get_reference("Pages") : std::nullopt;
  // Without a page tree reached by reference there is nothing to walk, which counts as success.
  if (!pages_id) return {};

  auto tree = resource_owners(document, *pages_id);
  if (!tree) return std::unexpected(std::move(tree.error()));
  auto forms = forms_of(document, tree->owners);
  if (!forms) return std::unexpected(std::move(forms.error()));

  Type3FontMap fonts;
  for (const ResourceOwner& owner : tree->owners) {
    if (auto resources = own_resources(document, owner.node)) {
      if (auto collected = collect_type3_fonts(document, *resources, fonts); !collected) {
        return std::unexpected(std::move(collected.error()));
      }
    }
  }
  for (const FormResources& form : *forms) {
    if (auto collected = collect_type3_fonts(document, form.resources, fonts); !collected) {
      return std::unexpected(std::move(collected.error()));
    }
  }
  // Documents without Type 3 fonts leave here, before any content stream is decoded.
  if (fonts.empty()) return {};

  GlyphNameTables tables;
  // The tables must be complete before scanning, because they turn the character codes in shown
  // strings into glyph names. One font with an encoding that cannot be read stops the whole pass.
  for (const auto& [id, font] : fonts) {
    auto table = glyph_name_table(document, font);
    if (!table) return std::unexpected(std::move(table.error()));
    tables.emplace(id, std::move(*table));
  }

  const pages::PageList listed = pages::walk(document);
  // Pages missing from a shortened list would not be scanned, and glyphs they show would look
  // unused.
  if (listed.truncated) return std::unexpected(refusal(msg::kPageTreeTooLarge));
  GlyphUse use;
  // The walk holds pointers to `tables` and `use` and gathers results across all the scans below,
  // so both must outlive it.
  GlyphUseWalk walk{&document, &tables, &use, {}, &budget};
  for (std::size_t index = 0; index < listed.pages.size(); ++index) {
    const pages::PageEntry& page = listed.pages[index];
    // Each page gets a fresh allowance for reading its contents, whereas `budget` is shared by the
    // whole pass.
    ContentBudget allowance;
    auto contents = page_contents(document, page.dictionary, index, allowance);
    if (!contents) return std::unexpected(std::move(contents.error()));
    cos::Dictionary resources;
    std::optional<cos::Dictionary> found;
    if (const cos::Object* stored = page.dictionary.get("Resources")) found = deref_dict(document, *stored);
    if (!found) {
      // A page without a usable dictionary of its own takes the one inherited from the owner
      // recorded for it in the tree walk.
      if (auto owner = tree->owner_of.find(page.id); owner != tree->owner_of.end()) {
        found = own_resources(document, tree->owners[owner->second].node);
      }
    }
    if (found) resources = std::move(*found);
    if (auto scanned = scan_glyph_use(walk, contents->bytes, page.id, resources, {}, 0); !scanned) {
      return std::unexpected(std::move(scanned.error()));
    }
  }

  IdSet reached;
  // Taken once, after the pages are scanned. Forms walked in the loop below are not added, so a
  // form drawn only from an unreached form is still scanned in its own right.
  for (const FormVisit& visit : walk.visits) reached.insert(visit.form);
  for (const FormResources& form : *forms) {
    if (reached.contains(form.form)) continue;
    const auto object = document.get_object(form.form.number, form.form.generation);
    const cos::Stream* stream = object->as_stream();
    if (!stream) continue;
    if (auto scanned = scan_stream(walk, form.form, *stream, form.resources, budget); !scanned)
      return scanned;
  }
  if (auto scanned = scan_other_content(walk, listed.pages, tree->owners, *forms, budget); !scanned) {
    return scanned;
  }

  // Iterates over the dictionary copies made while collecting, so changes to the document for one
  // font do not alter the entries still to come.
  for (const auto& [id, font] : fonts) {
    const auto shown = use.find(id);
    const std::unordered_set<std::string> none;
    // A font missing from `use` showed no glyph and is passed an empty set; `selected` then tells
    // a font that content still names from one it never mentions.
    if (auto pruned =
            prune_type3_font(document, tree->owners, *forms, id, font,
                             shown == use.end() ? none : shown->second, walk.selected.contains(id), budget);
        !pruned) {
      return pruned;
    }
  }
  return {};
}

}  // namespace vexa::redact
