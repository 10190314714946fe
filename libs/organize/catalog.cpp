// Catalogue and object helpers shared by the page organisation operations.
#include "organize/catalog.hpp"

#include <vector>

namespace vexa::organize {

// Reads and edits the dictionaries of numbered objects, treating a stream as its dictionary.
// Changes follow one order: editable_object copies the object and checks that it has a dictionary,
// the caller edits the copy, and store_object puts it back under the same id. change_entry wraps
// these steps for the entry setters, so the document is touched only in the last one. The other
// functions copy the catalog, filter keys, join content streams and search values for references.
const cos::Dictionary* dictionary_of(const cos::Object& value) {
  if (const cos::Dictionary* dict = value.as_dictionary()) return dict;
  if (const cos::Stream* stream = value.as_stream()) return &stream->dict;
  return nullptr;
}

// The pointer leads into `value` itself, so edits through it change that object and it must not
// outlive it.
cos::Dictionary* dictionary_of(cos::Object& value) {
  if (cos::Dictionary* dict = value.as_dictionary()) return dict;
  if (cos::Stream* stream = value.as_stream()) return &stream->dict;
  return nullptr;
}

Error not_dictionary(cos::ObjectId id) { return Error::cos(cos::Error::not_dictionary(id)); }

std::expected<cos::Object, Error> editable_object(const cos::Document& document, cos::ObjectId id) {
  // Works on a copy, so edits have no effect on the document until store_object is called.
  cos::Object copy = *document.get_object(id.number, id.generation);
  if (dictionary_of(copy) == nullptr) return std::unexpected(not_dictionary(id));
  return copy;
}

std::expected<void, Error> store_object(cos::Document& document, cos::ObjectId id, cos::Object value) {
  auto stored = document.replace_object(id.number, id.generation, std::move(value));
  if (!stored) return std::unexpected(Error::cos(stored.error()));
  return {};
}

std::expected<std::pair<cos::ObjectId, cos::Dictionary>, Error> catalog_copy(const cos::Document& document) {
  // A direct /Root dictionary is refused too: callers get an id under which the catalog can be
  // stored back.
  const auto root = document.trailer.get_reference("Root");
  if (!root) return std::unexpected(Error::no_page_tree());
  const cos::ObjectPtr catalog = document.get_object(root->number, root->generation);
  const cos::Dictionary* dict = dictionary_of(*catalog);
  if (dict == nullptr) return std::unexpected(Error::no_page_tree());
  return std::pair{*root, *dict};
}

std::optional<std::string> dict_name(const cos::Document& document, const cos::Dictionary& dictionary,
                                     std::string_view key) {
  const cos::Object* value = dictionary.get(key);
  if (value == nullptr) return std::nullopt;
  const cos::ObjectPtr resolved = document.resolve(*value);
  // The name's bytes belong to `resolved`, so they are copied into a string before it goes out of
  // scope.
  if (auto name = resolved->as_name()) return std::string(*name);
  return std::nullopt;
}

bool is_goto_action(const cos::Dictionary& action) {
  const cos::Object* kind = action.get("S");
  return kind != nullptr && kind->is_name("GoTo");
}

namespace {

// Copies the object, lets `change` edit its dictionary, stores it back.
template <class Change>
std::expected<void, Error> change_entry(cos::Document& document, cos::ObjectId id, Change change) {
  auto object = editable_object(document, id);
  if (!object) return std::unexpected(object.error());
  // Runs `change` exactly once, which is why the setters below may move their argument out inside
  // the lambda.
  change(*dictionary_of(*object));
  return store_object(document, id, std::move(*object));
}

}  // namespace

std::expected<void, Error> set_dests_entry(cos::Document& document, cos::ObjectId id, cos::Dictionary dests) {
  return change_entry(document, id, [&](cos::Dictionary& dict) {
    dict.set("Dests", cos::Object::dictionary(std::move(dests)));
  });
}

std::expected<void, Error> set_names_entry(cos::Document& document, cos::ObjectId id, cos::Dictionary names) {
  return change_entry(document, id, [&](cos::Dictionary& dict) {
    dict.set("Names", cos::Object::dictionary(std::move(names)));
  });
}

std::expected<void, Error> remove_names_entry(cos::Document& document, cos::ObjectId id) {
  return change_entry(document, id, [](cos::Dictionary& dict) { dict.remove("Names"); });
}

std::expected<void, Error> set_metadata_entry(cos::Document& document, cos::ObjectId id,
                                              std::uint32_t number) {
  return change_entry(
      document, id, [&](cos::Dictionary& dict) { dict.set("Metadata", cos::Object::reference(number, 0)); });
}

std::expected<void, Error> set_page_labels_entry(cos::Document& document, cos::ObjectId id,
                                                 std::uint32_t number) {
  return change_entry(document, id, [&](cos::Dictionary& dict) {
    dict.set("PageLabels", cos::Object::reference(number, 0));
  });
}

std::expected<void, Error> set_resources_entry(cos::Document& document, cos::ObjectId id,
                                               const cos::Dictionary& resources) {
  return change_entry(document, id, [&](cos::Dictionary& dict) {
    // Copies the dictionary, as `resources` is a const reference that stays with the caller.
    dict.set("Resources", cos::Object::dictionary(resources));
  });
}

std::size_t remove_keys_where(cos::Dictionary& dictionary, const std::set<std::string, std::less<>>& keep) {
  // Keys are collected first because removing one while walking entries() would disturb the walk.
  // With keys Type, Kids and Foo and a `keep` of Type and Kids, only Foo goes and the answer is 1.
  std::vector<std::string> doomed;
  for (const auto& entry : dictionary.entries()) {
    if (!keep.contains(entry.key)) doomed.push_back(entry.key);
  }
  for (const std::string& key : doomed) dictionary.remove(key);
  return doomed.size();
}

std::expected<cos::Bytes, cos::Error> decode_stream(const cos::Document& document,
                                                    const cos::Object& contents) {
  // Created once outside the loop, so the limit applies to the sum of the streams and not to each
  // one.
  cos::StreamBudget budget(kContentBudget);
  cos::Bytes joined;
  for (auto& part : document.content_bytes(budget, contents)) {
    // One failed stream fails the whole call; the bytes joined so far are discarded.
    if (!part) return std::unexpected(std::move(part.error()));
    joined.insert(joined.end(), part->begin(), part->end());
    // Keeps tokens of neighbouring streams apart: "12" followed by "34 Td" would otherwise read as
    // "1234 Td".
    joined.push_back(' ');
  }
  return joined;
}

bool refers_to_any(const cos::Object& value, const std::set<cos::ObjectId>& ids) {
  if (ids.empty()) return false;
  // An explicit stack: values built in memory may nest deeper than parsed ones.
  std::vector<const cos::Object*> work{&value};
  while (!work.empty()) {
    const cos::Object* item = work.back();
    work.pop_back();
    // A reference is compared and not followed, so objects that refer to each other in a circle
    // can't keep the loop running.
    if (auto ref = item->as_reference()) {
      if (ids.contains(*ref)) return true;
    } else if (const cos::Array* items = item->as_array()) {
      // Pushed in reverse so that the first element is popped first, giving document order: for [A
      // B], B is pushed, then A, and A is looked at next.
      for (auto it = items->rbegin(); it != items->rend(); ++it) work.push_back(&*it);
    } else if (const cos::Dictionary* dict = dictionary_of(*item)) {
      const auto& entries = dict->entries();
      for (auto it = entries.rbegin(); it != entries.rend(); ++it) work.push_back(&it->value);
    }
  }
  return false;
}

}  // namespace vexa::organize
