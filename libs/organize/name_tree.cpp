// Name trees listed in tree order, guarded against cycles and depth.
#include "organize/name_tree.hpp"

namespace vexa::organize {

namespace {

// A stream's dictionary counts too; null means the value is no node and the caller adds nothing
// for it.
const cos::Dictionary* node_dictionary(const cos::Object& value) {
  if (const cos::Dictionary* dict = value.as_dictionary()) return dict;
  if (const cos::Stream* stream = value.as_stream()) return &stream->dict;
  return nullptr;
}

}  // namespace

void name_tree_entries(const cos::Document& document, const cos::Object& node, std::uint8_t depth,
                       std::unordered_set<cos::ObjectId, cos::ObjectIdHash>& visited,
                       std::vector<NameTreeEntry>& out) {
  // This test runs before the recursive call adds one, so a walk started at 0 passes 33 at most
  // and the 8-bit depth cannot wrap.
  if (depth > kMaxNameTreeListDepth) return;
  if (const auto id = node.as_reference()) {
    // The set spans the whole walk, so a node referenced by two parents is listed only under the
    // first. Nodes written inline have no id and are bounded by depth alone.
    if (!visited.insert(*id).second) return;
  }
  const cos::ObjectPtr resolved = document.resolve(node);
  const cos::Dictionary* dict = node_dictionary(*resolved);
  if (dict == nullptr) return;
  if (const cos::Object* names = dict->get("Names")) {
    const cos::ObjectPtr array = document.resolve(*names);
    if (const cos::Array* items = array->as_array()) {
      // A last key without a value is left out.
      for (std::size_t i = 0; i + 1 < items->size(); i += 2) {
        const cos::ObjectPtr key = document.resolve((*items)[i]);
        // Equal keys are all appended; choosing between them is left to the caller.
        if (const cos::StringValue* text = key->as_string()) out.emplace_back(text->bytes, (*items)[i + 1]);
      }
    }
  }
  if (const cos::Object* kids = dict->get("Kids")) {
    const cos::ObjectPtr array = document.resolve(*kids);
    if (const cos::Array* items = array->as_array()) {
      for (const cos::Object& kid : *items) {
        name_tree_entries(document, kid, static_cast<std::uint8_t>(depth + 1), visited, out);
      }
    }
  }
}

}  // namespace vexa::organize
