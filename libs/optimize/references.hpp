// Whether every use of an image is one the page walk saw. Before an image's
// colour space or bit depth is changed, each object that refers to it must
// be accounted for: a page-tree node the walk visited, or a resources or
// XObject dictionary, or a form, that is itself accounted for, referring to
// it exactly as often as the walk recorded.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "cos/document.hpp"
#include "optimize/optimize.hpp"
#include "optimize/placements.hpp"

namespace vexa::optimize {

// The images of `placements` whose colour space or bit depth the
// black-and-white path may change: 8-bit RGB images without a JPEG,
// JPEG 2000 or JBIG2 filter when the black-and-white compression is not
// retain, and indexed images when black-and-white downsampling is on.
std::unordered_set<std::uint32_t> colour_change_candidates(const cos::Document& document,
                                                           const ImagePlacements& placements,
                                                           const Options& options);

// Adds to placements.uncertain every candidate whose referrers are not all
// accounted for, walking the whole object graph from the trailer once (and
// not at all when there is no candidate). Answers the candidates.
std::unordered_set<std::uint32_t> unaccounted_candidates(const cos::Document& document,
                                                         ImagePlacements& placements, const Options& options);

}  // namespace vexa::optimize
