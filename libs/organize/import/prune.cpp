// Pruning XObject dictionaries: a walk over everything that can invoke an
// XObject by name (page content, the forms it draws, annotation
// appearances, tiling patterns, soft-mask groups, Type 3 glyphs), then one
// pass that removes the names nobody invoked.
#include "organize/import/prune.hpp"

#include <string_view>

#include "content/content.hpp"
#include "organize/catalog.hpp"
#include "organize/page_list.hpp"

namespace vexa::organize {

namespace {

// A stream counts through its own dictionary, so a reference that leads to a stream can still
// serve as a resources or page dictionary. The pointer points into `value`, so the caller has to
// hold the object for as long as it uses the result.
const cos::Dictionary* dictionary_or_stream(const cos::Object& value) {
  if (const cos::Dictionary* dict = value.as_dictionary()) return dict;
  if (const cos::Stream* stream = value.as_stream()) return &stream->dict;
  return nullptr;
}

// Runs the reachability walk over every value of a dictionary, until it
// gives up.
void mark_values_reachable(XObjectUsage& state, const cos::Dictionary& dict) {
  for (const cos::Dictionary::Entry& entry : dict.entries()) {
    if (state.exhausted) return;
    mark_reachable(state, entry.value);
  }
}

// What cannot be walked precisely is kept whole: the resources' own XObject
// dictionary, and every XObject dictionary that anything the resources reach
// may draw from (forms, patterns and soft masks inside them may share
// dictionaries with content that was walked).
void keep_everything_reachable(XObjectUsage& state, const cos::Dictionary& resources, DictLocation location) {
  mark_type3_resources(state, resources, location);
  // The reachability walk notes locations only for the references it meets. An XObject dictionary
  // written directly in these resources has no reference of its own, so it would still be pruned
  // without this call.
  keep_xobjects_whole(state, resources, location);
  mark_values_reachable(state, resources);
}

void walk_form(XObjectUsage& state, cos::ObjectId form_id, const cos::Stream& form,
               const cos::Dictionary& current, DictLocation current_location, std::size_t depth);

// The resources a form's content draws with, and their location; none when
// its /Resources is neither absent nor a dictionary.
std::optional<std::pair<cos::Dictionary, DictLocation>> form_resources(XObjectUsage& state,
                                                                       cos::ObjectId form_id,
                                                                       const cos::Stream& form,
                                                                       const cos::Dictionary& current,
                                                                       DictLocation current_location) {
  const cos::Object* entry = form.dict.get("Resources");
  // A form without resources draws with those of whoever invoked it. The location travels with the
  // copy, so the names the form uses are counted against the invoker's XObject dictionary.
  if (entry == nullptr) return std::pair{current, current_location};
  if (const auto id = entry->as_reference()) {
    const cos::ObjectPtr value = state.document.get_object(id->number, id->generation);
    if (const cos::Dictionary* dict = dictionary_or_stream(*value))
      return std::pair{*dict, DictLocation{0, *id}};
    return std::nullopt;
  }
  if (const cos::Dictionary* dict = entry->as_dictionary()) {
    // An XObject dictionary written directly in a form's own resources is
    // never pruned; the dictionaries it refers to are handled as usual.
    state.keep_whole.insert(DictLocation{2, form_id});
    // Level 1 means the Resources entry of the form object itself. A direct XObject dictionary
    // inside it comes out of xobject_dictionary at level 2, the location just put in keep_whole.
    return std::pair{*dict, DictLocation{1, form_id}};
  }
  return std::nullopt;
}

void walk_form(XObjectUsage& state, cos::ObjectId form_id, const cos::Stream& form,
               const cos::Dictionary& current, DictLocation current_location, std::size_t depth) {
  if (state.exhausted) return;
  auto resources = form_resources(state, form_id, form, current, current_location);
  if (!resources) return;
  // Marking the visit before walking ends cycles, such as a form that draws itself. The resources'
  // location belongs to the key because a form without its own resources means different names
  // under each invoker: drawn from resources at {0, 5} and at {0, 8}, it is walked twice. Depth is
  // left out without loss, since a form first met at the depth limit already had all it may use
  // kept whole.
  if (!state.visited_forms.insert(FormVisit{form_id, resources->second}).second) return;
  auto decoded = state.document.resolve_stream_params(form).decode(kMaxFormBytes);
  if (decoded) {
    walk_content_xobjects(state, *decoded, resources->first, resources->second, depth);
  } else {
    // Content that does not decode, within kMaxFormBytes, cannot be searched for names, so all
    // that its resources lead to has to stay.
    keep_everything_reachable(state, resources->first, resources->second);
  }
}

// A stream reached through a reference, with its id.
std::optional<std::pair<cos::ObjectId, cos::ObjectPtr>> referenced_stream(const cos::Document& document,
                                                                          const cos::Object& value) {
  // The id is needed as the key in visited_forms, and the returned pointer keeps the stream alive
  // while the caller walks it.
  const auto id = value.as_reference();
  if (!id) return std::nullopt;
  cos::ObjectPtr target = document.get_object(id->number, id->generation);
  if (target->as_stream() == nullptr) return std::nullopt;
  return std::pair{*id, std::move(target)};
}

// Tiling patterns and soft-mask groups draw content of their own, which may
// invoke XObjects; every one the resources hold is walked, used or not.
void walk_resource_forms(XObjectUsage& state, const cos::Dictionary& resources, DictLocation location,
                         std::size_t depth) {
  const cos::Document& document = state.document;
  if (const cos::Object* patterns = resources.get("Pattern")) {
    const cos::ObjectPtr dict_value = document.resolve(*patterns);
    if (const cos::Dictionary* dict = dict_value->as_dictionary()) {
      for (const cos::Dictionary::Entry& entry : dict->entries()) {
        // Shading patterns are plain dictionaries without content, so they drop out here. Walking
        // a pattern with these same resources comes back to this function; visited_forms is what
        // stops the recursion, since a second visit to the same pair returns at once.
        if (auto pattern = referenced_stream(document, entry.value)) {
          walk_form(state, pattern->first, *pattern->second->as_stream(), resources, location, depth + 1);
        }
      }
    }
  }
  if (const cos::Object* states = resources.get("ExtGState")) {
    const cos::ObjectPtr dict_value = document.resolve(*states);
    if (const cos::Dictionary* dict = dict_value->as_dictionary()) {
      for (const cos::Dictionary::Entry& entry : dict->entries()) {
        const cos::ObjectPtr gs = document.resolve(entry.value);
        const cos::Dictionary* gs_dict = gs->as_dictionary();
        // SMask may also be the name None, which is not a dictionary and so leads to no group. A
        // mask dictionary holds the form it draws under G.
        const cos::Object* mask = gs_dict ? gs_dict->get("SMask") : nullptr;
        if (mask == nullptr) continue;
        const cos::ObjectPtr mask_value = document.resolve(*mask);
        const cos::Dictionary* mask_dict = mask_value->as_dictionary();
        const cos::Object* group = mask_dict ? mask_dict->get("G") : nullptr;
        if (group == nullptr) continue;
        if (auto form = referenced_stream(document, *group)) {
          walk_form(state, form->first, *form->second->as_stream(), resources, location, depth + 1);
        }
      }
    }
  }
}

// The appearance streams of a page's annotations, drawn like forms on the
// page (an appearance without resources falls back to the page's).
void walk_annotation_appearances(XObjectUsage& state, const cos::Dictionary& page,
                                 const cos::Dictionary& resources, DictLocation location) {
  const cos::Document& document = state.document;
  const cos::Object* annots = page.get("Annots");
  if (annots == nullptr) return;
  const cos::ObjectPtr list = document.resolve(*annots);
  const cos::Array* items = list->as_array();
  if (items == nullptr) return;
  for (const cos::Object& item : *items) {
    const cos::ObjectPtr annot = document.resolve(item);
    const cos::Dictionary* annot_dict = annot->as_dictionary();
    const cos::Object* ap = annot_dict ? annot_dict->get("AP") : nullptr;
    if (ap == nullptr) continue;
    const cos::ObjectPtr ap_value = document.resolve(*ap);
    const cos::Dictionary* ap_dict = ap_value->as_dictionary();
    if (ap_dict == nullptr) continue;
    // Each of the normal, rollover and down appearances is either one stream or a dictionary of
    // streams keyed by state. All the states are walked, not just the current one, because a
    // viewer may switch to another later.
    for (std::string_view kind : {"N", "R", "D"}) {
      const cos::Object* appearance = ap_dict->get(kind);
      if (appearance == nullptr) continue;
      if (auto form = referenced_stream(document, *appearance)) {
        // Depth 1, as for a form that the page content draws directly.
        walk_form(state, form->first, *form->second->as_stream(), resources, location, 1);
        continue;
      }
      // A dictionary of appearance states.
      const cos::ObjectPtr states = document.resolve(*appearance);
      const cos::Dictionary* states_dict = states->as_dictionary();
      if (states_dict == nullptr) continue;
      for (const cos::Dictionary::Entry& entry : states_dict->entries()) {
        if (auto form = referenced_stream(document, entry.value)) {
          walk_form(state, form->first, *form->second->as_stream(), resources, location, 1);
        }
      }
    }
  }
}

// The form's default resources may be used by appearances made later.
void keep_default_resources(XObjectUsage& state) {
  const cos::Document& document = state.document;
  const auto root = document.root_id();
  if (!root) return;
  const cos::ObjectPtr catalog = document.get_object(root->number, root->generation);
  const cos::Dictionary* catalog_dict = catalog->as_dictionary();
  const cos::Object* acroform = catalog_dict ? catalog_dict->get("AcroForm") : nullptr;
  if (acroform == nullptr) return;
  const cos::ObjectPtr form_value = document.resolve(*acroform);
  const cos::Dictionary* form_dict = form_value->as_dictionary();
  const cos::Object* dr = form_dict ? form_dict->get("DR") : nullptr;
  if (dr == nullptr) return;
  // The location depends on which links are direct. A referenced DR is its own object at level 0;
  // a direct DR in a referenced AcroForm is at level 1 of that object; with both direct it is at
  // level 2 of the catalog. A direct XObject dictionary in that last case gets level 3, which the
  // content walks do not record, so pruning does not touch it.
  DictLocation location{2, *root};
  if (const auto dr_id = dr->as_reference()) {
    location = DictLocation{0, *dr_id};
  } else if (const auto form_id = acroform->as_reference()) {
    location = DictLocation{1, *form_id};
  }
  const cos::ObjectPtr dr_value = document.resolve(*dr);
  if (const cos::Dictionary* dr_dict = dr_value->as_dictionary())
    keep_xobjects_whole(state, *dr_dict, location);
}

// Removes the names not in `names`; answers whether any was removed.
bool remove_unused(cos::Dictionary& xobjects, const std::set<std::string>& names) {
  // The keys are collected first because removing entries while iterating over them would disturb
  // the iteration.
  std::vector<std::string> unused;
  for (const cos::Dictionary::Entry& entry : xobjects.entries()) {
    if (!names.contains(entry.key)) unused.push_back(entry.key);
  }
  for (const std::string& key : unused) xobjects.remove(key);
  return !unused.empty();
}

// Finds the dictionary again from its location and rewrites the object that holds it. Level 0 is
// the XObject dictionary itself, level 1 a resources object with a direct XObject entry, and level
// 2 a page or form whose direct Resources has a direct XObject entry.
std::expected<void, Error> prune_at(cos::Document& document, DictLocation location,
                                    const std::set<std::string>& names) {
  const cos::ObjectId id = location.id;
  // The edit is made on a copy, so each early return leaves the document as it was, and an object
  // that loses no name is not replaced.
  cos::Object object = *document.get_object(id.number, id.generation);
  cos::Dictionary* dict = object.as_dictionary();
  // A form keeps its Resources in its stream's dictionary. The pointer leads into `object`, so
  // replacing the whole object below carries the edit and the stream data together.
  if (dict == nullptr && object.as_stream() != nullptr) dict = &object.as_stream()->dict;
  if (location.level == 0) {
    if (dict == nullptr) return std::unexpected(Error::cos(cos::Error::not_dictionary(id)));
    if (!remove_unused(*dict, names)) return {};
  } else {
    if (dict == nullptr) return {};
    cos::Dictionary* holder = dict;
    if (location.level == 2) {
      cos::Object* resources = dict->get("Resources");
      holder = resources ? resources->as_dictionary() : nullptr;
      // Without a direct Resources dictionary in this object there is nothing here to prune, and
      // that is not an error.
      if (holder == nullptr) return {};
    }
    cos::Object* xobjects = holder->get("XObject");
    cos::Dictionary* xobject_dict = xobjects ? xobjects->as_dictionary() : nullptr;
    if (xobject_dict == nullptr || !remove_unused(*xobject_dict, names)) return {};
  }
  if (auto replaced = document.replace_object(id.number, id.generation, std::move(object)); !replaced) {
    return std::unexpected(Error::cos(std::move(replaced.error())));
  }
  return {};
}

}  // namespace

std::optional<std::pair<cos::Dictionary, DictLocation>> xobject_dictionary(const cos::Document& document,
                                                                           const cos::Dictionary& resources,
                                                                           DictLocation location) {
  const cos::Object* entry = resources.get("XObject");
  if (entry == nullptr) return std::nullopt;
  if (const auto id = entry->as_reference()) {
    const cos::ObjectPtr value = document.resolve(*entry);
    // A referenced dictionary is identified by its own id, whatever refers to it. Two resources
    // dictionaries sharing one XObject dictionary therefore add their names to the same entry of
    // `used`, and neither loses what the other draws.
    if (const cos::Dictionary* dict = value->as_dictionary()) return std::pair{*dict, DictLocation{0, *id}};
    return std::nullopt;
  }
  if (const cos::Dictionary* dict = entry->as_dictionary()) {
    // A direct dictionary lies one entry below its resources: {0, 7} gives {1, 7}, and resources
    // direct in page 4, at {1, 4}, give {2, 4}. prune_at follows the same steps back down.
    return std::pair{*dict, DictLocation{static_cast<std::uint8_t>(location.level + 1), location.id}};
  }
  return std::nullopt;
}

void keep_xobjects_whole(XObjectUsage& state, const cos::Dictionary& resources, DictLocation location) {
  if (auto xobjects = xobject_dictionary(state.document, resources, location)) {
    // At pruning time keep_whole outranks `used`, so it does not matter whether names were
    // recorded for this location before or after this call.
    state.keep_whole.insert(xobjects->second);
  }
}

void mark_type3_resources(XObjectUsage& state, const cos::Dictionary& resources, DictLocation location) {
  if (state.exhausted) return;
  const cos::Object* fonts = resources.get("Font");
  if (fonts == nullptr) return;
  const cos::ObjectPtr fonts_value = state.document.resolve(*fonts);
  const cos::Dictionary* font_dict = fonts_value->as_dictionary();
  if (font_dict == nullptr) return;
  // Giving up here cancels pruning for the whole document, not just for these resources, because
  // glyphs left unexamined could draw from dictionaries shared with other pages.
  if (font_dict->size() > kMaxFontEntries) {
    state.exhausted = true;
    return;
  }
  for (const cos::Dictionary::Entry& entry : font_dict->entries()) {
    if (state.exhausted) return;
    const cos::ObjectPtr font = state.document.resolve(entry.value);
    const cos::Dictionary* dict = font->as_dictionary();
    if (dict == nullptr || !dict->get("Subtype") || !dict->get("Subtype")->is_name("Type3")) continue;
    if (const cos::Object* own = dict->get("Resources")) {
      const auto id = entry.value.as_reference();
      // Only a font with its own resources can be skipped once seen, as what it uses is the same
      // everywhere. A font without them borrows from the resources that list it, so the branch
      // below has to run again for each such dictionary.
      if (id && !state.visited_type3_fonts.insert(*id).second) continue;
      // The glyph procedures are not parsed for names; everything their resources lead to is kept
      // instead.
      mark_reachable(state, *own);
    } else {
      // The glyphs draw with these resources.
      keep_xobjects_whole(state, resources, location);
      mark_values_reachable(state, resources);
      if (state.exhausted) return;
    }
  }
}

void walk_content_xobjects(XObjectUsage& state, cos::BytesView bytes, const cos::Dictionary& resources,
                           DictLocation location, std::size_t depth) {
  if (state.exhausted) return;
  // This comes before the depth check and the XObject lookup because text in a Type 3 font can
  // draw XObjects even where the content has no Do of its own.
  mark_type3_resources(state, resources, location);
  // With a limit of 9, the page at depth 0 and forms at depths 1 to 8 are parsed, and a form at
  // depth 9 is kept whole with all it reaches. This bounds the recursion through walk_form.
  if (depth >= kMaxFormDepth) {
    // Not parsed: whatever it may draw stays.
    keep_xobjects_whole(state, resources, location);
    mark_values_reachable(state, resources);
    return;
  }
  // Has to come before the return below: patterns and masks may invoke XObjects from their own
  // resources even when these resources have no XObject dictionary.
  walk_resource_forms(state, resources, location, depth);
  auto xobjects = xobject_dictionary(state.document, resources, location);
  if (!xobjects) return;
  const auto& [dict, xobjects_location] = *xobjects;

  const content::Content parsed = content::parse(bytes);
  for (const content::Operation& operation : parsed.operations) {
    if (state.exhausted) return;
    if (operation.op != "Do" || operation.operands.empty()) continue;
    const auto name = operation.operands.front().as_name();
    if (!name) continue;
    // The name is recorded before its target is examined, so images, which the checks below pass
    // over, count as used as well as forms.
    state.used[xobjects_location].emplace(*name);
    const cos::Object* target = dict.get(*name);
    if (target == nullptr) continue;
    const auto form = referenced_stream(state.document, *target);
    if (!form) continue;
    const cos::Stream& stream = *form->second->as_stream();
    const cos::Object* subtype = stream.dict.get("Subtype");
    if (subtype == nullptr || !subtype->is_name("Form")) continue;
    // These resources go along as the fallback for a form that has none of its own.
    walk_form(state, form->first, stream, resources, location, depth + 1);
  }
}

void mark_reachable_step(XObjectUsage& state, const cos::Object& value, std::vector<cos::ObjectId>& pending) {
  if (state.exhausted) return;
  if (state.budget == 0) {
    state.exhausted = true;
    return;
  }
  // The value itself costs one step, and each container is then charged for its direct contents
  // before they are pushed. An array of three numbers costs 1 + 3, taking a budget of 10,000 to
  // 9,996. Charging first keeps an oversized container from filling the stack.
  --state.budget;
  std::vector<const cos::Object*> stack{&value};
  auto charge = [&state](std::size_t count) {
    if (state.budget < count) {
      state.exhausted = true;
      return false;
    }
    state.budget -= count;
    return true;
  };
  while (!stack.empty()) {
    const cos::Object* item = stack.back();
    stack.pop_back();
    if (const cos::Array* items = item->as_array()) {
      if (!charge(items->size())) return;
      for (const cos::Object& element : *items) stack.push_back(&element);
    } else if (const cos::Dictionary* dict = dictionary_or_stream(*item)) {
      if (!charge(dict->size())) return;
      for (const cos::Dictionary::Entry& entry : dict->entries()) stack.push_back(&entry.value);
    } else if (const auto id = item->as_reference()) {
      // What the referenced object is, is not yet known: it may be an XObject dictionary, a
      // resources dictionary holding one, or a page or form holding one two entries down. All
      // three locations are kept; one that matches no dictionary has no effect.
      for (std::uint8_t level = 0; level <= 2; ++level) state.keep_whole.insert(DictLocation{level, *id});
      // visited_objects lasts for the whole pruning walk, so an object reached from several pages
      // is opened once and its contents are charged once.
      if (state.visited_objects.insert(*id).second) pending.push_back(*id);
    }
  }
}

void mark_reachable(XObjectUsage& state, const cos::Object& value) {
  std::vector<cos::ObjectId> pending;
  mark_reachable_step(state, value, pending);
  while (!state.exhausted && !pending.empty()) {
    const cos::ObjectId id = pending.back();
    pending.pop_back();
    // Held in a local because the step keeps raw pointers into this object until it returns.
    // Working from a list instead of recursing keeps long reference chains off the call stack.
    const cos::ObjectPtr object = state.document.get_object(id.number, id.generation);
    mark_reachable_step(state, *object, pending);
  }
}

// Works in two phases: every page is walked before any dictionary is changed, because pages may
// share one. If page 1 draws Im1 and page 2 draws Im2 from the dictionary at {0, 5}, both names
// are in `used` by the time Im3 is removed.
std::expected<void, Error> prune_xobject_dictionaries(cos::Document& document) {
  XObjectUsage state(document);
  auto listed = pages(document);
  if (!listed) return std::unexpected(listed.error());
  for (const PageRef& page : *listed) {
    std::optional<std::pair<cos::Dictionary, DictLocation>> resources;
    if (const cos::Object* entry = page.inherited.get("Resources")) {
      if (const auto id = entry->as_reference()) {
        const cos::ObjectPtr value = document.get_object(id->number, id->generation);
        if (const cos::Dictionary* dict = dictionary_or_stream(*value))
          resources.emplace(*dict, DictLocation{0, *id});
      } else if (const cos::Dictionary* dict = entry->as_dictionary()) {
        resources.emplace(*dict, DictLocation{1, page.id});
      }
    }
    const cos::ObjectPtr page_value = document.get_object(page.id.number, page.id.generation);
    const cos::Dictionary* page_dict = dictionary_or_stream(*page_value);
    if (page_dict == nullptr) continue;
    // Appearances without resources of their own fall back to the page's.
    const cos::Dictionary no_resources;
    // Done before the check for missing resources, since an appearance may bring its own and
    // invoke XObjects on a page that has none.
    walk_annotation_appearances(state, *page_dict, resources ? resources->first : no_resources,
                                resources ? resources->second : DictLocation{1, page.id});
    if (!resources) continue;
    const cos::Object* contents = page_dict->get("Contents");
    if (contents == nullptr) continue;
    auto bytes = decode_stream(document, *contents);
    if (!bytes) {
      keep_everything_reachable(state, resources->first, resources->second);
    } else if (!bytes->empty()) {
      walk_content_xobjects(state, *bytes, resources->first, resources->second, 0);
    }
  }
  keep_default_resources(state);
  // Giving up counts as success: the document is still valid, only larger than it could be.
  if (state.exhausted) return {};
  for (const auto& [location, names] : state.used) {
    if (state.keep_whole.contains(location)) continue;
    // An error stops the pass, and dictionaries pruned before it stay pruned.
    if (auto pruned = prune_at(document, location, names); !pruned) return pruned;
  }
  return {};
}

}  // namespace vexa::organize
