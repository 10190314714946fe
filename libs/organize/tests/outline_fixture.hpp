// Documents with outlines for the bookmark tests, and readers that show an
// outline's shape as short text and check its links.
#pragma once

#include <fmt/format.h>

#include <string>
#include <vector>

#include "organize/outline/outline.hpp"
#include "organize_fixture.hpp"

namespace vexa::organize::outline::fixture {

using organize::fixture::Obj;
using organize::fixture::parse;

// Page i (0-based) of outline_document() is object 3 + i.
inline constexpr std::uint32_t kOutlineRoot = 10;

// A flat document of `pages` pages whose catalog has /Outlines 10 0 R, with
// the given objects (the root, 10, among them).
inline cos::Document outline_document(const std::vector<Obj>& objects, std::size_t pages = 5) {
  cos::Document doc = organize::fixture::flat_document(pages, "/Outlines 10 0 R");
  for (const Obj& o : objects) doc.set_object(o.number, o.generation, parse(o.text));
  return doc;
}

// An item's title as stored (text strings of plain ASCII read as they are).
inline std::string stored_title(const cos::Document& doc, cos::ObjectId id) {
  const cos::Dictionary dict = organize::fixture::dict(doc, id.number, id.generation);
  const cos::Object* title = dict.get("Title");
  if (title == nullptr || title->as_string() == nullptr) return "?";
  return cos::decode_text_string(title->as_string()->bytes);
}

// The outline as "A{2}(B C) D": titles in order, {Count} where an item has
// one, children in parentheses; the root's own Count first as "{n}:".
inline std::string shape(const cos::Document& doc) {
  const auto root = outline_root(doc);
  if (!root) return "no outline";
  std::string out;
  const auto count_text = [&](cos::ObjectId id) -> std::string {
    const cos::Dictionary dict = organize::fixture::dict(doc, id.number, id.generation);
    const cos::Object* count = dict.get("Count");
    return count != nullptr ? fmt::format("{{{}}}", organize::fixture::text(*count)) : "";
  };
  out += count_text(*root) + ":";
  // Explicit recursion over children_of; the fixtures are small and acyclic
  // as children_of sees them.
  const auto walk = [&](const auto& self, cos::ObjectId parent) -> void {
    bool first = true;
    for (cos::ObjectId child : children_of(doc, parent)) {
      if (!first) out += ' ';
      first = false;
      out += stored_title(doc, child) + count_text(child);
      if (!children_of(doc, child).empty()) {
        out += '(';
        self(self, child);
        out += ')';
      }
    }
  };
  walk(walk, *root);
  return out;
}

// "" when every item's /Parent, /Prev and /Next and every parent's /First
// and /Last agree with the child lists; otherwise what disagrees.
inline std::string link_faults(const cos::Document& doc) {
  const auto root = outline_root(doc);
  if (!root) return {};
  std::string faults;
  const auto ref = [&](cos::ObjectId id, const char* key) {
    return organize::fixture::dict(doc, id.number, id.generation).get_reference(key);
  };
  std::vector<cos::ObjectId> work{*root};
  VisitedSet seen{*root};
  while (!work.empty()) {
    const cos::ObjectId parent = work.back();
    work.pop_back();
    VisitedSet visited{parent};
    const auto children = child_items(doc, parent, visited);
    if (children.empty()) {
      if (ref(parent, "First") || ref(parent, "Last")) faults += fmt::format("{} keeps First/Last; ", parent);
      continue;
    }
    if (ref(parent, "First") != children.front() || ref(parent, "Last") != children.back()) {
      faults += fmt::format("{} First/Last; ", parent);
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
      const cos::ObjectId c = children[i];
      if (ref(c, "Parent") != parent) faults += fmt::format("{} Parent; ", c);
      const std::optional<cos::ObjectId> prev_ref = ref(c, "Prev");
      const std::optional<cos::ObjectId> next_ref = ref(c, "Next");
      const bool prev_ok = i > 0 ? prev_ref && *prev_ref == children[i - 1] : !prev_ref;
      const bool next_ok = i + 1 < children.size() ? next_ref && *next_ref == children[i + 1] : !next_ref;
      if (!prev_ok) faults += fmt::format("{} Prev; ", c);
      if (!next_ok) faults += fmt::format("{} Next; ", c);
      if (seen.insert(c).second) work.push_back(c);
    }
  }
  return faults;
}

// The text of an object's key ("none" when absent).
inline std::string key_text(const cos::Document& doc, cos::ObjectId id, std::string_view key) {
  const cos::Dictionary dict = organize::fixture::dict(doc, id.number, id.generation);
  const cos::Object* value = dict.get(key);
  return value != nullptr ? organize::fixture::text(*value) : "none";
}

inline std::string message(const Error& error) { return error.fmt(); }

}  // namespace vexa::organize::outline::fixture
