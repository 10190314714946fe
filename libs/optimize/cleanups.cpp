// The optimiser's small removals. Each reads an object, changes a copy and
// stores the copy under the same number and generation; what the removed
// keys referred to leaves the file when the engine saves only what is still
// reachable.
#include "optimize/cleanups.hpp"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "optimize/internal.hpp"
#include "optimize/passes.hpp"

namespace vexa::optimize {
namespace {

using internal::dictionary_in;

// Turns the error of `replace_object` into this library's Error, so the helpers below can hand it
// straight up. Number and generation are kept, which means references elsewhere in the file still
// lead to the new value.
Result<void> store(cos::Document& document, cos::ObjectId id, cos::Object value) {
  if (auto stored = document.replace_object(id.number, id.generation, std::move(value)); !stored) {
    return std::unexpected(Error(stored.error()));
  }
  return {};
}

// Removes `key` from a copy of the object `id` and stores the copy when the
// object is a dictionary (or stream) holding the key; answers whether it
// did.
Result<bool> remove_key(cos::Document& document, cos::ObjectId id, std::string_view key) {
  // `current` has to stay in scope while `dict` is used, because `dict` points into the object it
  // holds. The edit goes to a clone, since the fetched object is read-only here.
  const cos::ObjectPtr current = document.get_object(id.number, id.generation);
  const cos::Dictionary* dict = dictionary_in(*current);
  // A missing key is an ordinary false and not an error, and it returns before the clone, so
  // objects without the key are not stored again.
  if (dict == nullptr || !dict->contains(key)) return false;
  cos::Object copy = current->clone();
  dictionary_in(copy)->remove(key);
  if (auto stored = store(document, id, std::move(copy)); !stored) return std::unexpected(stored.error());
  return true;
}

// A version text "d.d" as ten times its value (1.7 is 17); none otherwise.
std::optional<int> version_tenths(std::string_view text) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // Exactly three characters are accepted: "2.0" gives 20, while "1.10", "17" and an empty text
  // give none. Each caller picks its own fallback for none.
  if (text.size() != 3 || !digit(text[0]) || text[1] != '.' || !digit(text[2])) return std::nullopt;
  return (text[0] - '0') * 10 + (text[2] - '0');
}

// The inverse of `version_tenths`, for 0 to 99 only: 14 gives '1', '.', '4'. A larger value would
// push the first character past '9'.
std::string version_text(int tenths) {
  return std::string{static_cast<char>('0' + tenths / 10), '.', static_cast<char>('0' + tenths % 10)};
}

// What marks a feature of a version: a dictionary key or a name value.
struct VersionMark {
  std::string_view word;
  bool is_key;
  int tenths;
};

// The floor starts here, so a document without any mark comes out as "1.0".
constexpr int kNoFeatureVersion = 10;
// Words match exactly and with case, and `is_key` keeps the two uses apart: /OC counts as a
// dictionary key but not as a name value, /Transparency the other way round. The array size is
// written out, so a new row needs the 15 raised with it.
constexpr std::array<VersionMark, 15> kVersionMarks = {{
    // Transparency: soft masks, blend modes, fill opacity, transparency groups.
    {"SMask", true, 14},
    {"BM", true, 14},
    {"ca", true, 14},
    {"Transparency", false, 14},
    {"JBIG2Decode", false, 14},
    // Optional content, JPEG 2000, crypt filters.
    {"OC", true, 15},
    {"OCProperties", true, 15},
    {"JPXDecode", false, 15},
    {"Crypt", false, 15},
    // OpenType font programs, 3D artwork.
    {"OpenType", false, 16},
    {"3D", false, 16},
    // Portable collections.
    {"Collection", true, 17},
    // Document parts, black-point compensation, projection annotations.
    {"DPartRoot", true, 20},
    {"UseBlackPtComp", true, 20},
    {"Projection", false, 20},
}};

// An unknown word gives the lowest version rather than none, so callers can feed the result to
// `std::max` without a test.
int mark_version(std::string_view word, bool is_key) {
  for (const VersionMark& mark : kVersionMarks) {
    if (mark.is_key == is_key && mark.word == word) return mark.tenths;
  }
  return kNoFeatureVersion;
}

}  // namespace

// Writes the level without looking at what the document contains; `set_compatibility` raises the
// label afterwards where the features need more.
void set_header_version(cos::Document& document, Compatibility level) {
  if (level == Compatibility::Retain) return;
  document.version = std::string(compatibility_text(level));
}

// A PDF catalog's /Version takes precedence over the header when it is later, so one left behind
// could override the label just set. A document without a root has nothing to remove and succeeds.
Result<void> remove_catalog_version(cos::Document& document) {
  const auto root = document.root_id();
  if (!root) return {};
  if (auto removed = remove_key(document, *root, "Version"); !removed)
    return std::unexpected(removed.error());
  return {};
}

// Walks everything reachable from the trailer with two work lists: `stack` for values nested
// inside one object, `pending` for indirect objects still to read. Explicit lists replace
// recursion, so deep nesting does not use up the call stack.
std::string version_floor(const cos::Document& document) {
  int floor = kNoFeatureVersion;
  std::unordered_set<std::uint32_t> seen;
  std::vector<cos::ObjectId> pending;
  std::vector<const cos::Object*> stack;
  const auto walk = [&](const cos::Object& top) {
    // The stack holds bare pointers into `top`, so the caller must keep that object alive until
    // the walk returns.
    stack.assign(1, &top);
    while (!stack.empty()) {
      const cos::Object* value = stack.back();
      stack.pop_back();
      if (const auto id = value->as_reference()) {
        // References are queued once per object number. This ends the walk on cycles, such as a
        // page pointing to its parent and the parent back to the page.
        if (seen.insert(id->number).second) pending.push_back(*id);
      } else if (const auto name = value->as_name()) {
        floor = std::max(floor, mark_version(*name, false));
      } else if (const auto* items = value->as_array()) {
        for (const cos::Object& item : *items) stack.push_back(&item);
      } else if (const cos::Dictionary* dict = dictionary_in(*value)) {
        for (const auto& entry : dict->entries()) {
          floor = std::max(floor, mark_version(entry.key, true));
          // For example, /BaseVersion /1.7 lifts the floor to 17. A name that is not of the form
          // "d.d" counts as 0 and leaves the floor as it was.
          if (entry.key == "BaseVersion") {
            if (const auto base = entry.value.as_name())
              floor = std::max(floor, version_tenths(*base).value_or(0));
          }
          stack.push_back(&entry.value);
        }
      }
    }
  };
  const cos::Object trailer = cos::Object::dictionary(document.trailer);
  walk(trailer);
  while (!pending.empty()) {
    const cos::ObjectId id = pending.back();
    pending.pop_back();
    const cos::Object object = document.read_object_once(id.number, id.generation);
    walk(object);
  }
  return version_text(floor);
}

Result<bool> remove_structure_root(cos::Document& document) {
  const auto root = document.root_id();
  if (!root) return false;
  const cos::ObjectPtr catalog = document.get_object(root->number, root->generation);
  const cos::Dictionary* dict = dictionary_in(*catalog);
  // Without a structure tree the catalog is left alone, even if it has /MarkInfo. `discard_tags`
  // relies on this false to skip the pages as well.
  if (dict == nullptr || !dict->contains("StructTreeRoot")) return false;
  cos::Object copy = catalog->clone();
  dictionary_in(copy)->remove("StructTreeRoot");
  dictionary_in(copy)->remove("MarkInfo");
  if (auto stored = store(document, *root, std::move(copy)); !stored) return std::unexpected(stored.error());
  return true;
}

// Stops at the first page that fails; pages handled before it stay changed.
Result<void> remove_struct_parents(cos::Document& document, std::span<const cos::ObjectId> pages) {
  for (const cos::ObjectId& page : pages) {
    if (auto removed = remove_key(document, page, "StructParents"); !removed) {
      return std::unexpected(removed.error());
    }
  }
  return {};
}

// The value is not resolved: `discard_print_settings` needs to see whether it is a reference or a
// dictionary to know which object to rewrite.
std::optional<cos::Object> viewer_preferences(const cos::Document&, const cos::Object& catalog) {
  const cos::Dictionary* dict = dictionary_in(catalog);
  if (dict == nullptr) return std::nullopt;
  const cos::Object* value = dict->get("ViewerPreferences");
  if (value == nullptr) return std::nullopt;
  return value->clone();
}

// Stores the object again even when it held none of the print keys.
Result<void> remove_print_keys(cos::Document& document, cos::ObjectId id) {
  cos::Object copy = document.get_object(id.number, id.generation)->clone();
  cos::Dictionary* dict = dictionary_in(copy);
  if (dict == nullptr) return std::unexpected(Error(cos::Error::not_dictionary(id)));
  for (std::string_view key : kPrintKeys) dict->remove(key);
  return store(document, id, std::move(copy));
}

Result<void> remove_inline_print_keys(cos::Document& document, cos::ObjectId catalog) {
  cos::Object copy = document.get_object(catalog.number, catalog.generation)->clone();
  cos::Dictionary* dict = dictionary_in(copy);
  if (dict == nullptr) return std::unexpected(Error(cos::Error::not_dictionary(catalog)));
  cos::Object* preferences = dict->get("ViewerPreferences");
  // `inner` points into `copy`, so removing keys there changes the catalog that is stored below. A
  // reference is not followed; it leaves `inner` null and the catalog untouched.
  cos::Dictionary* inner = preferences != nullptr ? preferences->as_dictionary() : nullptr;
  if (inner == nullptr) return {};
  for (std::string_view key : kPrintKeys) inner->remove(key);
  return store(document, catalog, std::move(copy));
}

// ---- The driver's entry points ----

Result<void> discard_thumbnails(cos::Document& document, std::span<const cos::ObjectId> pages,
                                Report& report) {
  for (const cos::ObjectId& page : pages) {
    auto removed = remove_key(document, page, "Thumb");
    if (!removed) return std::unexpected(removed.error());
    if (*removed) ++report.thumbnails;
  }
  return {};
}

Result<void> discard_alternate_images(cos::Document& document, Report& report) {
  static constexpr std::array<std::string_view, 2> kKeys = {"Subtype", "Alternates"};
  for (std::uint32_t number : document.object_numbers()) {
    const std::uint16_t generation = document.overlay_generation(number);
    // The probe serves only to pick out images that have alternates. The copy that is edited and
    // stored comes from `get_object`, not from this read made for two keys.
    const cos::Object probe = document.read_object_once(number, generation, kKeys);
    const cos::Stream* stream = probe.as_stream();
    if (stream == nullptr || stream->dict.get_name("Subtype") != "Image" ||
        !stream->dict.contains("Alternates")) {
      continue;
    }
    cos::Object copy = document.get_object(number, generation)->clone();
    cos::Stream* image = copy.as_stream();
    if (image == nullptr) continue;
    // An alternate chosen by optional content is a way of showing the
    // image, not a spare copy for printing; such images keep theirs.
    bool chosen_by_optional_content = false;
    if (const cos::Object* alternates = image->dict.get("Alternates")) {
      // Both the list and its entries may be direct or indirect, hence the two resolves. One entry
      // with /OC is enough to keep the whole list; a value that is not an array sets no flag, so
      // the key is removed.
      const cos::ObjectPtr list = document.resolve(*alternates);
      if (const auto* items = list->as_array()) {
        for (const cos::Object& item : *items) {
          const cos::ObjectPtr entry = document.resolve(item);
          const cos::Dictionary* entry_dict = dictionary_in(*entry);
          if (entry_dict != nullptr && entry_dict->contains("OC")) chosen_by_optional_content = true;
        }
      }
    }
    if (chosen_by_optional_content) continue;
    image->dict.remove("Alternates");
    document.set_object(number, generation, std::move(copy));
    ++report.alternate_images;
  }
  return {};
}

Result<void> set_compatibility(cos::Document& document, Compatibility level) {
  if (level == Compatibility::Retain) return {};
  set_header_version(document, level);
  // Nothing is converted to fit the level, so the label stays at the
  // version of the features the document keeps.
  const int wanted = version_tenths(document.version).value_or(kNoFeatureVersion);
  const std::string floor = version_floor(document);
  // With level 1.4 and a JPEG 2000 image, the floor is 15 against a wanted 14, so the label
  // becomes "1.5". With level 1.7 the same image changes nothing, as 15 is below 17.
  if (version_tenths(floor).value_or(kNoFeatureVersion) > wanted) document.version = floor;
  return remove_catalog_version(document);
}

// The catalog goes first because its answer decides whether the pages are touched at all. The
// report is marked only once every page has gone through.
Result<void> discard_tags(cos::Document& document, std::span<const cos::ObjectId> pages, Report& report) {
  auto removed = remove_structure_root(document);
  if (!removed) return std::unexpected(removed.error());
  if (!*removed) return {};
  if (auto cleared = remove_struct_parents(document, pages); !cleared) return cleared;
  report.tags_removed = true;
  return {};
}

Result<void> discard_print_settings(cos::Document& document) {
  const auto root = document.root_id();
  if (!root) return {};
  const cos::ObjectPtr catalog = document.get_object(root->number, root->generation);
  const auto preferences = viewer_preferences(document, *catalog);
  if (!preferences) return {};
  // Preferences in an object of their own are rewritten there and the catalog stays as it is; a
  // dictionary written inside the catalog means storing the catalog itself. Any other kind of
  // value is left alone and counts as success.
  if (const auto id = preferences->as_reference()) return remove_print_keys(document, *id);
  if (preferences->as_dictionary() != nullptr) return remove_inline_print_keys(document, *root);
  return {};
}

}  // namespace vexa::optimize
