// What the readers and editors of the structure tree share (internal to
// the module): the tree's context (root, role map, pages), one bounded walk
// of every reachable element, the text of a page's marked content, the
// boxes of what a page draws, and PDF text strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "a11y/structure.hpp"
#include "a11y/tag_errors.hpp"
#include "a11y/tags.hpp"
#include "content/content.hpp"
#include "cos/document.hpp"
#include "fonts/pdf_font.hpp"
#include "pages/page_tree.hpp"

// Binds the value of a TagResult or returns its error.
#define VEXA_A11Y_TRY(name, expression)              \
  auto name##_result = (expression);                 \
  if (!name##_result) return std::unexpected(name##_result.error()); \
  auto name = std::move(*name##_result)
// Returns the error of a TagResult<void>.
#define VEXA_A11Y_TRY_VOID(expression)                         \
  do {                                                         \
    if (auto try_result = (expression); !try_result) {         \
      return std::unexpected(try_result.error());              \
    }                                                          \
  } while (false)

namespace vexa::a11y::detail {

// The text with its ends trimmed and every run of white space made one space.
std::string normalised_text(std::string_view text);
// The decoded text string under the key (references followed); none when
// absent or not a string.
std::optional<std::string> text_string_entry(const cos::Document& document, const cos::Dictionary& dict,
                                             std::string_view key);
// The bytes of a PDF text string for a UTF-8 text: PDFDocEncoding when
// every character has a code there (and the bytes read back as the same
// text), else UTF-16BE with a byte order mark.
std::string encode_pdf_text(std::string_view text);
// One of the standard structure types.
bool is_standard_type(std::string_view type);

// The catalog's structure tree and the page list it refers to.
class TreeContext {
 public:
  explicit TreeContext(const cos::Document& document);

  const cos::Document& document;
  std::vector<pages::PageEntry> pages;
  std::map<cos::ObjectId, std::uint64_t> page_index;
  std::optional<cos::ObjectId> catalog_id;
  std::optional<cos::Dictionary> catalog;
  // The /StructTreeRoot object, when it is an indirect one.
  std::optional<cos::ObjectId> root_id;
  std::optional<cos::Dictionary> root;
  std::optional<cos::Dictionary> role_map;

  // The 0-based page the dictionary's /Pg names.
  std::optional<std::uint64_t> page_of(const cos::Dictionary& dict) const;
  // The type through the role map, a chain of at most kMaxRoleMapChain
  // entries: the first type for which `stop` holds, else the type as
  // written. Loops end at the bound.
  std::string mapped_type(std::string_view type, bool (*stop)(std::string_view)) const;
  // The standard type the type maps to, else the type as written.
  std::string standard_type(std::string_view type) const { return mapped_type(type, &is_standard_type); }
};

// A marked-content reference met by the walk.
struct WalkedContent {
  // The nearest listed tag above it; none under the root directly.
  std::optional<std::size_t> owner;
  // A kid of the owner itself, not of an inline element under it.
  bool direct = false;
  std::optional<std::uint64_t> page;
  std::int64_t mcid = 0;
  // Drawn in a form XObject (/Stm) rather than the page's content.
  bool in_xobject = false;
};

// A reachable indirect element, in document order.
struct WalkedTag {
  cos::ObjectId id;
  // Valid while the walk that made it lives.
  const cos::Dictionary* dict = nullptr;
  std::string type;  // through the role map
  std::optional<std::size_t> parent;
  std::uint32_t depth = 0;
  std::optional<std::uint64_t> page;
  // Its reference stands in its parent's (or the root's) own /K.
  bool direct_in_parent = false;
  // One past the last tag of its subtree.
  std::size_t subtree_end = 0;
  // Kids that are structure elements (inline ones included).
  std::size_t element_kids = 0;
  // Kids that are object references (/OBJR).
  std::size_t object_kids = 0;
};

// One walk of the tree from the root: each indirect object at most once,
// at most kMaxStructureNodes nodes and kMaxStructureDepth levels.
class StructureWalk {
 public:
  explicit StructureWalk(const TreeContext& context);

  bool has_tree = false;
  std::vector<WalkedTag> tags;
  std::unordered_map<cos::ObjectId, std::size_t, cos::ObjectIdHash> index;
  std::vector<WalkedContent> content;
  // How often each element reference stands in a walked /K.
  std::unordered_map<cos::ObjectId, std::size_t, cos::ObjectIdHash> references;
  // Every object the walk entered (elements, kid arrays, references).
  std::set<cos::ObjectId> visited;

  std::optional<std::size_t> find(cos::ObjectId id) const {
    auto found = index.find(id);
    return found == index.end() ? std::nullopt : std::optional(found->second);
  }

 private:
  std::vector<cos::ObjectPtr> held_;
};

// The parent tree (/ParentTree) as a map from key to value, read with a
// visited set and the node bound; `broken` says a loop or a bound was met.
struct ParentTreeEntries {
  std::map<std::int64_t, cos::Object> values;
  bool broken = false;
};
ParentTreeEntries read_parent_tree(const cos::Document& document, const cos::Dictionary& root);

// A page's content streams joined and parsed.
content::Content page_content(const cos::Document& document, const cos::Dictionary& page,
                              cos::StreamBudget& budget);
// The MCID a BDC's properties operand names (inline, or in the resources'
// /Properties).
std::optional<std::int64_t> properties_mcid(const cos::Document& document,
                                            const std::optional<cos::Dictionary>& resources,
                                            const cos::Object& operand);
std::optional<cos::Dictionary> page_resources(const cos::Document& document, const cos::Dictionary& page);

// The fonts a content reader has loaded, by resource name.
using ResourceFonts = std::map<std::string, fonts::PdfFont, std::less<>>;
// The font the resources name, loaded once into `loaded` (Helvetica's
// metrics when the resources name none).
const fonts::PdfFont& resource_font(const cos::Document& document, const std::optional<cos::Dictionary>& resources,
                                    ResourceFonts& loaded, std::string_view name);

// The annotation flag that hides an annotation.
inline constexpr std::int64_t kHiddenAnnotationFlag = 2;
// An annotation's /Rect with its corners ordered; none when it is not four
// numbers.
std::optional<UserBox> annotation_rect(const cos::Document& document, const cos::Dictionary& annotation);

// The text of a page's marked-content sequences, by MCID, in the order the
// content draws it. A sequence nested in another with an MCID adds its text
// to the innermost one.
std::map<std::int64_t, std::string> page_marked_text(const cos::Document& document, const cos::Dictionary& page,
                                                     cos::StreamBudget& budget);

// One marked-content sequence open around a drawing.
struct OpenMark {
  std::string tag;
  std::optional<std::int64_t> mcid;
};
// Calls `sink` for every drawing of the page's content (text, painted
// paths, images and forms drawn by Do, inline images) with its box in user
// space and the sequences open around it, outermost first.
using DrawSink = std::function<void(const UserBox&, std::span<const OpenMark>)>;
void scan_page_drawing(const cos::Document& document, const cos::Dictionary& page, cos::StreamBudget& budget,
                       const DrawSink& sink);

inline UserBox union_box(const UserBox& a, const UserBox& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

}  // namespace vexa::a11y::detail
