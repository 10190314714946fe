/*
 * Carries embedded files between documents in two phases. Collecting runs once per source, copying
 * each file specification into the target and appending it to a list the caller holds. Merging
 * runs once at the end, when every name is known, and turns that list into a single sorted name
 * tree hung beneath the target's catalog. Until then the copies are in the target but no name tree
 * lists them.
 */
#include "organize/import/carry_attachments.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "organize/catalog.hpp"
#include "organize/import/import.hpp"
#include "organize/name_tree.hpp"

namespace vexa::organize {
namespace {

constexpr std::string_view kNumberedName = "{} ({})";

// The value of the source catalog's /Names /EmbeddedFiles as stored; none
// when any step of the way is missing or of another kind.
std::optional<cos::Object> embedded_files_tree(const cos::Document& source) {
  const auto root = source.root_id();
  if (!root) return std::nullopt;
  const cos::ObjectPtr catalog_object = source.get_object(root->number, root->generation);
  const cos::Dictionary* catalog = dictionary_of(*catalog_object);
  if (catalog == nullptr) return std::nullopt;
  const cos::Object* names = catalog->get("Names");
  if (names == nullptr) return std::nullopt;
  const cos::ObjectPtr names_object = source.resolve(*names);
  const cos::Dictionary* names_dict = names_object->as_dictionary();
  if (names_dict == nullptr) return std::nullopt;
  const cos::Object* tree = names_dict->get("EmbeddedFiles");
  if (tree == nullptr) return std::nullopt;
  return *tree;
}

}  // namespace

std::expected<void, Error> collect_attachments(cos::Document& target, const cos::Document& source,
                                               std::vector<Attachment>& attachments) {
  const auto tree = embedded_files_tree(source);
  if (!tree) return {};
  std::unordered_set<cos::ObjectId, cos::ObjectIdHash> visited;
  std::vector<NameTreeEntry> entries;
  name_tree_entries(source, *tree, 0, visited, entries);
  if (entries.empty()) return {};
  // A context of its own: nothing is shared with the page import.
  import::CopyContext context = import::new_copy_context(source);
  // One context serves all entries of the source, so an object that two attachments share is
  // copied once.
  for (const NameTreeEntry& entry : entries) {
    auto copied = import::copy_object_tree(context, target, entry.second, std::nullopt);
    if (!copied) return std::unexpected(std::move(copied.error()));
    attachments.push_back(Attachment{entry.first, std::move(*copied)});
  }
  return {};
}

std::expected<void, Error> merge_names(cos::Document& target, std::vector<Attachment> attachments) {
  if (attachments.empty()) return {};
  const auto catalog_id = target.root_id();
  if (!catalog_id) return std::unexpected(Error::no_page_tree());
  auto catalog = editable_object(target, *catalog_id);

  // Holds decoded names, so two keys that spell the same text in different encodings still count
  // as a clash.
  std::set<std::string, std::less<>> taken;
  // Name to the next number to try when it is met again: every smaller
  // number is taken, so many files of one name cost one try each.
  std::unordered_map<std::string, std::uint64_t> next_number;
  for (Attachment& attachment : attachments) {
    const std::string decoded = cos::decode_text_string(attachment.name);
    std::string candidate = decoded;
    if (taken.contains(candidate)) {
      // With three files named "a.txt", the second starts at 2 and becomes "a.txt (2)", the third
      // "a.txt (3)". If an earlier attachment is already called "a.txt (2)", the loop moves on to
      // the next free number.
      std::uint64_t& counter = next_number.try_emplace(decoded, 2).first->second;
      do {
        candidate = fmt::format(kNumberedName, decoded, counter++);
      } while (taken.contains(candidate));
    }
    // A name that was free keeps its original key bytes; only a renamed one is encoded anew.
    if (candidate != decoded) attachment.name = cos::encode_text_string(candidate);
    taken.insert(std::move(candidate));
  }
  // Name tree keys must be in byte order for readers to search them, so sorting follows the
  // renaming and compares the encoded bytes.
  std::stable_sort(attachments.begin(), attachments.end(),
                   [](const Attachment& a, const Attachment& b) { return a.name < b.name; });
  // A name tree node lists key and value alternately, hence two slots per attachment.
  cos::Array pairs;
  pairs.reserve(attachments.size() * 2);
  for (Attachment& attachment : attachments) {
    pairs.push_back(cos::Object::string(std::move(attachment.name)));
    pairs.push_back(std::move(attachment.value));
  }
  cos::Dictionary node;
  node.set("Names", cos::Object::array(std::move(pairs)));

  // A /Names held in an object of its own gets the tree there.
  if (catalog) {
    // Editing the referenced object leaves the catalog untouched. If it can't be edited, control
    // falls through and the catalog gets a /Names of its own.
    if (const auto names_id = dictionary_of(*catalog)->get_reference("Names")) {
      auto names = editable_object(target, *names_id);
      if (names) {
        const cos::ObjectId tree = target.add_dictionary(std::move(node));
        dictionary_of(*names)->set("EmbeddedFiles", cos::Object::reference(tree));
        return store_object(target, *names_id, std::move(*names));
      }
    }
  }
  if (!catalog) return std::unexpected(std::move(catalog.error()));
  cos::Dictionary* catalog_dict = dictionary_of(*catalog);
  cos::Dictionary names;
  if (const cos::Object* current = catalog_dict->get("Names")) {
    // Starting from the present dictionary keeps its other entries, such as named destinations;
    // only EmbeddedFiles is replaced.
    if (const cos::Dictionary* direct = current->as_dictionary()) names = *direct;
  }
  const cos::ObjectId tree = target.add_dictionary(std::move(node));
  names.set("EmbeddedFiles", cos::Object::reference(tree));
  catalog_dict->set("Names", cos::Object::dictionary(std::move(names)));
  return store_object(target, *catalog_id, std::move(*catalog));
}

}  // namespace vexa::organize
