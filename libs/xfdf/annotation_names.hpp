// Annotations found by their /NM for a whole import at once: the walk
// that find_annotation_by_nm makes for one name, made once for all names.
#pragma once

#include <string>
#include <unordered_map>

#include "cos/document.hpp"
#include "cos/object.hpp"

namespace vexa::xfdf {

// For every /NM text, the first annotation (pages in order, /Annots in
// order, references only) that carries it: what find_annotation_by_nm
// gives for that text in the same document.
std::unordered_map<std::string, cos::ObjectId> annotations_by_nm(const cos::Document& document);

}  // namespace vexa::xfdf
