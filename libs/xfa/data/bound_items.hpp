// The items of a choice list that takes them from the data (bindItems): the
// data nodes its reference names, each giving a shown text and a saved
// value.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "xfa/data/tree.hpp"
#include "xfa/model/data_path.hpp"
#include "xfa/model/field.hpp"
#include "xfa/model/som.hpp"

namespace vexa::xfa::data {

// The most items taken from the data for one list, as from the template.
inline constexpr std::size_t kMaxBoundItems = 1000;

struct BoundItems {
  // In data order, one saved value per shown text.
  std::vector<std::string> labels;
  std::vector<std::string> values;
  // The data paths of the nodes the labels and values were read from.
  std::vector<som::Path> sources;
  // More nodes matched than kMaxBoundItems.
  bool over = false;
};

// The items the reference finds. `record` is the data path of the form's
// record ($record), `context` that of the field's container (a reference
// without a $ prefix, or with "$.", starts there); "$data." starts at the
// data element. A step "name[*]" takes every node of that name, "name[n]"
// the n-th, a plain name the first. The label and value references are
// paths below each node ("$" or "." or empty: the node itself); a node
// without a label, or with an empty one, is passed over, and one without a
// value saves its label.
// References to other packets (!, $datasets, $template...) find nothing.
BoundItems bound_items(const DataNode& root, const BindItems& bind, std::span<const som::Segment> record,
                       std::span<const som::Segment> context);

}  // namespace vexa::xfa::data
