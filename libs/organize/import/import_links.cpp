// Re-pointing the links of copied annotations once every page of an import
// exists: each annotation learns its new page, destinations and go-to
// actions are turned into explicit destinations on the new pages (or
// removed when their page was not imported), and other actions are copied
// in full, so that nothing is left in the source's numbering.
#include <utility>

#include "organize/catalog.hpp"
#include "organize/import/import.hpp"
#include "organize/named_destinations.hpp"

namespace vexa::organize::import {

namespace {

// map_destination looks at the value given and at most this many values
// it leads to, less one.
constexpr std::uint8_t kMaxDestinationSteps = 5;

// An explicit destination on a copied page: the page reference replaced,
// the view and its numbers kept. A view value that is not a plain number,
// name or null (a reference, say) cannot be carried into the target's
// numbering and becomes null.
std::optional<cos::Object> mapped_array(const CopyContext& context, const cos::Array& array) {
  if (array.empty()) return std::nullopt;
  const auto page = array.front().as_reference();
  if (!page) return std::nullopt;
  const auto found = context.page_map.find(*page);
  if (found == context.page_map.end()) return std::nullopt;
  cos::Array out;
  out.reserve(array.size());
  out.push_back(cos::Object::reference(found->second));
  for (std::size_t i = 1; i < array.size(); ++i) {
    const cos::Object& element = array[i];
    if (is_scalar(element)) {
      out.push_back(element.clone());
    } else if (element.as_reference()) {
      cos::ObjectPtr resolved = context.source->resolve(element);
      out.push_back(is_scalar(*resolved) ? resolved->clone() : cos::Object::null());
    } else {
      out.push_back(cos::Object::null());
    }
  }
  return cos::Object::array(std::move(out));
}

std::optional<cos::Object> named_destination(const CopyContext& context, std::string_view name) {
  if (context.destinations != nullptr) {
    return lookup_named_destination(*context.destinations, *context.source, name);
  }
  return lookup_named_destination(*context.source, name);
}

}  // namespace

std::optional<cos::Object> map_destination(const CopyContext& context, const cos::Object& destination,
                                           std::uint8_t depth) {
  if (context.source == nullptr) return std::nullopt;
  cos::Object current = destination.clone();
  while (depth < kMaxDestinationSteps) {
    ++depth;
    if (const cos::Dictionary* dictionary = current.as_dictionary()) {
      const cos::Object* inner = dictionary->get("D");
      if (inner == nullptr) return std::nullopt;
      cos::Object next = inner->clone();
      current = std::move(next);
    } else if (const cos::StringValue* string = current.as_string()) {
      auto found = named_destination(context, string->bytes);
      if (!found) return std::nullopt;
      current = std::move(*found);
    } else if (const auto name = current.as_name()) {
      auto found = named_destination(context, *name);
      if (!found) return std::nullopt;
      current = std::move(*found);
    } else if (current.as_reference()) {
      cos::Object next = context.source->resolve(current)->clone();
      current = std::move(next);
    } else if (const cos::Array* array = current.as_array()) {
      return mapped_array(context, *array);
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::expected<void, Error> relink_annotations(CopyContext& context, cos::Document& target,
                                              const AnnotationPages& annotation_pages) {
  // Annotations met while an action is copied are fixed up as well (after
  // the listed ones): their links would otherwise keep the source's
  // numbering. They sit on no imported page and get no /P.
  std::vector<cos::ObjectId> queue = std::move(context.annotations);
  context.annotations.clear();
  const cos::Document& source = *context.source;

  for (std::size_t next = 0; next < queue.size(); ++next) {
    const cos::ObjectId id = queue[next];
    cos::Object object = *target.get_object(id.number, id.generation);
    cos::Dictionary* dictionary = dictionary_of(object);
    if (dictionary == nullptr) continue;

    if (const auto page = annotation_pages.find(id); page != annotation_pages.end()) {
      dictionary->set("P", cos::Object::reference(page->second));
    }

    if (const cos::Object* destination = dictionary->get("Dest")) {
      const cos::ObjectPtr resolved = source.resolve(*destination);
      if (auto mapped = map_destination(context, *resolved)) {
        dictionary->set("Dest", std::move(*mapped));
      } else {
        dictionary->remove("Dest");
      }
    }

    if (const cos::Object* action_value = dictionary->get("A")) {
      const cos::ObjectPtr resolved = source.resolve(*action_value);
      const cos::Dictionary* action = resolved->as_dictionary();
      if (action == nullptr) {
        // Neither an action nor anything the target could resolve.
        dictionary->remove("A");
      } else if (is_goto_action(*action)) {
        std::optional<cos::Object> mapped;
        if (const cos::Object* inner = action->get("D"))
          mapped = map_destination(context, *source.resolve(*inner));
        if (mapped) {
          cos::Dictionary go_to;
          go_to.set("S", cos::Object::name("GoTo"));
          go_to.set("D", std::move(*mapped));
          dictionary->set("A", cos::Object::dictionary(std::move(go_to)));
        } else {
          dictionary->remove("A");
        }
      } else {
        // A context of its own that shares the object map: objects copied
        // already are reused and new copies are remembered, while fields
        // and optional content reached only through the action are not
        // registered.
        CopyContext action_context = new_copy_context(source);
        action_context.borrowed_page_map = &context.page_map;
        std::swap(action_context.object_map, context.object_map);
        auto copy = copy_object_tree(action_context, target, *resolved, std::nullopt);
        std::swap(action_context.object_map, context.object_map);
        if (!copy) return std::unexpected(std::move(copy.error()));
        dictionary->set("A", std::move(*copy));
        queue.insert(queue.end(), action_context.annotations.begin(), action_context.annotations.end());
      }
    }
    target.set_object(id.number, id.generation, std::move(object));
  }
  return {};
}

}  // namespace vexa::organize::import
