// Small operations on the object model that the page operations, the
// clean-up after deleting pages and page import share: the dictionary of an
// object, the catalog, setting or removing one entry of an indirect
// dictionary object, keeping chosen keys, a page's decoded content, and
// whether a value refers to any of a set of objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "organize/error.hpp"

namespace vexa::organize {

// A value with its references followed in `document`; a direct value is
// used where it is, without the copy that Document::resolve makes of it.
class Resolved {
 public:
  Resolved(const cos::Document& document, const cos::Object& value) : value_(&value) {
    if (value.as_reference()) {
      held_ = document.resolve(value);
      value_ = held_.get();
    }
  }
  const cos::Object& operator*() const { return *value_; }
  const cos::Object* operator->() const { return value_; }

 private:
  cos::ObjectPtr held_;
  const cos::Object* value_;
};

// The dictionary of a value: the value itself, or a stream's dictionary;
// null for every other kind.
const cos::Dictionary* dictionary_of(const cos::Object& value);
cos::Dictionary* dictionary_of(cos::Object& value);

// The error for an object that has to be changed but is not a dictionary.
Error not_dictionary(cos::ObjectId id);

// A copy of the object under `id` for changing it; fails with "object {} is
// not a dictionary" unless it is a dictionary or a stream.
std::expected<cos::Object, Error> editable_object(const cos::Document& document, cos::ObjectId id);

// Stores a changed object back under its id; a missing object fails.
std::expected<void, Error> store_object(cos::Document& document, cos::ObjectId id, cos::Object value);

// The catalog's id and a copy of its dictionary; NoPageTree when the
// trailer's /Root is not a reference or names no dictionary (or stream).
std::expected<std::pair<cos::ObjectId, cos::Dictionary>, Error> catalog_copy(const cos::Document& document);

// The bytes of the key's value, resolved, when it is a name.
std::optional<std::string> dict_name(const cos::Document& document, const cos::Dictionary& dictionary,
                                     std::string_view key);

// Whether the action's /S (not followed through a reference) is /GoTo.
bool is_goto_action(const cos::Dictionary& action);

// Entry helpers: each copies the object under `id`, sets (or removes) one
// key in its dictionary (a stream's dictionary for a stream) and stores it
// back; an object that is neither a dictionary nor a stream fails with
// "object {} is not a dictionary" and nothing changes.
std::expected<void, Error> set_dests_entry(cos::Document& document, cos::ObjectId id, cos::Dictionary dests);
std::expected<void, Error> set_names_entry(cos::Document& document, cos::ObjectId id, cos::Dictionary names);
std::expected<void, Error> remove_names_entry(cos::Document& document, cos::ObjectId id);
// /Metadata and /PageLabels become references to `number` 0 R.
std::expected<void, Error> set_metadata_entry(cos::Document& document, cos::ObjectId id,
                                              std::uint32_t number);
std::expected<void, Error> set_page_labels_entry(cos::Document& document, cos::ObjectId id,
                                                 std::uint32_t number);
std::expected<void, Error> set_resources_entry(cos::Document& document, cos::ObjectId id,
                                               const cos::Dictionary& resources);

// Removes every key that `keep` does not hold (byte comparison), keeping the
// order of the others; answers how many it removed.
std::size_t remove_keys_where(cos::Dictionary& dictionary, const std::set<std::string, std::less<>>& keep);

// The decoded content streams of a page's /Contents value, joined in order,
// each followed by one space. All of them share one budget of decoded bytes.
inline constexpr std::uint64_t kContentBudget = 268'435'456;
std::expected<cos::Bytes, cos::Error> decode_stream(const cos::Document& document,
                                                    const cos::Object& contents);

// Whether the value holds a reference to one of the ids: itself, or in an
// array's elements or a dictionary's (a stream dictionary's) values, at any
// depth of direct values. References are never followed.
bool refers_to_any(const cos::Object& value, const std::set<cos::ObjectId>& ids);

}  // namespace vexa::organize
