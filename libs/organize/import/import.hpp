// Copying pages, and the objects they reach, from one document into another:
// the copy context that maps source objects to new ones, the page import
// itself, the re-pointing of links and destinations, the form fields that
// come with widgets, and the optional content groups of the copied pages.
#pragma once

#include <cstdint>
#include <expected>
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
#include "organize/error.hpp"
#include "organize/page_list.hpp"

namespace vexa::organize {
struct NamedDestinationTable;  // organize/named_destinations.hpp
}  // namespace vexa::organize

namespace vexa::organize::import {

using IdMap = std::unordered_map<cos::ObjectId, cos::ObjectId, cos::ObjectIdHash>;

// How deep containers may nest while one value is copied.
inline constexpr std::uint32_t kMaxCopyDepth = 256;

// The state of one copy of object graphs from a source into a target.
struct CopyContext {
  // New ids of copied annotation dictionaries, in the order their copies
  // were completed.
  std::vector<cos::ObjectId> annotations;
  // New ids of copied form fields that have no /Parent.
  std::vector<cos::ObjectId> root_fields;
  // (source id, new id) of every copied optional content group.
  std::vector<std::pair<cos::ObjectId, cos::ObjectId>> optional_content_groups;
  // The document copied from; borrowed for the length of the copy.
  const cos::Document* source = nullptr;
  // Every source object this context has copied or is copying.
  IdMap object_map;
  // Source page id to new page id; filled by the page import before any
  // page is copied, read by the link fix-up. The copy reads it too: a
  // reference to a source page (from an action chain, say) becomes a
  // reference to its new page, and a reference to a page or page-tree node
  // that was not imported becomes a reference to a null object, rather than
  // copying the source's whole page tree along.
  IdMap page_map;
  // A page map read instead of page_map when set: contexts that serve one
  // import beside its main context borrow the main context's map rather
  // than copying it.
  const IdMap* borrowed_page_map = nullptr;
  // The source's named destinations, read once for all the links of an
  // import when set; otherwise each name is searched for.
  NamedDestinationTable* destinations = nullptr;
  // Container values being copied at the moment.
  std::uint32_t depth = 0;
};

// The new id of the indirect object whose dictionary is being copied; only
// then are annotations and root fields registered.
using KeyContext = std::optional<cos::ObjectId>;

CopyContext new_copy_context(const cos::Document& source, const IdMap* page_map = nullptr);

// Null, boolean, number, string or name: a value the copy clones as it is,
// with nothing it refers to.
bool is_scalar(const cos::Object& value);

// A deep copy of `value` into `target`: every object it reaches is copied
// once per context, references point at the copies, stream bytes are
// carried encoded.
std::expected<cos::Object, Error> copy_object_tree(CopyContext& context, cos::Document& target,
                                                   const cos::Object& value, KeyContext key);
std::expected<cos::ObjectId, Error> copy_reference(CopyContext& context, cos::Document& target,
                                                   cos::ObjectId id);
std::expected<cos::Dictionary, Error> copy_dictionary(CopyContext& context, cos::Document& target,
                                                      const cos::Dictionary& dictionary, KeyContext key);

// One imported form field given a new name: fully qualified before and after.
struct FieldRename {
  std::string before;
  std::string after;
  friend bool operator==(const FieldRename&, const FieldRename&) = default;
};

struct ImportedPages {
  // The new page objects in the order of the index list.
  std::vector<cos::ObjectId> pages;
  // Empty when names were kept.
  std::vector<FieldRename> field_renames;
  // Source page to new page; for a repeated page, its first copy.
  IdMap page_map;
  // Source object to new object, of the main copy context.
  IdMap object_map;
};

// Copies the listed source pages (0-based, repeats allowed) into `target`
// at `position` (beyond the end appends), with their annotations, links,
// form fields and optional content. On failure the objects it added stay
// in the target; callers that keep the target use import_pages.
std::expected<ImportedPages, Error> import_page(cos::Document& target, const cos::Document& source,
                                                std::span<const std::uint64_t> indexes,
                                                std::uint64_t position, bool keep_field_names);
// import_page with the source's page list read once by the caller
// (organize::pages), for callers that copy from one source many times.
std::expected<ImportedPages, Error> import_page(cos::Document& target, const cos::Document& source,
                                                const std::vector<PageRef>& source_pages,
                                                std::span<const std::uint64_t> indexes,
                                                std::uint64_t position, bool keep_field_names);

struct ImportedPageIds {
  std::vector<cos::ObjectId> pages;
  std::vector<FieldRename> field_renames;
};

// ---- Series of imports ----

// The fully qualified names of a document's form fields, with the field
// nodes read for them, so that later imports are checked against them
// without reading the document's fields again.
struct FieldNames {
  std::unordered_set<std::string> taken;
  std::unordered_set<cos::ObjectId, cos::ObjectIdHash> visited;
  // Fully qualified name to the next suffix to try when it is met again:
  // every smaller suffix is taken, and names are never given back.
  std::unordered_map<std::string, std::uint32_t> counters;
};

// A copied optional content group, on or off as its source's default
// configuration has it.
struct Layer {
  cos::ObjectId group;
  bool on = true;
};

// Several imports into one target, one after another. What an import would
// read back from the target (its page list, its field names) is kept here,
// and what it would write into it (the page tree, the form's root fields,
// the layers) is collected here and written once by finish_series, so that
// each import costs what it copies rather than what the target holds.
// Until then the target's page tree, form and layers lag behind. A default
// series fits a target that has no pages and no fields yet, as
// cos::Document::create makes it.
struct ImportSeries {
  // The target's pages in order, the imported ones included; finish_series
  // writes them as the page tree, so a caller may reorder them first.
  std::vector<PageRef> pages;
  // Imported fields keep their names; otherwise a taken name is renamed.
  bool keep_field_names = false;
  // The names taken in the target (unused when names are kept).
  FieldNames field_names;
  // Imported root fields and layers, in import order.
  std::vector<cos::ObjectId> root_fields;
  std::vector<Layer> layers;
};

// A series into `target` as it is now: its pages, and its field names
// unless names are kept. Refused when the page list is cut short by a walk
// limit, as the page tree is written back whole.
std::expected<ImportSeries, Error> start_series(const cos::Document& target, bool keep_field_names);

// import_page as one step of a series: the new pages go into series.pages
// at `position` (beyond the end appends); the target's page tree, form and
// layers are left to finish_series.
std::expected<ImportedPages, Error> import_into(ImportSeries& series, cos::Document& target,
                                                const cos::Document& source,
                                                std::span<const std::uint64_t> indexes,
                                                std::uint64_t position);
// The same with the source's page list (as `pages` gives it) read already.
std::expected<ImportedPages, Error> import_into(ImportSeries& series, cos::Document& target,
                                                const cos::Document& source,
                                                const std::vector<PageRef>& source_pages,
                                                std::span<const std::uint64_t> indexes,
                                                std::uint64_t position);

// Writes what the series collected: its root fields into the form, its
// layers into /OCProperties and its pages as the whole (flat) page tree.
std::expected<void, Error> finish_series(ImportSeries& series, cos::Document& target);

// import_page for edits of an open document: a failure frees every object
// the import added; a success merges the added resources that equal each
// other or an existing object.
std::expected<ImportedPageIds, Error> import_pages(cos::Document& target, const cos::Document& source,
                                                   std::span<const std::uint64_t> indexes,
                                                   std::uint64_t position, bool keep_field_names);

// The numbers a document has now, to compare with later.
std::unordered_set<std::uint32_t> object_number_snapshot(const cos::Document& document);

// Every object whose number is not in `snapshot`, ascending, each with the
// generation the document gives its number.
std::vector<cos::ObjectId> objects_added_since(const cos::Document& document,
                                               const std::unordered_set<std::uint32_t>& snapshot);

// Page-list entries for new pages: each id with empty inherited attributes.
std::vector<PageRef> page_refs_for(std::span<const cos::ObjectId> ids);

// ---- Links and destinations ----

// New annotation id to the new page it sits on.
using AnnotationPages = IdMap;

// Sets each copied annotation's /P and re-points (or removes) its
// destinations and GoTo actions; other actions are copied in full. Empties
// the context's annotation list.
std::expected<void, Error> relink_annotations(CopyContext& context, cos::Document& target,
                                              const AnnotationPages& annotation_pages);

// A source destination (explicit, named, or a dictionary with /D) as an
// explicit destination on a copied page, or none.
std::optional<cos::Object> map_destination(const CopyContext& context, const cos::Object& destination,
                                           std::uint8_t depth = 0);

// ---- Form fields ----

// "{parent}.{partial}", or the one side that is not empty.
std::string join_field_name(std::string_view parent, std::string_view partial);

// Splits a merged field/widget dictionary into (field, widget) halves.
std::pair<cos::Dictionary, cos::Dictionary> split_field_widget(const cos::Document& document,
                                                               const cos::Dictionary& entries);

// Appends a reference to (kid_number, 0) to the parent field's /Kids.
std::expected<void, Error> add_field_kid(cos::Document& target, cos::ObjectId parent,
                                         std::uint32_t kid_number);

// Renames imported root fields (and their trees) whose fully qualified
// names are taken in the target.
std::expected<std::vector<FieldRename>, Error> rename_clashing_fields(
    cos::Document& target, std::span<const cos::ObjectId> new_roots);

// Adds the names of the target's fields: those of the trees its /AcroForm
// lists and of the trees the widgets on its pages belong to.
std::expected<void, Error> add_field_names(const cos::Document& target, FieldNames& names);

// rename_clashing_fields against names kept from earlier imports: the
// names of the imported trees, as renamed, join them.
std::expected<std::vector<FieldRename>, Error> rename_clashing_fields(cos::Document& target,
                                                                      std::span<const cos::ObjectId> new_roots,
                                                                      FieldNames& names);

// Adds the names of the field trees that widgets on the given pages belong
// to (trees read before are passed over).
void add_widget_field_names(const cos::Document& target, std::span<const cos::ObjectId> pages,
                            FieldNames& names);

// Lists the ids in the target's /AcroForm /Fields, creating the form.
std::expected<void, Error> add_root_fields(cos::Document& target, std::span<const cos::ObjectId> ids);

// ---- Optional content ----

// Registers copied optional content groups in the target's /OCProperties,
// each on or off as the source's default configuration has it.
std::expected<void, Error> merge_optional_content(
    cos::Document& target, const cos::Document& source,
    std::span<const std::pair<cos::ObjectId, cos::ObjectId>> groups);

// The copied groups (source id, new id) as layers, each on or off as the
// source's default configuration has it.
std::vector<Layer> layer_states(const cos::Document& source,
                                std::span<const std::pair<cos::ObjectId, cos::ObjectId>> groups);

// Lists the layers not listed yet in the target's /OCProperties, with its
// whole list read and written once.
std::expected<void, Error> register_layers(cos::Document& target, std::span<const Layer> layers);

}  // namespace vexa::organize::import

namespace vexa::organize {

// A page of another document stored as a Form XObject in the target.
struct FormXObjectPage {
  cos::ObjectId id;
  double width = 0;
  double height = 0;
};

std::expected<FormXObjectPage, Error> page_to_form_xobject(cos::Document& target, const cos::Document& source,
                                                           std::uint64_t index);

}  // namespace vexa::organize
