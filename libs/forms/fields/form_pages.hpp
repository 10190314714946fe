// The pages of a document as the form code reads them, with the references
// each page's /Annots lists: kept with the document and its clones
// (cos::Document's derived values) and brought up to date when read, for
// what changed. A change that leaves the page tree as it was reads again
// only the pages whose objects it touched (the page, its /Annots array, the
// annotations it lists), and shares the page list with the state before;
// a change to the tree walks it again. So a form read, or an edit that
// looks for a widget's page, costs what changed since the last one and
// what the pages with annotations hold, instead of one walk over every
// page.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "cos/document.hpp"
#include "forms/fields/model.hpp"
#include "forms/fill/tab_order.hpp"

namespace vexa::forms {

class KnownObjects;

// One reference of a page's /Annots array.
struct PageAnnot {
  ObjRef ref;
  // Its position in the array (items that are no reference count too).
  std::uint64_t position = 0;
  // Whether it reads as a field's widget: a dictionary (or stream) whose
  // /Subtype is /Widget, with /FT, /T or /Parent.
  bool field_widget = false;
  // A field widget's /Parent, when it is a reference: a parent whose /Kids
  // leave its widgets out takes them from here.
  std::optional<ObjRef> parent;
  friend bool operator==(const PageAnnot&, const PageAnnot&) = default;
};

// The references of one page's /Annots array, in order, and the page's
// tab order (which orders its widgets).
struct PageAnnots {
  std::vector<PageAnnot> items;
  tab_order::TabOrder tabs = tab_order::TabOrder::Annotations;
  friend bool operator==(const PageAnnots&, const PageAnnots&) = default;
};

// One walk over the page tree: shared by every kept state with that tree.
struct FormPageTree {
  // The pages in page order (see page_refs).
  std::vector<ObjRef> pages;
  // (page, its index) ordered by page, for telling a changed page from a
  // changed node and finding its entry.
  std::vector<std::pair<ObjRef, std::uint32_t>> sorted;
  // What the walk read, ascending.
  std::vector<std::uint32_t> reads;
  // The catalog and its /Pages reference as the walk found them, and
  // whether the walk also met the catalog as a node or page.
  std::optional<cos::ObjectId> catalog;
  std::optional<cos::ObjectId> named;
  bool catalog_in_tree = false;
};

struct FormPages {
  std::shared_ptr<const FormPageTree> tree;
  // (page index, entry) of the pages whose /Annots lists a reference,
  // ascending: what a scan over every page's annotations visits.
  std::vector<std::pair<std::uint32_t, std::shared_ptr<const PageAnnots>>> annotated;
  // (object number, page index) for every object a page's entry read
  // besides the page itself, ordered by number, then page.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> readers;
  // The numbers of `readers`, ascending, each once.
  std::vector<std::uint32_t> entry_reads;

  const std::vector<ObjRef>& pages() const { return tree->pages; }
  // The annotation references of page `index` (none past the end).
  const std::vector<PageAnnot>& items(std::size_t index) const;
  // The tab order of page `index`, from its entry (read from the page when
  // it has none).
  tab_order::TabOrder tabs(const cos::Document& document, std::size_t index) const;
  // The first page whose /Annots lists `ref`, with the position of its first
  // listing there; none when no page lists it. Found through the pages that
  // read its number, so it costs what those pages list, not every page.
  std::optional<std::pair<std::uint32_t, std::uint64_t>> first_listing(ObjRef ref) const;
};

// The pages of the document's present state and their annotation
// references. What it read is noted in the caller's ReadRecorder.
std::shared_ptr<const FormPages> form_pages(const cos::Document& document);
// form_pages read afresh where the page tree is sound by its nodes' counts,
// in the walk that checks it (which keeps the page count with the document,
// pages::counted_pages); none for any other tree, with only the check's
// answer kept. For an opening, which asks for the count first. `widgets`,
// when given, receives the field widgets the pages list, as the document's
// present state holds them (at most kMaxKnownObjects), for a walk of the
// field trees in the same state to take.
std::shared_ptr<const FormPages> counted_form_pages(const cos::Document& document,
                                                    KnownObjects* widgets = nullptr);

}  // namespace vexa::forms
