// Shared reading helpers of the structure report: following references
// without copying, texts under a byte budget, page lookup by object, name
// trees, destinations and actions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "cos/utf8.hpp"
#include "pages/page_tree.hpp"
#include "render/inspect.hpp"

namespace vexa::render::inspect::detail {

// A value reached through at most one reference, kept alive by `owner` when
// it was loaded. Copying a Held keeps pointing at the same value.
struct Held {
  cos::ObjectPtr owner;
  const cos::Object* value = nullptr;
  // The reference followed, when there was one.
  std::optional<cos::ObjectId> id;

  explicit operator bool() const { return value != nullptr && !value->is_null(); }
  const cos::Object* operator->() const { return value; }
  // The dictionary, or a stream's dictionary; null for anything else.
  const cos::Dictionary* dict() const;
};

// The value itself when it is not a reference (borrowed: the caller keeps it
// alive), else the object it leads to. A null pointer gives an empty Held.
Held hold(const cos::Document& document, const cos::Object* value);
// hold() of a dictionary's entry.
Held hold(const cos::Document& document, const cos::Dictionary* dict, std::string_view key);
// hold() for a reader that looks at only some entries of the object: an
// object reached by reference is read for those alone, outside the object
// cache (cos::Document::read_object_once). Other values are held as hold()
// holds them.
Held hold_entries(const cos::Document& document, const cos::Object* value,
                  std::span<const std::string_view> keys);
// hold_entries() for a reader done with the value before `storage` is: an
// object read by reference lives in `storage`, not in a shared owner.
Held hold_entries(const cos::Document& document, const cos::Object* value,
                  std::span<const std::string_view> keys, cos::Object& storage);

// The values of some keys of a dictionary (null where absent), found in one
// pass over its entries: for a few keys of a small dictionary, cheaper than
// a get() of each.
template <std::size_t N>
std::array<const cos::Object*, N> entries_of(const cos::Dictionary& dict,
                                             const std::array<std::string_view, N>& keys) {
  std::array<const cos::Object*, N> values{};
  for (const cos::Dictionary::Entry& entry : dict.entries()) {
    for (std::size_t i = 0; i < N; ++i) {
      if (entry.key == keys[i]) {
        values[i] = &entry.value;
        break;
      }
    }
  }
  return values;
}

// hold() of an entry of a held dictionary; a direct value shares the
// parent's owner, so it stays valid after the parent Held is gone.
Held child(const cos::Document& document, const Held& parent, std::string_view key);

std::uint64_t id_key(cos::ObjectId id);

// Warnings of one report: each text once, in the order first given.
class Warnings {
 public:
  explicit Warnings(std::vector<std::string>& out) : out_(out) {}
  void add(std::string text);

 private:
  std::vector<std::string>& out_;
  std::unordered_set<std::string> seen_;
};

// Hands out texts within kMaxTextBytes each and kMaxReportTextBytes in all,
// cutting at a UTF-8 character boundary; the first cut adds a warning.
class TextBudget {
 public:
  explicit TextBudget(Warnings& warnings, std::size_t total = kMaxReportTextBytes)
      : warnings_(warnings), remaining_(total) {}
  std::string take(std::string text);
  // What take() keeps of a text, charged as take() charges it, for a
  // reader that keeps none of it: the number of bytes kept.
  std::size_t charge(std::string_view text);

 private:
  Warnings& warnings_;
  std::size_t remaining_;
};

// The text of a string value (decoded as a PDF text string), or of a name
// (its bytes, invalid UTF-8 replaced); nothing for other values.
std::optional<std::string> text_value(const cos::Object* value);

// A name value's bytes as UTF-8 text.
std::string name_text(std::string_view bytes);

// A number (Integer or Real) narrowed to single precision, when finite.
std::optional<float> finite_float(const cos::Object* value);

// A rectangle entry as four single-precision numbers, ordered; zeros when
// the value is not a usable rectangle.
std::array<float, 4> rect_of(const cos::Document& document, const cos::Object* value);

// Shortest text of a number that reads back the same, without exponent
// for integral values ("12", "0.5").
std::string number_text(double value);

// A name tree or a number tree flattened: its leaf pairs in tree order, the
// first of equal keys first. Values point into `held` objects.
struct TreeLeaves {
  std::vector<std::pair<const cos::Object*, const cos::Object*>> pairs;
  std::vector<cos::ObjectPtr> held;
};
// `leaf_key` is "Names" or "Nums"; `what` names the tree in warnings.
TreeLeaves read_tree(const cos::Document& document, const cos::Object* root, std::string_view leaf_key,
                     std::string_view what, Warnings& warnings);

// What the report's readers share.
struct Context {
  Context(const cos::Document& document, std::span<const pages::PageEntry> pages,
          std::vector<std::string>& warning_list, std::size_t text_bytes = kMaxReportTextBytes);

  const cos::Document& doc;
  std::span<const pages::PageEntry> pages;
  Warnings warnings;
  TextBudget texts;
  Held catalog;

  // The 0-based index of a page object (its first place in the list).
  std::optional<std::uint64_t> page_of(cos::ObjectId id) const;
  // The page a destination's first element names: a page object, or an
  // integer taken as a 0-based index.
  std::optional<std::uint64_t> destination_page(const cos::Object& first) const;

  // A destination (an explicit array, or a name or string looked up in
  // /Dests and the /Names /Dests tree) as page and view; nothing when it
  // does not lead to a page.
  std::optional<LinkPage> resolve_destination(const cos::Object* destination);

  // A text through the budget.
  std::optional<std::string> text(const cos::Object* value) {
    auto t = text_value(value);
    if (!t) return std::nullopt;
    return texts.take(std::move(*t));
  }
  std::optional<std::string> text(const cos::Dictionary* dict, std::string_view key);
  // What text() would charge the budget, for a reader that keeps no text:
  // the number of bytes text() would give; nothing where it gives nothing.
  std::optional<std::size_t> charge(const cos::Object* value);
  std::optional<std::size_t> charge(const cos::Dictionary* dict, std::string_view key);

 private:
  // The named destinations, read on first use.
  void read_named_destinations();

  // Page object -> its first place, made when first asked (a report
  // without destinations never needs it).
  mutable std::unordered_map<std::uint64_t, std::uint64_t> page_index_;
  mutable bool page_index_built_ = false;
  bool named_read_ = false;
  std::unordered_map<std::string_view, const cos::Object*> named_;
  TreeLeaves named_tree_;
  Held dests_dict_;
};

// The explicit destination array's view: its second element names the fit,
// the next four are the numbers.
DestinationView view_of(const cos::Document& document, const cos::Array& destination);

// The page of each annotation object a walk listed, kept in the order
// listed; the lookup index is made on the first find (a report without
// form fields never needs it).
class AnnotationPages {
 public:
  void add(cos::ObjectId id, std::uint64_t page) { pages_.emplace_back(id_key(id), page); }
  std::optional<std::uint64_t> find(cos::ObjectId id) const;

 private:
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pages_;
  mutable std::unordered_map<std::uint64_t, std::uint64_t> index_;
  mutable bool indexed_ = false;
};

// A widget annotation of a form field (a Widget that names its field with
// /FT or /T, or has a /Parent), as a page lists it.
struct FieldWidget {
  cos::ObjectId id;
  std::optional<cos::ObjectId> parent;
};

// Annotations, links and the page of every annotation object, in one walk.
// A walk without records counts the annotations and links it would list.
struct AnnotationWalk {
  std::vector<AnnotationEntry> annotations;
  std::vector<LinkRecord> links;
  std::size_t annotation_count = 0;
  std::size_t link_count = 0;
  AnnotationPages annotation_page;
  // The field widgets the pages list, in page and /Annots order.
  std::vector<FieldWidget> field_widgets;
};
AnnotationWalk walk_annotations(Context& context, bool with_links, bool records = true);

// The target of a link annotation. `counting`: the target is only counted: its
// action is read for the entries the target is made from alone, outside the
// object cache, and a URI's text is charged to the budget, not kept (the
// LinkUri is then empty).
std::variant<LinkPage, LinkUri, LinkLayers, LinkRemote, LinkOther> link_target(Context& context,
                                                                               const cos::Dictionary& link,
                                                                               bool counting = false);

// Readers of the other lists.
void read_outline(Context& context, StructureReport& report);
// The fields of /AcroForm /Fields, then those of the page widgets that it
// does not lead to (also without a form dictionary), as the form layer
// reads them. `listed` is set to the number of fields /Fields led to.
std::vector<FieldEntry> read_fields(Context& context, const AnnotationWalk& walk, std::size_t& listed);
XfaKind xfa_kind(Context& context, std::size_t field_count);
std::vector<FontEntry> read_fonts(Context& context);

}  // namespace vexa::render::inspect::detail
