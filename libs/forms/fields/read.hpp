// Reading a document's interactive form into a forms::Form: the field trees
// of the AcroForm dictionary with their inherited attributes, the widget
// annotations of the pages that the trees do not lead to, every terminal
// field with its widgets and trigger scripts, and the tab order of the
// widgets; and the readers other form code reuses (the AcroForm
// dictionary, the page list, field value texts, script action sources and
// the names of field action triggers).
//
// Reading never fails and never changes the document. It is bounded: every
// field node, widget and page node is taken at most once (hash sets keyed
// by reference), trees are walked with explicit stacks to a fixed depth,
// and stream data is decoded within two allowances of 64 MiB each.
#pragma once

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
#include "forms/af/records.hpp"
#include "forms/fields/model.hpp"

namespace vexa::forms {

using RefSet = std::unordered_set<ObjRef, ObjRefHash>;
// A reference's page index, or its position in a page's /Annots array.
using RefIndex = std::unordered_map<ObjRef, std::uint64_t, ObjRefHash>;

// The bytes one read may decode for script texts, and again for values.
inline constexpr std::uint64_t kReadAllowance = 67'108'864;
// Field trees are walked to this depth (a root is at depth 0).
inline constexpr int kMaxFieldDepth = 64;
// A widget and its ancestors climbed through /Parent number fewer than this.
inline constexpr std::size_t kMaxParentChain = 65;
// The page tree walk takes at most this many distinct nodes.
inline constexpr std::size_t kMaxPageNodes = 1'000'000;

// A walk keeps at most this many of the field objects it read for a later
// read (KnownObjects).
inline constexpr std::size_t kMaxKnownObjects = 100'000;

struct FormPages;

// Field objects a walk read, by reference, as the document's state of the
// walk holds them: a later read of that state takes them from here instead
// of reading each again. Kept in one list ordered by reference, which a
// walk of a form made in field order fills in order, so that keeping the
// objects of a large form costs no allocation per object; a later walk
// finds them from where it found the last one.
class KnownObjects {
 public:
  bool empty() const { return items_.empty(); }
  // The objects kept (before finish, a reference kept out of order counts
  // once for each time).
  std::size_t size() const { return items_.size(); }
  void reserve(std::size_t count) { items_.reserve(count); }
  // Keeps `object` under `ref`; of a reference kept twice the first object
  // stays.
  void add(ObjRef ref, cos::ObjectPtr object);
  // Orders the list and takes out repeats: done once the walk has kept
  // what it read, before any find.
  void finish();
  // The object kept under `ref`, or null. `hint` is where the caller's last
  // search ended (0 at first), which it keeps between searches.
  const cos::ObjectPtr* find(ObjRef ref, std::size_t& hint) const;
  const cos::ObjectPtr* find(ObjRef ref) const {
    std::size_t hint = 0;
    return find(ref, hint);
  }
  // Lets go of the objects numbered as one of `numbers` (ascending).
  void forget(const std::vector<std::uint32_t>& numbers);

 private:
  std::vector<std::pair<ObjRef, cos::ObjectPtr>> items_;
  bool ordered_ = true;
};

Form read_form(const cos::Document& document);
// The same with the document's present page listing (form_pages) given:
// what the read records in a ReadRecorder is then what the field trees
// read, without the pages, for a caller that follows the listing itself.
Form read_form(const cos::Document& document, const FormPages& layout);

// read_form noting in `reads` what each part of it read. `known`, when
// given, holds field objects as the document's present state holds them
// (the caller leaves out those changed since they were read), which the
// read takes instead of reading them again; what it notes is the same.
Form read_form(const cos::Document& document, const FormPages& layout, FormReads& reads,
               const KnownObjects* known = nullptr);

// The `omitted` count of read_form(document, layout), found by walking the
// field trees and the page widgets alone: no field's scripts, widgets,
// options or values are read. `entered`, when given, receives the field
// nodes the walk read (at most kMaxKnownObjects), for a read of the form
// in the same state to take. `known`, when given, holds field objects as
// the document's present state holds them (counted_form_pages' widgets),
// which the walk takes instead of reading them again.
std::uint64_t omitted_fields(const cos::Document& document, const FormPages& layout,
                             KnownObjects* entered = nullptr, const KnownObjects* known = nullptr);

// Whether every field widget the pages of `layout` list is itself one of
// the references the form dictionary's /Fields lists. The walk of the field
// trees enters every listed reference, so such a form omits no field
// (omitted_fields gives 0), which this tells from the two lists alone.
bool fields_list_every_widget(const cos::Document& document, const FormPages& layout);

// Brings `form`, read with `reads` for the page listing `layout`, up to a
// change of the objects `changed` (ascending, each one the read read): the
// fields whose own objects changed are read again and the others kept, and
// `reads` follows. False when a change could reshape the form (an object of
// the shape, or one no field read), or a field read again no longer stands
// where it stood (another name, other widgets or widget boxes): then only
// a whole read gives the form, and `form` and `reads` are left part-way.
// `refreshed` receives the positions of the fields read again.
bool refresh_form(const cos::Document& document, const FormPages& layout, Form& form, FormReads& reads,
                  std::span<const std::uint32_t> changed, std::vector<std::size_t>* refreshed = nullptr);

// One field read again from its object after a change that left it where
// it is in the tree and its widgets on their pages: its name, kind,
// inherited entries, scripts, options, values and widgets as the document
// holds them now, without reading the rest of the form. Each widget keeps
// the page and tab position of the same widget in `before` (none for a
// widget `before` lacks). None when the object no longer reads as a
// terminal field.
std::optional<Field> refreshed_field(const cos::Document& document, const Field& before);

// A copy of the catalog's AcroForm dictionary (a stream's dictionary
// serves): none unless the trailer's Root is a reference to a dictionary
// whose AcroForm resolves to one.
std::optional<cos::Dictionary> acroform(const cos::Document& document);
// Whether acroform gives a dictionary, told without copying it (its
// /Fields may list every field of a large form).
bool has_acroform(const cos::Document& document);

// The pages in page order: the page tree from the catalog's Pages
// reference, depth-first, each node once; a node without Kids, or of Type
// Page, is a page. Empty when Root or Pages is not a reference. The walk
// is kept with the document (form_pages.hpp) and done again only when the
// tree changes.
std::vector<ObjRef> page_refs(const cos::Document& document);

// The topmost node above a widget by its direct /Parent references (the
// widget itself when it has none); none when the climb meets a node in
// `visited`, a cycle, or kMaxParentChain nodes.
std::optional<ObjRef> field_root(const cos::Document& document, ObjRef widget, const RefSet& visited);

// The source of a JavaScript action: its JS as a decoded text string, or
// as stream data decoded within `allowance` and read as UTF-8 (invalid
// sequences replaced). None when the value is no dictionary with a usable
// JS, or the stream does not decode. S is not looked at.
std::optional<std::string> action_script_text(const cos::Document& document, const cos::Object& action,
                                              cos::StreamBudget& allowance);

// The texts of a field's V or DV as found (null when absent): an array
// gives one text per item that resolves to a text string or a name; a
// single text string or name gives that text, except that an empty text
// and "Off" give none; a stream gives its data, decoded within
// `allowance`, read as a text string. Every other value gives none.
std::vector<std::string> read_value_texts(const cos::Document& document, const cos::Object* value,
                                          cos::StreamBudget& allowance);

// The action triggers of a field, with the names tools and scripts use.
enum class FieldTrigger : std::uint8_t {
  MouseUp = 0,
  MouseDown = 1,
  MouseEnter = 2,
  MouseExit = 3,
  OnFocus = 4,
  OnBlur = 5
};

// "mouse_up", "mouse_down", "mouse_enter", "mouse_exit", "on_focus" and
// "on_blur", matched exactly; none for any other text.
std::optional<FieldTrigger> trigger_from_name(std::string_view name);
// The trigger's key in an AA dictionary: U, D, E, X, Fo or Bl.
std::string_view trigger_aa_key(FieldTrigger trigger);

namespace af {

// The scripts of one field as the read records them.
struct ReadScripts {
  FormatSpec format;
  std::optional<Range> validate;
  Calculation calculate;
  std::vector<std::string> unsupported_scripts;
  FieldScripts scripts;
  friend bool operator==(const ReadScripts&, const ReadScripts&) = default;
};

// The trigger scripts (AA F, K, V, C) of a field: from the node's AA, or
// when it has none and the field has exactly one widget, from that
// widget's AA. Script streams are decoded within `allowance`.
ReadScripts field_scripts(const cos::Document& document, const cos::Dictionary& node,
                          std::span<const ObjRef> widgets, cos::StreamBudget& allowance);

}  // namespace af
}  // namespace vexa::forms
