// Sanitising: the categories of hidden information, counting them, and
// removing the chosen ones (on a copy that replaces the document only when
// every step succeeded, forcing a full rewrite). Removing categories that
// hold nothing is a successful no-op whose counts are all zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "cos/document.hpp"
#include "redact/error.hpp"
#include "redact/content/objects.hpp"

namespace vexa::redact {

enum class SanitizeCategory : std::uint8_t {
  Metadata,
  Attachments,
  Comments,
  FormFields,
  RedactionMarks,
  HiddenText,
  HiddenLayers,
  Bookmarks,
  LinksActionsScripts,
  PrivateData,
};
inline constexpr std::size_t kCategoryCount = 10;
std::optional<SanitizeCategory> parse_category(std::string_view name);
std::string_view category_name(SanitizeCategory category);
std::string_view category_label(SanitizeCategory category);

namespace sanitize {

// (category, count) in category order.
using Report = std::vector<std::pair<SanitizeCategory, std::uint64_t>>;
using Removed = Report;

inline constexpr std::size_t kKeyDepth = 64;
inline constexpr std::size_t kNameTreeDepth = 32;
inline constexpr std::uint64_t kNameTreeEntries = 100'000;
inline constexpr std::size_t kOutlineDepth = 64;
inline constexpr std::uint64_t kOutlineItems = 100'000;

Report report(const cos::Document& document);

// How a key scan treats the keys of a dictionary it meets.
enum class KeyContext : std::uint8_t { Ordinary = 0, NameMap = 1, Appearance = 2 };
// One count per key asked for (saturating), and the objects whose value
// holds at least one of the keys, in visiting order.
struct KeyScan {
  std::vector<std::uint64_t> counts;
  std::vector<std::pair<cos::ObjectId, KeyContext>> holders;
};
// Fails only with NestingTooDeep.
Result<KeyScan> count_keys(const cos::Document& document, std::span<const std::string_view> keys);
// The annotation dictionaries of every page, in page and /Annots order,
// with their ids (none for a dictionary written in place).
std::vector<std::pair<std::optional<cos::ObjectId>, cos::Dictionary>> annotations(
    const cos::Document& document);
std::uint64_t name_tree_count(const cos::Document& document, const cos::Dictionary& root);
std::uint64_t outline_count(const cos::Document& document, const cos::Object* first);
bool counts_as_comment(std::string_view subtype);
// The form fields really there: those a page shows a widget of, and those
// holding a value without one (a /Fields entry whose widgets left every
// page and that holds nothing counts for nothing); a form whose fields are
// all in its XFA counts one. An AcroForm dictionary without fields is none.
std::uint64_t form_field_count(const cos::Document& document, const cos::Dictionary& catalog);

// Text outside the visible page or in hidden layers: counted, or removed
// when `applying`; the groups kept visible.
struct Hidden {
  std::uint64_t count = 0;
  IdSet kept_groups;
};
Result<Hidden> remove_hidden_text(cos::Document& document, bool hidden_text, bool hidden_layers,
                                  bool applying);

// (category, count) of each selected category that held something, in
// selection order. Nothing removed is an empty list, not an error. On an
// error the document is unchanged. When marks were applied, `overlays`
// (if given) receives the overlay streams they left on the pages.
Result<Removed> sanitize_document(cos::Document& document, std::span<const SanitizeCategory> categories,
                                  std::vector<cos::ObjectId>* overlays = nullptr);
// Every category; nothing removed still forces the full rewrite.
Result<Removed> run(cos::Document& document, std::vector<cos::ObjectId>* overlays = nullptr);
// Adds the annotations of one page's /Annots elements that the selection
// removes (flattening keeps the widgets) to `removed`.
void collect_removed_annotations(const cos::Document& document, std::span<const SanitizeCategory> categories,
                                 bool flatten, IdSet& removed, std::span<const cos::Object> annots);
// Removes `keys` from `value` and what it holds directly, from `level` on.
void remove_keys(cos::Object& value, KeyContext context, std::span<const std::string_view> keys,
                 std::size_t level);

// The catalogue's id and dictionary.
std::optional<std::pair<cos::ObjectId, cos::Dictionary>> catalog(const cos::Document& document);
std::optional<cos::Dictionary> dict_at(const cos::Document& document, const cos::Dictionary& dictionary,
                                       std::string_view key);
// The optional content groups off in the default configuration.
std::vector<cos::ObjectId> hidden_layers(const cos::Document& document);

}  // namespace sanitize
}  // namespace vexa::redact
