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

// The same rewrite for any tree the walk read to its end, sound or not, and
// with the catalog, the root and every page stored anew even where they
// already hold what the rewrite gives them: so that a save writes each of
// them again, in plain syntax, where the file holds them in a form another
// reader cannot read (an object stream it refuses, a dictionary it cannot
// parse). Answers what repair_tree answers, the fault warnings first when
// there were faults; none when the walk stopped at a limit or there is no
// catalog.
std::vector<std::string> rewrite_tree(cos::Document& document);

}  // namespace vexa::pages
