// Making a page tree sound, as other readers repair one: the pages the walk
// lists become the kids of one root, a page object named at several places
// a copy of its own at each later place, a page dictionary written inside
// /Kids an object of its own, and the catalog names the root.
#pragma once

#include <string>
#include <vector>

#include "cos/document.hpp"

namespace vexa::pages {

// Rewrites the tree when its walk found faults (TreeFaults::any): the root
// (the node the walk started from, or a new node when that is a page or is
// written inside the catalog) gets /Type /Pages, /Kids listing every page in
// order, the matching /Count, and loses /Parent and the inheritable keys;
// every page gets the inherited attributes it lacks and /Parent the root.
// Answers the warnings that say what was repaired; none when the tree was
// sound, or when the walk stopped at a limit (a rewrite would then lose the
// pages it did not reach) or there is no catalog.
std::vector<std::string> repair_tree(cos::Document& document);

}  // namespace vexa::pages
