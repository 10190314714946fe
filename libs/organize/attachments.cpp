// Attachments: the EmbeddedFiles name tree read as a list of entries and
// written back as one node, adding an embedded file, removing attachments
// by name, and the MIME type of a file name.
#include "organize/attachments.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <set>
#include <unordered_set>

#include "organize/catalog.hpp"
#include "organize/name_tree.hpp"

namespace vexa::organize {

namespace {

constexpr std::string_view kNeedsFileName = "the attachment needs a file name";
constexpr std::string_view kNoSuchAttachment = "there is no attachment named {}";
// Shared by both places that number a clashing name, the one in `merge_names` and the one in
// `add_attachment`. The number goes after the whole name, extension included: a second `a.txt`
// becomes `a.txt (2)`.
constexpr std::string_view kNumbered = "{} ({})";

// Keys are lower case and have no dot, because `attachment_mime_type` folds the extension to lower
// case before comparing it exactly. A key with a capital letter would never match.
constexpr std::array<std::pair<std::string_view, std::string_view>, 26> kMimeTypes = {{
    {"pdf", "application/pdf"},
    {"txt", "text/plain"},
    {"log", "text/plain"},
    {"md", "text/plain"},
    {"csv", "text/csv"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"xml", "text/xml"},
    {"json", "application/json"},
    {"zip", "application/zip"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"svg", "image/svg+xml"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"rtf", "application/rtf"},
    {"eml", "message/rfc822"},
    {"msg", "application/vnd.ms-outlook"},
}};

// The result is a view into the argument, so the text passed in must outlive it.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const std::size_t first = text.find_first_not_of(kSpace);
  // Blank or empty text ends here; going on would call `substr` with `npos`, which throws.
  if (first == std::string_view::npos) return {};
  // For two spaces, `a b` and one space, first is 2 and the last kept index is 4, so the length is
  // 4 - 2 + 1 = 3 and the inner space stays.
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The catalog's /Names dictionary as the document holds it: the id of the
// object it lives in when that is a reference to a dictionary.
struct NamesHolder {
  // Empty when /Names is absent, direct, or a reference that leads to no dictionary. `merge_names`
  // reads this to decide which object to rewrite: the referenced one, or the catalog itself.
  std::optional<cos::ObjectId> object;
  cos::Dictionary names;
};

NamesHolder names_of(const cos::Document& document, const cos::Dictionary& catalog) {
  NamesHolder holder;
  const cos::Object* names = catalog.get("Names");
  if (names == nullptr) return holder;
  if (const auto id = names->as_reference()) {
    const cos::ObjectPtr value = document.get_object(id->number, id->generation);
    // A reference to something else leaves the holder as if there were no /Names, so `merge_names`
    // puts a fresh direct dictionary in the catalog in its place.
    if (const cos::Dictionary* dict = dictionary_of(*value)) {
      holder.object = *id;
      holder.names = *dict;
    }
    return holder;
  }
  if (const cos::Dictionary* dict = names->as_dictionary()) holder.names = *dict;
  return holder;
}

// Writes the entries as the document's whole EmbeddedFiles tree: one node,
// names made unique and sorted by their bytes.
std::expected<void, Error> merge_names(cos::Document& document, std::vector<AttachmentEntry> entries) {
  // An empty list changes nothing, so it cannot be used to clear the tree; `remove_attachment`
  // calls `drop_tree` for that. Any other list replaces the old tree as a whole, so it must hold
  // every attachment that is to stay.
  if (entries.empty()) return {};
  std::set<std::string, std::less<>> met;
  for (AttachmentEntry& entry : entries) {
    // Names are compared as decoded text, since two different byte strings can decode to the same
    // name.
    const std::string decoded = cos::decode_text_string(entry.first);
    if (met.insert(decoded).second) continue;
    // The first holder of a name keeps its bytes and later ones are numbered from 2. Entries `a`,
    // `a`, `a (2)` come out as `a`, `a (2)`, `a (2) (2)`: the third finds its own name already
    // taken by the renamed second.
    for (std::uint64_t counter = 2;; ++counter) {
      std::string candidate = fmt::format(kNumbered, decoded, counter);
      if (met.contains(candidate)) continue;
      entry.first = cos::encode_text_string(candidate);
      met.insert(std::move(candidate));
      break;
    }
  }
  // Sorting has to follow the renaming, which changes the keys. Readers search a name tree by key
  // order, so an unsorted node could hide entries from them.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const AttachmentEntry& a, const AttachmentEntry& b) { return a.first < b.first; });
  // A flat array of key, value, key, value, hence twice as many items as entries.
  cos::Array pairs;
  pairs.reserve(entries.size() * 2);
  for (AttachmentEntry& entry : entries) {
    pairs.push_back(cos::Object::string(std::move(entry.first)));
    pairs.push_back(std::move(entry.second));
  }
  cos::Dictionary node;
  node.set("Names", cos::Object::array(std::move(pairs)));

  // The root and catalog are checked before the node is added, so a failure here leaves no stray
  // object in the document.
  const auto root = document.trailer.get_reference("Root");
  if (!root) return std::unexpected(Error::no_page_tree());
  auto catalog = editable_object(document, *root);
  if (!catalog) return std::unexpected(catalog.error());
  const cos::ObjectId node_id = document.add_dictionary(std::move(node));
  NamesHolder holder = names_of(document, *dictionary_of(*catalog));
  // With an indirect /Names only that object is stored again; the catalog copy is dropped
  // unchanged, as its reference still holds.
  if (holder.object) {
    auto names = editable_object(document, *holder.object);
    if (!names) return std::unexpected(names.error());
    dictionary_of(*names)->set("EmbeddedFiles", cos::Object::reference(node_id));
    return store_object(document, *holder.object, std::move(*names));
  }
  // `holder.names` began as a copy of the old dictionary, so its other entries are kept.
  holder.names.set("EmbeddedFiles", cos::Object::reference(node_id));
  dictionary_of(*catalog)->set("Names", cos::Object::dictionary(std::move(holder.names)));
  return store_object(document, *root, std::move(*catalog));
}

// Takes the EmbeddedFiles tree out of the catalog, and the /Names entry
// with it when nothing else remains there.
std::expected<void, Error> drop_tree(cos::Document& document) {
  auto catalog = catalog_copy(document);
  if (!catalog) return std::unexpected(catalog.error());
  const auto& [catalog_id, catalog_dict] = *catalog;
  const cos::Object* names = catalog_dict.get("Names");
  // Having no tree to remove counts as success.
  if (names == nullptr) return {};
  if (const auto id = names->as_reference()) {
    auto object = editable_object(document, *id);
    if (!object) return std::unexpected(object.error());
    cos::Dictionary& dict = *dictionary_of(*object);
    dict.remove("EmbeddedFiles");
    // Read before the object is moved into `store_object`, since `dict` refers into it and says
    // nothing reliable afterwards.
    const bool empty = dict.empty();
    if (auto stored = store_object(document, *id, std::move(*object)); !stored) return stored;
    if (empty) return remove_names_entry(document, catalog_id);
    return {};
  }
  const cos::Dictionary* direct = names->as_dictionary();
  if (direct == nullptr) return {};
  // `names` points into the const catalog copy, so the edit is made on a second copy and then set
  // in the editable catalog.
  cos::Dictionary copy = *direct;
  copy.remove("EmbeddedFiles");
  auto object = editable_object(document, catalog_id);
  if (!object) return std::unexpected(object.error());
  cos::Dictionary& dict = *dictionary_of(*object);
  if (copy.empty()) {
    dict.remove("Names");
  } else {
    dict.set("Names", cos::Object::dictionary(std::move(copy)));
  }
  return store_object(document, catalog_id, std::move(*object));
}

}  // namespace

// Starts the overload that does the walk at depth 0, with a visited set that is new for each call.
std::vector<AttachmentEntry> name_tree_entries(const cos::Document& document, const cos::Object& root) {
  std::vector<AttachmentEntry> out;
  std::unordered_set<cos::ObjectId, cos::ObjectIdHash> visited;
  name_tree_entries(document, root, 0, visited, out);
  return out;
}

std::optional<std::string> attachment_mime_type(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // `README` and `notes.` have no extension and give no type, while `.pdf` does count as having
  // one. Only the part after the last dot matters, so `a.tar.ZIP` is looked up as `zip`.
  if (dot == std::string_view::npos || dot + 1 == name.size()) return std::nullopt;
  std::string extension(name.substr(dot + 1));
  // Folds only A to Z, so the result does not depend on the locale.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  for (const auto& [known, mime] : kMimeTypes) {
    if (known == extension) return std::string(mime);
  }
  return std::nullopt;
}

// A missing or mistyped link on the way from the trailer to the tree gives an empty list, not an
// error. `add_attachment` then starts a new tree, and `remove_attachment` reports that the name
// does not exist.
std::vector<AttachmentEntry> attachment_entries(const cos::Document& document) {
  const auto root = document.trailer.get_reference("Root");
  if (!root) return {};
  const cos::ObjectPtr catalog = document.get_object(root->number, root->generation);
  const cos::Dictionary* catalog_dict = dictionary_of(*catalog);
  if (catalog_dict == nullptr) return {};
  const cos::Object* names = catalog_dict->get("Names");
  if (names == nullptr) return {};
  const cos::ObjectPtr names_value = document.resolve(*names);
  const cos::Dictionary* names_dict = names_value->as_dictionary();
  if (names_dict == nullptr) return {};
  const cos::Object* tree = names_dict->get("EmbeddedFiles");
  if (tree == nullptr) return {};
  return name_tree_entries(document, *tree);
}

std::expected<std::string, Error> add_attachment(cos::Document& document, std::string_view name,
                                                 cos::BytesView bytes,
                                                 const std::optional<std::string>& description,
                                                 const std::optional<std::string>& mime,
                                                 const std::optional<std::string>& mod_date) {
  // Only the file's own name is kept: folders of the path it came from say
  // nothing about the attachment.
  const std::size_t slash = name.find_last_of("/\\");
  // Both slash kinds are cut at, whatever the platform: `C:\docs\a.txt` gives `a.txt`. A path that
  // ends in a slash leaves nothing and is refused below, before the document is touched.
  const std::string_view base = trimmed(slash == std::string_view::npos ? name : name.substr(slash + 1));
  if (base.empty()) return std::unexpected(Error::other(std::string(kNeedsFileName)));

  std::vector<AttachmentEntry> entries = attachment_entries(document);
  std::set<std::string, std::less<>> taken;
  for (const AttachmentEntry& entry : entries) taken.insert(cos::decode_text_string(entry.first));
  std::string used(base);
  // Each try is built from `base`, so suffixes do not pile up: with `a.txt` and `a.txt (2)` taken,
  // the result is `a.txt (3)`.
  for (std::uint64_t counter = 2; taken.contains(used); ++counter)
    used = fmt::format(kNumbered, base, counter);

  cos::Dictionary file;
  file.set("Type", cos::Object::name("EmbeddedFile"));
  if (mime) {
    // A blank type is treated like none, and no /Subtype is written.
    if (const std::string_view type = trimmed(*mime); !type.empty())
      file.set("Subtype", cos::Object::name(type));
  }
  cos::Dictionary params;
  // The length of the bytes as given, not of the compressed stream made from them below.
  params.set("Size", cos::Object::integer(static_cast<std::int64_t>(bytes.size())));
  if (mod_date) params.set("ModDate", cos::Object::string(*mod_date));
  file.set("Params", cos::Object::dictionary(std::move(params)));
  const cos::ObjectId file_id =
      document.add_object(cos::Object::stream(cos::Stream::flate(std::move(file), bytes)));

  const std::string encoded = cos::encode_text_string(used);
  cos::Dictionary filespec;
  filespec.set("Type", cos::Object::name("Filespec"));
  filespec.set("F", cos::Object::string(encoded));
  filespec.set("UF", cos::Object::string(encoded));
  if (description) {
    if (const std::string_view text = trimmed(*description); !text.empty())
      filespec.set("Desc", cos::Object::string(cos::encode_text_string(text)));
  }
  // Both keys refer to the same stream object, so the file's bytes are stored once.
  cos::Dictionary embedded;
  embedded.set("F", cos::Object::reference(file_id));
  embedded.set("UF", cos::Object::reference(file_id));
  filespec.set("EF", cos::Object::dictionary(std::move(embedded)));
  const cos::ObjectId filespec_id = document.add_dictionary(std::move(filespec));

  // The place in the list does not matter, because `merge_names` sorts it.
  entries.emplace_back(encoded, cos::Object::reference(filespec_id));
  if (auto merged = merge_names(document, std::move(entries)); !merged)
    return std::unexpected(merged.error());
  return used;
}

std::expected<void, Error> remove_attachment(cos::Document& document, std::string_view name) {
  std::vector<AttachmentEntry> entries = attachment_entries(document);
  const std::size_t before = entries.size();
  // The name must match the decoded key exactly, with case and spaces, unlike in `add_attachment`,
  // which trims. Every entry with that name goes, not just the first.
  std::erase_if(entries,
                [&](const AttachmentEntry& entry) { return cos::decode_text_string(entry.first) == name; });
  if (entries.size() == before) return std::unexpected(Error::other(fmt::format(kNoSuchAttachment, name)));
  // Removing the last attachment takes the tree out altogether; otherwise the remaining entries
  // are written as a new single node.
  auto changed = entries.empty() ? drop_tree(document) : merge_names(document, std::move(entries));
  if (!changed) return changed;
  // The removed file's bytes must not survive in an earlier revision of the
  // file, as an incremental update would keep them.
  document.needs_full_save = true;
  return {};
}

}  // namespace vexa::organize
