// The pages of a document as the form code reads them, with the references
// each page's /Annots lists: kept with the document and its clones
// (cos::Document's derived values) and brought up to date when read, for
// what changed. A change that leaves the page tree as it was reads again
// only the pages whose objects it touched (the page, its /Annots array, the
// annotations it lists); a change to the tree walks it again. So a form
// read, or an edit that looks for a widget's page, costs what changed
// since the last one instead of one walk over every page.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "cos/document.hpp"
#include "forms/model.hpp"

namespace vexa::forms {

// One reference of a page's /Annots array.
struct PageAnnot {
  ObjRef ref;
  // Its position in the array (items that are no reference count too).
  std::uint64_t position = 0;
  // Whether it reads as a field's widget: a dictionary (or stream) whose
  // /Subtype is /Widget, with /FT, /T or /Parent.
  bool field_widget = false;
  friend bool operator==(const PageAnnot&, const PageAnnot&) = default;
};

// The references of one page's /Annots array, in order.
struct PageAnnots {
  std::vector<PageAnnot> items;
  friend bool operator==(const PageAnnots&, const PageAnnots&) = default;
};

struct FormPages {
  // The pages in page order (see page_refs).
  std::vector<ObjRef> pages;
  // One entry per page; null for a page whose /Annots lists no reference.
  std::vector<std::shared_ptr<const PageAnnots>> annots;

  // What the page tree walk read, ascending; the catalog and its /Pages
  // reference as the walk found them, and whether the walk also met the
  // catalog as a node or page.
  std::vector<std::uint32_t> tree_reads;
  std::optional<cos::ObjectId> catalog;
  std::optional<cos::ObjectId> tree;
  bool catalog_in_tree = false;
  // The pages, sorted, for telling a changed page from a changed node.
  std::vector<ObjRef> sorted_pages;
  // (object number, page index) for every object a page's entry read,
  // ordered by number, then page.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> readers;
  // Every number read, ascending, each once (filled for the kept store).
  std::vector<std::uint32_t> reads;

  // The annotation references of page `index` (none past the end).
  const std::vector<PageAnnot>& items(std::size_t index) const;
  // Whether page `index` lists `ref` in its /Annots.
  bool lists(std::size_t index, ObjRef ref) const;
};

// The pages of the document's present state and their annotation
// references. What it read is noted in the caller's ReadRecorder.
std::shared_ptr<const FormPages> form_pages(const cos::Document& document);

}  // namespace vexa::forms
