// Opening a document whose page tree lists no pages: the page objects the
// file holds become its pages, as every command and the document sessions
// read them alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "cos/document.hpp"

namespace vexa::engine {

// The warning of a document whose pages were found so.
inline constexpr std::string_view kPagesFoundByScan =
    "the page tree is missing; its {} pages were found by scanning the file";
std::string pages_found_by_scan(std::size_t pages);

// Whether the model's page tree lists no pages: the catalog names no
// dictionary as /Pages, or the tree it names lists none.
bool lists_no_pages(const cos::Document& model);

// For a model whose page tree lists no pages, a tree of the page objects
// the file holds, in the order they are stored, made on a copy that then
// replaces the model; answers how many pages were placed. 0, with the
// model as it was, when the tree lists pages, when the model is signed (a
// new tree would break the signatures) or when no page object is found or
// the tree cannot be written. No warning is added.
std::size_t find_pages_by_scan(cos::Document& model);

}  // namespace vexa::engine
