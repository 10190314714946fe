// Annotations and form fields under redaction marks: covered annotations
// go with their replies, pop-ups and children, the applied Redact
// annotations go, and a covered widget takes its whole field with it.
#include <algorithm>
#include <unordered_set>

#include "forms/author/delete.hpp"
#include "forms/fields/read.hpp"
#include "pages/page_tree.hpp"
#include "redact/marks.hpp"
#include "redact/page_pass.hpp"
#include "redact/page_pass_internal.hpp"

namespace vexa::redact {

namespace {

// Annotation removal runs in stages joined by ApplyState. redact_page_annotations turns a page's
// /Annots entries into Records, marks the covered ones and what hangs on them, stores the
// shortened array, and notes removed ids, appearance objects and fields to delete.
// remove_orphaned_annotations follows the noted ids through the whole document until nothing more
// falls, and delete_covered_fields deletes the noted fields and drops direct widgets that still
// name them as /Parent. Both depend on what the first stage gathered, so they have to run after it
// has handled the page groups.
struct Record {
  std::optional<cos::ObjectId> id;
  std::optional<cos::Dictionary> dictionary;
  bool widget = false;
  std::optional<cos::ObjectId> in_reply_to;
  std::optional<cos::ObjectId> parent;
  std::optional<cos::ObjectId> popup;
  bool removed = false;
};

std::optional<cos::Dictionary> dictionary_of(const cos::Document& document, const cos::Object& entry) {
  return deref_dict(document, entry);
}

// An entry that resolves to no dictionary keeps its id and has the other members at their
// defaults. It cannot count as covered, yet an id that reached the removal set through another
// annotation still takes it out in redact_page_annotations.
Record make_record(const cos::Document& document, const cos::Object& entry) {
  Record record;
  record.id = entry.as_reference();
  record.dictionary = dictionary_of(document, entry);
  if (!record.dictionary) return record;
  const cos::Dictionary& d = *record.dictionary;
  record.widget = d.get_name("Subtype") == std::optional<std::string_view>("Widget");
  record.in_reply_to = d.get_reference("IRT");
  record.parent = d.get_reference("Parent");
  record.popup = popup_target(document, d);
  return record;
}

// The comparisons are strict, so rectangles that share just an edge or corner do not overlap. With
// a = 0..10 and b = 10..20 on x, the larger start is 10 and the smaller end is 10, and 10 < 10
// fails.
bool overlaps(const Rect& a, const Rect& b) {
  return std::max(a[0], b[0]) < std::min(a[2], b[2]) && std::max(a[1], b[1]) < std::min(a[3], b[3]);
}

bool covered(const cos::Document& document, const cos::Dictionary& annotation, std::span<const Rect> areas) {
  const std::optional<Rect> rect = rect_of(document, annotation.get("Rect"));
  if (!rect) return false;
  return std::ranges::any_of(areas, [&](const Rect& area) { return overlaps(*rect, area); });
}

// Adds the annotation's appearance objects, or sets the overflow flag.
void collect_appearances(const cos::Document& document, const cos::Dictionary& annotation,
                         ApplyState& state) {
  if (state.appearance_overflow) return;
  auto refs = appearance_refs(document, annotation);
  if (!refs) {
    state.appearance_overflow = true;
    return;
  }
  state.removed_appearances.insert(refs->begin(), refs->end());
}

// Gives a copy, so callers can edit it and hand it to replace_object; a missing page object comes
// back as null, not as a failure.
cos::Object page_object(const cos::Document& document, cos::ObjectId page) {
  const cos::ObjectPtr stored = document.get_object(page.number, page.generation);
  return stored ? *stored : cos::Object::null();
}

}  // namespace

std::optional<cos::ObjectId> popup_target(const cos::Document& document, const cos::Dictionary& annotation) {
  const std::optional<cos::ObjectId> id = annotation.get_reference("Popup");
  if (!id) return std::nullopt;
  const std::optional<cos::Dictionary> popup = deref_dict(document, cos::Object::reference(*id));
  // The target must itself be a Popup: callers put the returned id among the removed annotations,
  // and a /Popup entry that points at something else would otherwise take an unrelated annotation
  // with it.
  if (!popup || popup->get_name("Subtype") != std::optional<std::string_view>("Popup")) return std::nullopt;
  return id;
}

std::expected<void, cos::Error> store_page_annots(cos::Document& document, cos::ObjectId page,
                                                  cos::Array annots) {
  cos::Object copy = page_object(document, page);
  cos::Dictionary* dictionary = copy.as_dictionary();
  if (!dictionary) {
    if (cos::Stream* stream = copy.as_stream()) dictionary = &stream->dict;
  }
  if (!dictionary) return std::unexpected(cos::Error::not_dictionary(page));
  // A page left without annotations loses the key. Otherwise the array is written into the page
  // itself, even where /Annots was a reference, so another page that shared the old array object
  // keeps its entries.
  if (annots.empty())
    dictionary->remove("Annots");
  else
    dictionary->set("Annots", cos::Object::array(std::move(annots)));
  return replace_object(document, page, std::move(copy));
}

// Collects the ids of /AP itself, of its N, R and D values and of the states one level below. Ids
// may repeat, and repeats count towards kAppearanceRefs. An empty vector means no references;
// nullopt means the limit was passed.
std::optional<std::vector<cos::ObjectId>> appearance_refs(const cos::Document& document,
                                                          const cos::Dictionary& annotation) {
  std::vector<cos::ObjectId> ids;
  const cos::Object* ap = annotation.get("AP");
  if (!ap) return ids;
  if (auto id = ap->as_reference()) ids.push_back(*id);
  const std::optional<cos::Dictionary> appearances = deref_dict(document, *ap);
  if (!appearances) return ids;
  for (std::string_view key : {"N", "R", "D"}) {
    const cos::Object* value = appearances->get(key);
    if (!value) continue;
    if (auto id = value->as_reference()) ids.push_back(*id);
    const cos::ObjectPtr resolved = document.resolve(*value);
    // A state sub-dictionary (a stream is the appearance itself).
    const cos::Dictionary* states = resolved ? resolved->as_dictionary() : nullptr;
    if (!states) continue;
    for (const auto& state : states->entries()) {
      if (ids.size() > kAppearanceRefs) return std::nullopt;
      if (auto id = state.value.as_reference()) ids.push_back(*id);
    }
  }
  if (ids.size() > kAppearanceRefs) return std::nullopt;
  return ids;
}

// Handles covered annotations first, then replies, then pop-ups and children, and stores the array
// last. A page number past the end, or a page without annotations, succeeds without change.
Result<void> redact_page_annotations(cos::Document& document, const PageGroup& group, ApplyState& state) {
  const auto index = pages::page_index(document);
  if (!index || index->truncated) return std::unexpected(RedactError::cos(refusal(msg::kPageTreeTooLarge)));
  if (group.page >= index->pages.size()) return {};
  const cos::ObjectId page = index->pages[group.page].id;
  const std::optional<cos::Dictionary> page_dictionary = deref_dict(document, page_object(document, page));
  if (!page_dictionary) return {};
  const std::vector<cos::Object> entries = annots_of(document, *page_dictionary);
  if (entries.empty()) return {};

  std::vector<Rect> areas;
  IdSet marks;
  for (const RedactionMark& mark : group.marks) {
    areas.insert(areas.end(), mark.areas.begin(), mark.areas.end());
    marks.insert(mark.annotation);
  }

  std::vector<Record> records;
  records.reserve(entries.size());
  for (const cos::Object& entry : entries) records.push_back(make_record(document, entry));

  // Removal list (reference ids) and flags on direct entries share `removed`.
  IdSet removal;
  auto remove = [&](Record& record) {
    record.removed = true;
    if (record.id) removal.insert(*record.id);
  };
  // Finds the field a widget belongs to: the owner recorded for its id comes first, and /Parent
  // serves when there is no id or no record. Two covered widgets of one field add it to the list
  // once.
  auto schedule_field = [&](const Record& record) {
    std::optional<cos::ObjectId> field;
    if (record.id) {
      for (const auto& [widget, owner] : state.widget_fields)
        if (widget == *record.id) {
          field = owner;
          break;
        }
    }
    if (!field) field = record.parent;
    if (field && std::ranges::find(state.fields_to_delete, *field) == state.fields_to_delete.end())
      state.fields_to_delete.push_back(*field);
  };

  for (Record& record : records) {
    if (!record.dictionary) continue;
    const std::optional<std::string_view> subtype = record.dictionary->get_name("Subtype");
    if (subtype == "Redact") {
      // Redact annotations that belong to no mark in this group stay, even when they lie under one
      // of its areas.
      if (record.id && marks.contains(*record.id)) remove(record);
      continue;
    }
    // Pop-ups are not judged by their own rectangle; they go with the annotation that owns them,
    // through its /Popup or their /Parent.
    if (subtype == "Popup") continue;
    if (!covered(document, *record.dictionary, areas)) continue;
    remove(record);
    if (record.widget) schedule_field(record);
  }

  // Replies, and replies to replies, until a pass removes nothing.
  for (bool more = true; more;) {
    // A reply may stand before the one it answers, so one pass is not enough: with C replying to B
    // and B to A, listed as C, B, A and A covered, the first pass removes B and the second C. A
    // pass that removes nothing ends the loop.
    more = false;
    for (Record& record : records) {
      if (record.removed || !record.dictionary || record.widget || !record.in_reply_to) continue;
      if (!removal.contains(*record.in_reply_to)) continue;
      remove(record);
      more = true;
    }
  }

  for (const Record& record : records)
    if (record.removed && record.dictionary) collect_appearances(document, *record.dictionary, state);

  // Additions go to a copy while /Parent is tested against `removal`, which no longer changes, so
  // the result does not depend on the order of the entries.
  IdSet removal_set = removal;
  for (const Record& record : records)
    if (record.removed && record.popup) removal_set.insert(*record.popup);
  for (Record& record : records) {
    if (!record.dictionary || !record.parent || !removal.contains(*record.parent)) continue;
    if (record.id)
      removal_set.insert(*record.id);
    else
      record.removed = true;
  }
  // The ids outlive this page here: remove_orphaned_annotations finds replies, pop-ups and
  // children on other pages from this set.
  state.removed_annotations.insert(removal_set.begin(), removal_set.end());

  cos::Array kept;
  bool dropped = false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Record& record = records[i];
    // Entries with an id are judged by the id alone, so an annotation listed twice goes both
    // times; the flag decides for direct entries.
    const bool goes = record.id ? removal_set.contains(*record.id) : record.removed;
    if (goes)
      dropped = true;
    else
      kept.push_back(entries[i]);
  }
  if (!dropped) return {};
  if (auto stored = store_page_annots(document, page, std::move(kept)); !stored)
    return std::unexpected(RedactError::cos(std::move(stored.error())));
  return {};
}

Result<void> remove_orphaned_annotations(cos::Document& document, ApplyState& state) {
  const auto index = pages::page_index(document);
  if (!index || index->truncated) return std::unexpected(RedactError::cos(refusal(msg::kPageTreeTooLarge)));
  // A dropped annotation may be what an entry on an earlier page answers, so whole rounds repeat.
  // If page 3 loses reply R in round one, a reply to R on page 1 goes in round two. Each further
  // round needs a new id or a dropped direct entry, and both run out.
  for (bool changed = true; changed;) {
    changed = false;
    // The page objects do not move while /Annots is rewritten: the index holds.
    for (const pages::IndexedPage& indexed : index->pages) {
      const std::optional<cos::Dictionary> page = deref_dict(document, page_object(document, indexed.id));
      if (!page) continue;
      const std::vector<cos::Object> entries = annots_of(document, *page);
      if (entries.empty()) continue;
      cos::Array kept;
      bool dropped = false;
      for (const cos::Object& entry : entries) {
        const Record record = make_record(document, entry);
        bool goes = false;
        if (record.dictionary) {
          goes = (record.id && state.removed_annotations.contains(*record.id)) ||
                 (record.parent && state.removed_annotations.contains(*record.parent)) ||
                 (record.in_reply_to && !record.widget &&
                  state.removed_annotations.contains(*record.in_reply_to));
        }
        if (!goes) {
          kept.push_back(entry);
          continue;
        }
        dropped = true;
        collect_appearances(document, *record.dictionary, state);
        if (record.id) {
          // An id already in the set brings no new dependants, so it alone does not call for
          // another round.
          if (state.removed_annotations.insert(*record.id).second) changed = true;
        } else {
          changed = true;
          // Nothing can point at a direct annotation by id, so its pop-up has to be entered by the
          // pop-up's own id.
          if (record.popup) state.removed_annotations.insert(*record.popup);
        }
      }
      if (!dropped) continue;
      if (auto stored = store_page_annots(document, indexed.id, std::move(kept)); !stored)
        return std::unexpected(RedactError::cos(std::move(stored.error())));
    }
  }
  return {};
}

Result<void> delete_covered_fields(cos::Document& document, ApplyState& state) {
  if (state.fields_to_delete.empty()) return {};
  // The form is read once: deleting one field leaves the others' objects
  // where they were.
  const forms::Form form = forms::read_form(document);
  std::unordered_set<cos::ObjectId, cos::ObjectIdHash> known;
  for (const forms::Field& field : form.fields) known.insert(field.object.id());
  for (const cos::ObjectId& field : state.fields_to_delete) {
    // Scheduled ids that the form does not list are passed over here but still count when direct
    // widgets are dropped below.
    if (!known.contains(field)) continue;
    auto deleted = forms::author::delete_field_by_ref(document, forms::ObjRef::of(field));
    if (!deleted) {
      if (deleted.error().kind() == forms::FormError::Kind::NoSuchField) continue;
      return std::unexpected(RedactError::form(std::move(deleted.error())));
    }
  }

  const IdSet fields(state.fields_to_delete.begin(), state.fields_to_delete.end());
  const auto index = pages::page_index(document);
  if (!index || index->truncated) return std::unexpected(RedactError::cos(refusal(msg::kPageTreeTooLarge)));
  for (const pages::IndexedPage& indexed : index->pages) {
    const cos::Object object = page_object(document, indexed.id);
    const std::optional<cos::Dictionary> page = deref_dict(document, object);
    if (!page) {
      if (object.kind() == cos::Kind::Null) continue;
      return std::unexpected(RedactError::cos(cos::Error::not_dictionary(indexed.id)));
    }
    const cos::Object* annots = page->get("Annots");
    if (!annots) continue;
    const std::vector<cos::Object> entries = annots_of(document, *page);
    cos::Array kept;
    bool dropped = false;
    for (const cos::Object& entry : entries) {
      // An entry that is a reference has no direct dictionary here and is kept; this pass is for
      // widgets written straight into the array, which have no object id.
      const cos::Dictionary* direct = entry.as_dictionary();
      const std::optional<cos::ObjectId> parent = direct ? direct->get_reference("Parent") : std::nullopt;
      if (parent && fields.contains(*parent)) {
        dropped = true;
        continue;
      }
      kept.push_back(entry);
    }
    if (!dropped) continue;
    if (auto stored = store_page_annots(document, indexed.id, std::move(kept)); !stored)
      return std::unexpected(RedactError::cos(std::move(stored.error())));
  }
  return {};
}

}  // namespace vexa::redact
