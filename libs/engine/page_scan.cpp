#include "engine/page_scan.hpp"

#include <fmt/format.h>

#include <utility>

#include "engine/session.hpp"
#include "organize/page_list.hpp"
#include "pages/page_lookup.hpp"
#include "pages/page_tree.hpp"
#include "render/document.hpp"

namespace vexa::engine {

std::string pages_found_by_scan(std::size_t pages) { return fmt::format(kPagesFoundByScan, pages); }

bool lists_no_pages(const cos::Document& model) {
  if (!render::has_page_tree(model)) return true;
  // A count kept with the document (an opening's form walk keeps one)
  // answers without reading the tree again.
  if (const std::optional<std::size_t> kept = pages::kept_counted_pages(model); kept && *kept > 0)
    return false;
  // The walk up to its first page: a tree that lists one lists pages, and
  // none of its other pages or nodes is read for that.
  return !pages::entry_at(model, 0).has_value();
}

std::size_t find_pages_by_scan(cos::Document& model) {
  if (!lists_no_pages(model) || OpenDocument::scan_signed(model)) return 0;
  cos::Document copy = model;
  const auto found = organize::repair_page_tree(copy);
  if (!found || *found == 0) return 0;
  model = std::move(copy);
  return *found;
}

}  // namespace vexa::engine
