#include "engine/page_scan.hpp"

#include <fmt/format.h>

#include <utility>

#include "engine/session.hpp"
#include "organize/page_list.hpp"
#include "pages/page_tree.hpp"
#include "render/document.hpp"

namespace vexa::engine {

std::string pages_found_by_scan(std::size_t pages) { return fmt::format(kPagesFoundByScan, pages); }

bool lists_no_pages(const cos::Document& model) {
  // The walk's index, which the views of the document read next: asking
  // costs no walk of its own.
  return !render::has_page_tree(model) || pages::page_index(model)->pages.empty();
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
