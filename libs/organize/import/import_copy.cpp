// Copying values of one document into another with every object they reach:
// each source object is copied once per context under a new number, cycles
// end through the object map (a number is mapped before its object is
// copied), and stream bytes are carried encoded. While it copies, the
// context notes the annotations, root form fields and optional content
// groups that the page import fixes up afterwards.
#include <fmt/format.h>

#include <utility>

#include "organize/catalog.hpp"
#include "organize/import/import.hpp"

namespace vexa::organize::import {

namespace {

Error nested_too_deep() {
  return Error::other(
      fmt::format("the pages refer to objects nested more than {} levels deep", kMaxCopyDepth));
}

// Counts one container level for as long as it lives, on success and on
// failure alike.
class DepthLevel {
 public:
  explicit DepthLevel(CopyContext& context) : context_(context) { ++context_.depth; }
  ~DepthLevel() {
    if (context_.depth > 0) --context_.depth;
  }
  DepthLevel(const DepthLevel&) = delete;
  DepthLevel& operator=(const DepthLevel&) = delete;

 private:
  CopyContext& context_;
};

bool is_annotation(const cos::Dictionary& dictionary) {
  if (const cos::Object* type = dictionary.get("Type")) return type->is_name("Annot");
  return dictionary.contains("Subtype") && dictionary.contains("Rect");
}

bool is_form_field(const cos::Dictionary& dictionary) {
  return dictionary.contains("FT") || (dictionary.contains("T") && dictionary.contains("Kids"));
}

// A page object or a node of the page tree.
bool is_page_tree_node(const cos::Dictionary& dictionary) {
  const cos::Object* type = dictionary.get("Type");
  return type != nullptr && (type->is_name("Page") || type->is_name("Pages"));
}

}  // namespace

bool is_scalar(const cos::Object& value) {
  switch (value.kind()) {
    case cos::Kind::Null:
    case cos::Kind::Boolean:
    case cos::Kind::Integer:
    case cos::Kind::Real:
    case cos::Kind::String:
    case cos::Kind::Name:
      return true;
    default:
      return false;
  }
}

CopyContext new_copy_context(const cos::Document& source, const IdMap* page_map) {
  CopyContext context;
  context.source = &source;
  if (page_map != nullptr) context.page_map = *page_map;
  return context;
}

std::expected<cos::Object, Error> copy_object_tree(CopyContext& context, cos::Document& target,
                                                   const cos::Object& value, KeyContext key) {
  if (is_scalar(value)) return value.clone();
  if (context.depth >= kMaxCopyDepth) return std::unexpected(nested_too_deep());
  const DepthLevel level(context);

  if (const cos::Array* array = value.as_array()) {
    cos::Array copy;
    copy.reserve(array->size());
    for (const cos::Object& element : *array) {
      auto item = copy_object_tree(context, target, element, std::nullopt);
      if (!item) return std::unexpected(std::move(item.error()));
      copy.push_back(std::move(*item));
    }
    return cos::Object::array(std::move(copy));
  }
  if (const cos::Dictionary* dictionary = value.as_dictionary()) {
    auto copy = copy_dictionary(context, target, *dictionary, key);
    if (!copy) return std::unexpected(std::move(copy.error()));
    return cos::Object::dictionary(std::move(*copy));
  }
  if (const cos::Stream* stream = value.as_stream()) {
    auto dictionary = copy_dictionary(context, target, stream->dict, std::nullopt);
    if (!dictionary) return std::unexpected(std::move(dictionary.error()));
    // The encoded bytes are shared with the source; storing the stream in
    // the target gives it a buffer of its own.
    return cos::Object::stream(cos::Stream{std::move(*dictionary), stream->data});
  }
  const auto id = value.as_reference();
  auto copied = copy_reference(context, target, *id);
  if (!copied) return std::unexpected(std::move(copied.error()));
  return cos::Object::reference(*copied);
}

std::expected<cos::ObjectId, Error> copy_reference(CopyContext& context, cos::Document& target,
                                                   cos::ObjectId id) {
  if (auto found = context.object_map.find(id); found != context.object_map.end()) return found->second;
  const IdMap& pages = context.borrowed_page_map != nullptr ? *context.borrowed_page_map : context.page_map;
  if (auto page = pages.find(id); page != pages.end()) return page->second;
  // Reserving the number and mapping it first lets references back to this
  // object, met while it is being copied, resolve to the new number.
  const cos::ObjectId new_id = target.add_object(cos::Object::null());
  context.object_map.emplace(id, new_id);

  const cos::ObjectPtr object = context.source->get_object(id.number, id.generation);
  if (const cos::Dictionary* dictionary = dictionary_of(*object)) {
    // A page that is not being imported stays behind: the reference reads
    // as null in the target.
    if (is_page_tree_node(*dictionary)) return new_id;
    if (const cos::Object* type = dictionary->get("Type"); type != nullptr && type->is_name("OCG")) {
      context.optional_content_groups.emplace_back(id, new_id);
    }
  }
  auto copy = copy_object_tree(context, target, *object, new_id);
  if (!copy) return std::unexpected(std::move(copy.error()));
  target.set_object(new_id.number, new_id.generation, std::move(*copy));
  return new_id;
}

std::expected<cos::Dictionary, Error> copy_dictionary(CopyContext& context, cos::Document& target,
                                                      const cos::Dictionary& dictionary, KeyContext key) {
  const bool annotation = is_annotation(dictionary);
  cos::Dictionary copy;
  copy.reserve(dictionary.size());
  for (const cos::Dictionary::Entry& entry : dictionary.entries()) {
    if (annotation) {
      // The page and the structure-tree link do not cross documents.
      if (entry.key == "P" || entry.key == "StructParent") continue;
      // The link fix-up re-points the action and destination of every
      // annotation this context lists, once all pages exist. An annotation
      // that is not an indirect object is never listed, so its links are
      // copied like any other value rather than left in the source's
      // numbering.
      if (key && (entry.key == "A" || entry.key == "Dest")) {
        copy.set(entry.key, entry.value.clone());
        continue;
      }
    }
    auto value = copy_object_tree(context, target, entry.value, std::nullopt);
    if (!value) return std::unexpected(std::move(value.error()));
    copy.set(entry.key, std::move(*value));
  }
  if (key) {
    if (annotation) context.annotations.push_back(*key);
    if (is_form_field(dictionary) && !dictionary.contains("Parent")) context.root_fields.push_back(*key);
  }
  return copy;
}

}  // namespace vexa::organize::import
