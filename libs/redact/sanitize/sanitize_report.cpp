// The sanitising categories and the count of what each holds.
#include <algorithm>
#include <array>
#include <limits>
#include <set>

#include "annot/readers.hpp"
#include "forms/fields/read.hpp"
#include "pages/page_tree.hpp"
#include "redact/marks.hpp"
#include "redact/sanitize/sanitize.hpp"
#include "redact/sanitize/sanitize_internal.hpp"

namespace vexa::redact {

namespace {
// One row per category: the exact text that parse_category accepts and the label for display.
struct CategoryRow {
  std::string_view name;
  std::string_view label;
};
// Rows are indexed by the numeric value of SanitizeCategory, so they must stay in the enum's
// order. "comments" stands at index 2 and therefore parses to Comments. A row too many fails to
// compile, but one too few leaves an empty row at the end without an error.
constexpr std::array<CategoryRow, kCategoryCount> kCategories{{
    {"metadata", msg::kLabelMetadata},
    {"attachments", msg::kLabelAttachments},
    {"comments", msg::kLabelComments},
    {"form-fields", msg::kLabelFormFields},
    {"redaction-marks", msg::kLabelRedactionMarks},
    {"hidden-text", msg::kLabelHiddenText},
    {"hidden-layers", msg::kLabelHiddenLayers},
    {"bookmarks", msg::kLabelBookmarks},
    {"links-actions-scripts", msg::kLabelLinksActionsScripts},
    {"private-data", msg::kLabelPrivateData},
}};
}  // namespace

// Matches the whole name, case included: "form-fields" gives FormFields, while "Form-Fields" gives
// nullopt.
std::optional<SanitizeCategory> parse_category(std::string_view name) {
  for (std::size_t i = 0; i < kCategories.size(); ++i)
    if (kCategories[i].name == name) return static_cast<SanitizeCategory>(i);
  return std::nullopt;
}
// A value cast from a number beyond the enum yields an empty view instead of reading past the
// table.
std::string_view category_name(SanitizeCategory category) {
  const auto i = static_cast<std::size_t>(category);
  return i < kCategories.size() ? kCategories[i].name : std::string_view{};
}
std::string_view category_label(SanitizeCategory category) {
  const auto i = static_cast<std::size_t>(category);
  return i < kCategories.size() ? kCategories[i].label : std::string_view{};
}

namespace sanitize {

// The test subtracts before adding because an unsigned sum would wrap to a small number. With b =
// 3 and a one below the maximum, a exceeds maximum - 3, so the maximum is returned.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

// Returns a copy, so callers may keep the dictionary after the resolved object they passed in has
// been released. Null and values of other types give nullopt, which lets callers pass the result
// of a failed lookup straight in.
std::optional<cos::Dictionary> dictionary_of(const cos::Object* value) {
  if (value == nullptr) return std::nullopt;
  if (const auto* dict = value->as_dictionary()) return *dict;
  if (const auto* stream = value->as_stream()) return stream->dict;
  return std::nullopt;
}

std::string_view subtype_of(const cos::Dictionary& annotation) {
  return annotation.get_name("Subtype").value_or(std::string_view{});
}

namespace {

// Bundles what stays the same during the recursion of scan_value. It holds only references to
// locals of count_keys and its arguments, so it must not outlive that call.
struct ScanWork {
  const cos::Document& document;
  std::span<const std::string_view> keys;
  KeyScan& scan;
  std::vector<std::pair<cos::ObjectId, KeyContext>>& stack;
};

// Scans one value of an object; answers false when it nests too deeply,
// and sets `held` when anything inside holds an asked key.
bool scan_value(ScanWork& work, const cos::Object& value, KeyContext context, std::size_t level, bool& held) {
  // The object's own value is level 0, so level 64 is still scanned and level 65 fails. Only
  // values nested in place add levels; a reference goes onto the stack and its target starts again
  // at 0.
  if (level > kKeyDepth) return false;
  if (const auto* array = value.as_array()) {
    for (const auto& element : *array)
      if (!scan_value(work, element, KeyContext::Ordinary, level + 1, held)) return false;
    return true;
  }
  const cos::Dictionary* dict = value.as_dictionary();
  if (const auto* stream = value.as_stream()) {
    dict = &stream->dict;
    // A stream's dictionary is scanned for the keys whatever context led to it, even that of a
    // name map.
    context = KeyContext::Ordinary;
  }
  if (dict != nullptr) {
    // In a name map the entry keys are names chosen by the document, so one that happens to be
    // called "AA" is not counted. The values below it are still scanned.
    if (context != KeyContext::NameMap) {
      for (std::size_t k = 0; k < work.keys.size(); ++k) {
        if (dict->contains(work.keys[k])) {
          work.scan.counts[k] = saturating_add(work.scan.counts[k], 1);
          // Set but never cleared during the recursion, so a key deep inside marks the whole
          // indirect object as a holder. The caller resets it for each object.
          held = true;
        }
      }
    }
    for (const auto& entry : dict->entries()) {
      // The context of a value depends on its parent's context and on the key it stands under, so
      // it has to be worked out again for each entry.
      const auto child =
          static_cast<KeyContext>(resource_category(static_cast<std::uint8_t>(context), entry.key));
      if (!scan_value(work, entry.value, child, level + 1, held)) return false;
    }
    return true;
  }
  // The context travels with the reference, so the target is scanned as if it were written in
  // place here.
  if (auto id = value.as_reference()) work.stack.emplace_back(*id, context);
  return true;
}

// There are three contexts, numbered 0 to 2, so multiplying by 3 gives the same id a different
// hash in each of them.
struct PairHash {
  std::size_t operator()(const std::pair<cos::ObjectId, KeyContext>& pair) const noexcept {
    return cos::ObjectIdHash{}(pair.first) * 3 + static_cast<std::size_t>(pair.second);
  }
};

// Counts the names of one node and, by recursion, of its kids. `visited` and `counter` are shared
// by the whole walk: the first keeps a kid referred to twice from being counted twice, the second
// bounds the work.
std::uint64_t name_tree_node(const cos::Document& document, const cos::Dictionary& node, std::size_t depth,
                             IdSet& visited, std::uint64_t& counter) {
  counter = saturating_add(counter, 1);
  // The counter measures nodes and rejected kids, not names, so one node with a very long /Names
  // array is still counted in full. Past either limit a node adds nothing, and the total is what
  // was found until then.
  if (depth > kNameTreeDepth || counter > kNameTreeEntries) return 0;
  std::uint64_t count = 0;
  if (const auto* names = node.get("Names")) {
    // /Names alternates keys and values, so half its size is the number of entries; an odd element
    // left over is dropped, and 5 elements count as 2.
    if (auto resolved = document.resolve(*names))
      if (const auto* array = resolved->as_array()) count = saturating_add(count, array->size() / 2);
  }
  const auto* kids_value = node.get("Kids");
  if (kids_value == nullptr) return count;
  auto kids = document.resolve(*kids_value);
  if (!kids || kids->as_array() == nullptr) return count;
  for (const auto& kid : *kids->as_array()) {
    if (counter > kNameTreeEntries) break;
    if (const auto* dict = kid.as_dictionary()) {
      count = saturating_add(count, name_tree_node(document, *dict, depth + 1, visited, counter));
      continue;
    }
    if (auto id = kid.as_reference(); id && visited.insert(*id).second) {
      auto object = document.get_object(id->number, id->generation);
      if (auto dict = dictionary_of(object.get())) {
        count = saturating_add(count, name_tree_node(document, *dict, depth + 1, visited, counter));
        continue;
      }
    }
    // Reached by kids that are repeated, unreadable or not dictionaries. They use up the budget
    // too, so a huge /Kids array of such elements still ends at the limit.
    counter = saturating_add(counter, 1);
  }
  return count;
}

// Siblings are followed in a loop and children by recursion, so a long /Next chain takes no stack
// and the depth limit concerns /First only. An item A with a child B and a sibling C counts 3.
std::uint64_t outline_items(const cos::Document& document, const cos::Object* first, std::size_t depth,
                            IdSet& visited, std::uint64_t& counter) {
  if (first == nullptr || depth > kOutlineDepth) return 0;
  std::uint64_t count = 0;
  std::uint64_t taken = 0;
  cos::Object current = *first;
  while (taken < kOutlineItems && counter < kOutlineItems) {
    if (auto id = current.as_reference()) {
      // An item seen before, at any level, ends this chain, which stops loops through /Next or
      // /First. What was counted so far is kept.
      if (!visited.insert(*id).second) break;
    }
    auto resolved = document.resolve(current);
    auto item = dictionary_of(resolved.get());
    if (!item) break;
    ++taken;
    counter = saturating_add(counter, 1);
    count = saturating_add(count, 1);
    count = saturating_add(count, outline_items(document, item->get("First"), depth + 1, visited, counter));
    const auto* next = item->get("Next");
    if (next == nullptr) break;
    // `next` points into `item`, which is destroyed at the end of this pass, so the value is
    // copied out first.
    current = *next;
  }
  return count;
}

}  // namespace

// Walks everything reachable from the catalogue with an explicit stack, so long chains of
// references do not deepen the recursion. Objects reached only from other trailer entries, such as
// /Info, are not scanned. Without a /Root reference all counts are zero.
Result<KeyScan> count_keys(const cos::Document& document, std::span<const std::string_view> keys) {
  KeyScan scan;
  scan.counts.assign(keys.size(), 0);
  const auto* root = document.trailer.get("Root");
  if (root == nullptr || !root->as_reference()) return scan;
  std::vector<std::pair<cos::ObjectId, KeyContext>> stack{{*root->as_reference(), KeyContext::Ordinary}};
  std::unordered_set<std::pair<cos::ObjectId, KeyContext>, PairHash> visited;
  ScanWork work{document, keys, scan, stack};
  while (!stack.empty()) {
    // Copied before the pop, since scan_value pushes onto the same stack and could move its
    // storage.
    const auto pair = stack.back();
    stack.pop_back();
    // The same pair may be pushed many times before it is first scanned; repeats are dropped here,
    // which also ends cycles. The context is part of the pair because an object met in a name map
    // may also be met as an ordinary value, where its keys count.
    if (!visited.insert(pair).second) continue;
    auto object = document.get_object(pair.first.number, pair.first.generation);
    if (!object) continue;
    bool held = false;
    if (!scan_value(work, *object, pair.second, 0, held))
      return std::unexpected(RedactError::nesting_too_deep());
    if (held) scan.holders.push_back(pair);
  }
  return scan;
}

// An annotation listed on two pages appears twice, and elements that do not resolve to a
// dictionary are left out. Without a page index the list is empty.
std::vector<std::pair<std::optional<cos::ObjectId>, cos::Dictionary>> annotations(
    const cos::Document& document) {
  std::vector<std::pair<std::optional<cos::ObjectId>, cos::Dictionary>> found;
  const auto index = pages::page_index(document);
  if (!index) return found;
  for (std::size_t i = 0; i < index->pages.size(); ++i) {
    const auto page = pages::index_entry(document, *index, i);
    for (const auto& element : annots_of(document, page.dictionary)) {
      auto resolved = document.resolve(element);
      if (auto dict = dictionary_of(resolved.get()))
        found.emplace_back(element.as_reference(), std::move(*dict));
    }
  }
  return found;
}

// Each call starts with its own visited set and budget, so a large tree does not shorten the count
// of another.
std::uint64_t name_tree_count(const cos::Document& document, const cos::Dictionary& root) {
  IdSet visited;
  std::uint64_t counter = 0;
  return name_tree_node(document, root, 0, visited, counter);
}

std::uint64_t outline_count(const cos::Document& document, const cos::Object* first) {
  IdSet visited;
  std::uint64_t counter = 0;
  return outline_items(document, first, 0, visited, counter);
}

// The terminal fields of the form; a form dictionary without any (an
// empty one, or one whose fields live only in its XFA packets) counts as
// one, since removing the category removes it.
std::uint64_t form_field_count(const cos::Document& document, const cos::Dictionary& catalog) {
  const std::uint64_t count = forms::read_form(document).fields.size();
  if (count > 0) return count;
  return catalog.contains("AcroForm") ? 1 : 0;
}

// These two subtypes have categories of their own in the report, so counting them here would list
// one annotation twice.
bool counts_as_comment(std::string_view subtype) {
  if (subtype == "Redact" || subtype == "FileAttachment") return false;
  return annot::is_comment_subtype(subtype);
}

// Gathers the shared inputs once (catalogue, annotations, key counts), then derives each
// category's number from them. Categories with nothing in them are reported too, with zero.
Report report(const cos::Document& document) {
  const cos::Dictionary catalog_dict = [&] {
    auto found = catalog(document);
    return found ? std::move(found->second) : cos::Dictionary{};
  }();
  const auto annots = annotations(document);
  const auto names = dict_at(document, catalog_dict, "Names");
  // If the key scan fails, each key keeps the count 1, so the categories that depend on it do not
  // appear empty.
  std::vector<std::uint64_t> key_counts(kReportKeys.size(), 1);
  if (auto scan = count_keys(document, kReportKeys)) key_counts = std::move(scan->counts);
  const auto key = [&](std::string_view name) {
    for (std::size_t i = 0; i < kReportKeys.size(); ++i)
      if (kReportKeys[i] == name) return key_counts[i];
    // A name missing from kReportKeys reads as zero, so any key looked up below must also be
    // listed there.
    return std::uint64_t{0};
  };
  const auto annots_with = [&](auto&& test) {
    std::uint64_t n = 0;
    for (const auto& [id, dict] : annots)
      if (test(dict)) ++n;
    return n;
  };
  const auto subtype_is = [](std::string_view wanted) {
    return
        [wanted](const cos::Dictionary& dict) { return dict.get_name("Subtype") == std::optional(wanted); };
  };
  const auto tree = [&](std::string_view key_name) -> std::uint64_t {
    if (!names) return 0;
    auto root = dict_at(document, *names, key_name);
    return root ? name_tree_count(document, *root) : 0;
  };

  // The hidden-content passes count on a copy, so the document is never
  // changed by reading its report.
  cos::Document copy = document;
  std::uint64_t hidden_text = 0;
  if (auto counted = remove_hidden_text(copy, true, false, false)) hidden_text = counted->count;
  // Adds the hidden groups themselves to the content counted in them: 2 groups and 5 pieces of
  // content give 7.
  std::uint64_t hidden_layers_count = hidden_layers(document).size();
  if (auto counted = remove_hidden_text(copy, false, true, false))
    hidden_layers_count = saturating_add(hidden_layers_count, counted->count);

  // Sums the entries of the /Info dictionary and the /Metadata keys found by the scan: 4 entries
  // and 2 keys give 6.
  std::uint64_t metadata = 0;
  if (const auto* info = document.trailer.get("Info")) {
    auto resolved = document.resolve(*info);
    if (auto dict = dictionary_of(resolved.get())) metadata = dict->size();
  }
  metadata = saturating_add(metadata, key("Metadata"));

  const std::uint64_t fields = form_field_count(document, catalog_dict);

  std::uint64_t bookmarks = 0;
  if (auto outlines = dict_at(document, catalog_dict, "Outlines"))
    bookmarks = outline_count(document, outlines->get("First"));

  std::uint64_t links = annots_with(subtype_is("Link"));
  links = saturating_add(links, key("AA"));
  if (const auto* open = catalog_dict.get("OpenAction")) {
    auto resolved = document.resolve(*open);
    // /OpenAction may also be an array that merely names a destination; only an action counts.
    if (resolved && (resolved->as_dictionary() != nullptr || resolved->as_stream() != nullptr))
      links = saturating_add(links, 1);
  }
  // A widget that has /AA as well as /A is skipped here, because the scan has already counted its
  // /AA.
  links = saturating_add(links, annots_with([](const cos::Dictionary& dict) {
                           return !dict.contains("AA") &&
                                  dict.get_name("Subtype") == std::optional<std::string_view>("Widget") &&
                                  dict.contains("A");
                         }));
  links = saturating_add(links, tree("JavaScript"));

  // The rows below follow the enum's order by hand, so a new category needs its row at the
  // matching place.
  Report result;
  result.reserve(kCategoryCount);
  result.emplace_back(SanitizeCategory::Metadata, metadata);
  result.emplace_back(
      SanitizeCategory::Attachments,
      saturating_add(saturating_add(tree("EmbeddedFiles"), annots_with(subtype_is("FileAttachment"))),
                     key("AF")));
  result.emplace_back(SanitizeCategory::Comments, annots_with([](const cos::Dictionary& dict) {
                        return counts_as_comment(subtype_of(dict));
                      }));
  result.emplace_back(SanitizeCategory::FormFields, fields);
  result.emplace_back(SanitizeCategory::RedactionMarks, annots_with(subtype_is("Redact")));
  result.emplace_back(SanitizeCategory::HiddenText, hidden_text);
  result.emplace_back(SanitizeCategory::HiddenLayers, hidden_layers_count);
  result.emplace_back(SanitizeCategory::Bookmarks, bookmarks);
  result.emplace_back(SanitizeCategory::LinksActionsScripts, links);
  result.emplace_back(SanitizeCategory::PrivateData, key("PieceInfo"));
  return result;
}

}  // namespace sanitize

}  // namespace vexa::redact
