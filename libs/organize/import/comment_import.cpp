// Importing the comments of another document page by page: gathering the
// comments and their reply threads, choosing for each the annotation it
// replaces or a new number, copying them with their pop-ups, and writing
// each changed page's /Annots once.
#include <algorithm>
#include <cmath>

#include "organize/catalog.hpp"
#include "organize/comments.hpp"
#include "organize/import/import.hpp"
#include "organize/page_list.hpp"

namespace vexa::organize::comments {

namespace {

// The /F bit that forbids changing or deleting an annotation.
constexpr std::int64_t kLockedFlag = 128;

// How a listed comment replies to another.
struct ReplyState {
  enum class Kind : std::uint8_t { NoReply, Reference, NotReference };
  Kind kind = Kind::NoReply;
  cos::ObjectId to;
};

struct PagePair {
  cos::ObjectId source;
  cos::ObjectId target;
};

struct QueuedWrite {
  std::size_t page = 0;
  cos::ObjectId id;
  cos::Dictionary dictionary;
};

using IdMap = import::IdMap;

// The source page's /Annots array, resolved and held; none when the page
// has no array there.
cos::ObjectPtr annots_of(const cos::Document& document, cos::ObjectId page, const cos::Array** items) {
  *items = nullptr;
  const cos::ObjectPtr object = document.get_object(page.number, page.generation);
  const cos::Dictionary* dict = dictionary_of(*object);
  const cos::Object* annots = dict != nullptr ? dict->get("Annots") : nullptr;
  if (annots == nullptr) return nullptr;
  cos::ObjectPtr list = document.resolve(*annots);
  *items = list->as_array();
  return list;
}

// The text of a resolved /NM string.
std::optional<std::string> nm_text(const cos::Document& document, const cos::Dictionary& dict) {
  const cos::Object* nm = dict.get("NM");
  if (nm == nullptr) return std::nullopt;
  const cos::ObjectPtr value = document.resolve(*nm);
  const cos::StringValue* text = value->as_string();
  if (text == nullptr) return std::nullopt;
  return cos::decode_text_string(text->bytes);
}

ReplyState reply_state(const cos::Dictionary& dict) {
  if (!dict.contains("IRT")) return {};
  if (const auto to = dict.get_reference("IRT")) return {ReplyState::Kind::Reference, *to};
  return {ReplyState::Kind::NotReference, {}};
}

// Whether each comment's reply chain ends at a comment that replies to
// nothing. A chain that loops counts as ending well; one that leaves the
// comments of the matched pages, or names something other than a reference,
// does not, and neither does one longer than kMaxReplyChain.
std::unordered_map<cos::ObjectId, bool, cos::ObjectIdHash> rooted_comments(
    const std::unordered_map<cos::ObjectId, ReplyState, cos::ObjectIdHash>& states,
    const std::vector<cos::ObjectId>& order) {
  std::unordered_map<cos::ObjectId, bool, cos::ObjectIdHash> rooted;
  std::vector<cos::ObjectId> path;
  IdSet visited;
  for (const cos::ObjectId start : order) {
    if (rooted.contains(start)) continue;
    path.clear();
    visited.clear();
    cos::ObjectId current = start;
    bool result = false;
    for (std::size_t steps = 0;; ++steps) {
      if (const auto known = rooted.find(current); known != rooted.end()) {
        result = known->second;
        break;
      }
      if (!visited.insert(current).second) {
        result = true;
        break;
      }
      const auto state = states.find(current);
      if (state == states.end()) break;
      path.push_back(current);
      if (state->second.kind == ReplyState::Kind::NoReply) {
        result = true;
        break;
      }
      if (state->second.kind == ReplyState::Kind::NotReference || steps >= kMaxReplyChain) break;
      current = state->second.to;
    }
    for (const cos::ObjectId id : path) rooted.emplace(id, result);
  }
  return rooted;
}

// Whether an imported comment may take the place of the target annotation:
// a comment that is not locked and is no form field.
bool can_take_over(const cos::Document& document, const cos::Dictionary& dict) {
  const cos::Object* subtype = dict.get("Subtype");
  if (subtype == nullptr) return false;
  const cos::ObjectPtr name_value = document.resolve(*subtype);
  const auto name = name_value->as_name();
  if (!name || !is_comment_subtype(*name)) return false;
  std::int64_t flags = 0;
  if (const cos::Object* f = dict.get("F")) flags = document.resolve(*f)->as_integral().value_or(0);
  if ((flags & kLockedFlag) != 0) return false;
  return !dict.contains("FT");
}

// Reads the target page's /Annots into the builder; direct annotation
// dictionaries become objects of their own, so that they can be named.
AnnotsBuilder prepare_page(cos::Document& target, cos::ObjectId page) {
  AnnotsBuilder builder;
  const cos::ObjectPtr object = target.get_object(page.number, page.generation);
  const cos::Dictionary* dict = dictionary_of(*object);
  if (const cos::Object* annots = dict != nullptr ? dict->get("Annots") : nullptr) {
    const cos::ObjectPtr list = target.resolve(*annots);
    if (const cos::Array* items = list->as_array()) builder.items = *items;
  }
  for (cos::Object& item : builder.items) {
    if (item.as_dictionary() != nullptr) item = cos::Object::reference(target.add_object(std::move(item)));
  }
  for (const cos::Object& item : builder.items) {
    const auto id = item.as_reference();
    if (!id) continue;
    builder.present.insert(*id);
    const cos::ObjectPtr annot = target.get_object(id->number, id->generation);
    const cos::Dictionary* annot_dict = dictionary_of(*annot);
    if (annot_dict == nullptr) continue;
    if (auto text = nm_text(target, *annot_dict)) builder.by_nm[std::move(*text)].push_back(*id);
    const cos::Object* subtype = annot_dict->get("Subtype");
    if (subtype == nullptr || !target.resolve(*subtype)->is_name("Popup")) continue;
    if (const auto parent = annot_dict->get_reference("Parent"))
      builder.popups_by_parent[*parent].push_back(*id);
  }
  return builder;
}

// Takes the pop-ups of a replaced annotation out of the page's list.
void drop_popups(const cos::Dictionary& replaced, cos::ObjectId id, AnnotsBuilder& builder) {
  auto drop = [&](cos::ObjectId popup) {
    if (builder.present.erase(popup) > 0) builder.dropped.insert(popup);
  };
  if (const auto popup = replaced.get_reference("Popup")) drop(*popup);
  if (const auto found = builder.popups_by_parent.find(id); found != builder.popups_by_parent.end()) {
    for (const cos::ObjectId popup : found->second) drop(popup);
  }
}

// The target id for a comment: the annotation with its /NM it takes over,
// or a new number. Removes /NM where the comment cannot keep it.
cos::ObjectId choose_target(cos::Document& target, const cos::Document& source, cos::Dictionary& comment,
                            AnnotsBuilder& builder) {
  auto new_id = [&] { return target.add_object(cos::Object::null()); };
  auto text = nm_text(source, comment);
  if (!text) return new_id();

  std::optional<cos::ObjectId> id;
  bool remove_nm = false;
  const auto listed = builder.by_nm.find(*text);
  bool any_present = false;
  std::optional<cos::ObjectId> match;
  if (listed != builder.by_nm.end()) {
    for (const cos::ObjectId candidate : listed->second) {
      if (!builder.present.contains(candidate)) continue;
      any_present = true;
      if (!builder.replaced.contains(candidate)) {
        match = candidate;
        break;
      }
    }
  }
  if (match) {
    const cos::ObjectPtr object = target.get_object(match->number, match->generation);
    if (const cos::Dictionary* dict = dictionary_of(*object)) {
      if (can_take_over(target, *dict)) {
        id = *match;
        builder.replaced.insert(*match);
        drop_popups(*dict, *match, builder);
      } else {
        remove_nm = true;
      }
    } else {
      remove_nm = builder.used_nm.contains(*text);
    }
  } else if (any_present) {
    remove_nm = true;  // every annotation with this name has been taken over already
  } else {
    remove_nm = builder.used_nm.contains(*text);
  }
  if (remove_nm) comment.remove("NM");
  builder.used_nm.insert(std::move(*text));
  return id ? *id : new_id();
}

}  // namespace

void append_annotation(AnnotsBuilder& builder, cos::ObjectId id) {
  if (builder.dropped.erase(id) > 0) {
    std::erase_if(builder.items, [&](const cos::Object& item) { return item.as_reference() == id; });
  }
  if (builder.present.insert(id).second) builder.items.push_back(cos::Object::reference(id));
}

std::expected<std::size_t, Error> import_comments(cos::Document& target, const cos::Document& source) {
  auto source_pages = pages(source);
  if (!source_pages) return std::unexpected(source_pages.error());
  auto target_pages = pages(target);
  if (!target_pages) return std::unexpected(target_pages.error());
  std::vector<PagePair> pairs;
  const std::size_t paired = std::min(source_pages->size(), target_pages->size());
  pairs.reserve(paired);
  for (std::size_t i = 0; i < paired; ++i) pairs.push_back({(*source_pages)[i].id, (*target_pages)[i].id});

  // The comments of each source page, in /Annots order.
  std::vector<std::vector<Comment>> records(pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const cos::Array* items = nullptr;
    const cos::ObjectPtr held = annots_of(source, pairs[i].source, &items);
    if (items == nullptr) continue;
    AnnotationKinds kinds = annotation_kind(source, *items);
    while (auto comment = kinds.next()) records[i].push_back(std::move(*comment));
  }

  // Replies are kept only when their thread leads to a comment that is
  // imported too.
  std::unordered_map<cos::ObjectId, ReplyState, cos::ObjectIdHash> states;
  std::vector<cos::ObjectId> order;
  for (const auto& page : records) {
    for (const Comment& comment : page) {
      const auto id = comment.value.as_reference();
      if (id && states.emplace(*id, reply_state(comment.dictionary)).second) order.push_back(*id);
    }
  }
  const auto rooted = rooted_comments(states, order);
  for (auto& page : records) {
    std::erase_if(page, [&](const Comment& comment) {
      if (!comment.dictionary.contains("IRT")) return false;
      const auto to = comment.dictionary.get_reference("IRT");
      if (!to) return true;
      const auto found = rooted.find(*to);
      return found == rooted.end() || !found->second;
    });
  }

  IdMap page_map;
  for (const PagePair& pair : pairs) page_map.emplace(pair.source, pair.target);
  import::CopyContext context = import::new_copy_context(source, &page_map);
  std::vector<std::optional<AnnotsBuilder>> builders(pairs.size());
  std::vector<QueuedWrite> queue;
  import::AnnotationPages annotation_pages;

  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (records[i].empty()) continue;
    AnnotsBuilder& builder = builders[i].emplace(prepare_page(target, pairs[i].target));
    for (Comment& record : records[i]) {
      const auto source_id = record.value.as_reference();
      // An annotation listed more than once is imported once.
      if (source_id && context.object_map.contains(*source_id)) continue;
      const cos::ObjectId id = choose_target(target, source, record.dictionary, builder);
      // Mapped before anything is copied, so that replies and pop-ups
      // refer to the new objects.
      if (source_id) context.object_map.emplace(*source_id, id);
      append_annotation(builder, id);
      queue.push_back({i, id, std::move(record.dictionary)});
    }
  }

  for (const QueuedWrite& write : queue) {
    auto copied =
        import::copy_object_tree(context, target, cos::Object::dictionary(write.dictionary), write.id);
    if (!copied) return std::unexpected(copied.error());
    target.set_object(write.id.number, write.id.generation, std::move(*copied));
    annotation_pages[write.id] = pairs[write.page].target;
  }

  // Pop-ups come after the comments of their page.
  for (const QueuedWrite& write : queue) {
    const cos::ObjectPtr written = target.get_object(write.id.number, write.id.generation);
    const cos::Dictionary* dict = dictionary_of(*written);
    const auto popup = dict != nullptr ? dict->get_reference("Popup") : std::nullopt;
    if (!popup) continue;
    append_annotation(*builders[write.page], *popup);
    annotation_pages[*popup] = pairs[write.page].target;
  }
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (!builders[i]) continue;
    const cos::Array* items = nullptr;
    const cos::ObjectPtr held = annots_of(source, pairs[i].source, &items);
    if (items == nullptr) continue;
    PopupPairs popups = pair_popups(source, *items);
    while (auto pair = popups.next()) {
      const auto [popup, parent] = *pair;
      if (context.object_map.contains(popup) || !context.object_map.contains(parent)) continue;
      const cos::ObjectId id = target.add_object(cos::Object::null());
      context.object_map.emplace(popup, id);
      auto copied =
          import::copy_object_tree(context, target, *source.get_object(popup.number, popup.generation), id);
      if (!copied) return std::unexpected(copied.error());
      target.set_object(id.number, id.generation, std::move(*copied));
      append_annotation(*builders[i], id);
      annotation_pages[id] = pairs[i].target;
    }
  }

  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (!builders[i]) continue;
    const cos::ObjectId page = pairs[i].target;
    auto object = editable_object(target, page);
    if (!object) return std::unexpected(object.error());
    AnnotsBuilder& builder = *builders[i];
    std::erase_if(builder.items, [&](const cos::Object& item) {
      const auto id = item.as_reference();
      return id && builder.dropped.contains(*id);
    });
    dictionary_of(*object)->set("Annots", cos::Object::array(std::move(builder.items)));
    if (auto stored = target.replace_object(page.number, page.generation, std::move(*object)); !stored)
      return std::unexpected(Error::cos(stored.error()));
  }

  if (auto relinked = import::relink_annotations(context, target, annotation_pages); !relinked)
    return std::unexpected(relinked.error());
  if (auto merged = import::merge_optional_content(target, source, context.optional_content_groups); !merged)
    return std::unexpected(merged.error());
  return queue.size();
}

}  // namespace vexa::organize::comments
