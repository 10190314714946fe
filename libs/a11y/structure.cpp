// Walks the structure tree from the catalog's /StructTreeRoot in document
// order and keeps the heading elements. Every indirect node is visited once
// and the walk is bounded in depth and size, so cycles and huge trees end.
// Titles come from the element's text entries, else from the text drawn
// inside its marked-content sequences, read from the page's content streams.
#include "a11y/structure.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "a11y/tree_walk.hpp"

namespace vexa::a11y {

namespace {

// Nesting of first kids followed to find an element's page.
constexpr std::size_t kMaxFirstKidDepth = 32;

std::string text_entry(const cos::Document& document, const cos::Dictionary& dict, std::string_view key) {
  auto text = detail::text_string_entry(document, dict, key);
  return text ? detail::normalised_text(*text) : std::string();
}

// The level of a heading type: H1..H6 give 1..6, a plain H one more than
// the plain H elements around it, anything else nothing.
std::optional<std::uint8_t> heading_level(std::string_view type, std::uint32_t h_nesting) {
  if (type == "H") return static_cast<std::uint8_t>(std::min<std::uint32_t>(h_nesting + 1, 255));
  if (type.size() == 2 && type[0] == 'H' && type[1] >= '1' && type[1] <= '6') {
    return static_cast<std::uint8_t>(type[1] - '0');
  }
  return std::nullopt;
}

bool is_heading_type(std::string_view type) { return heading_level(type, 0).has_value(); }

class Walker {
 public:
  explicit Walker(const cos::Document& document) : document_(document), context_(document), pages_(context_.pages) {}

  std::vector<Heading> run() {
    if (!context_.root) return {};
    if (context_.root_id) visited_.insert(*context_.root_id);
    const cos::Object* kids = context_.root->get("K");
    if (!kids) return {};
    walk(*kids);
    return std::move(headings_);
  }

 private:
  struct Frame {
    const cos::Object* value = nullptr;
    std::size_t depth = 0;
    std::uint32_t h_nesting = 0;
    std::optional<std::uint64_t> page;
  };

  // The value a kid stands for, following a reference not yet visited;
  // null for a reference already visited.
  const cos::Object* follow(const cos::Object& value, std::optional<cos::ObjectId>& id,
                            std::set<cos::ObjectId>& visited) {
    id.reset();
    auto ref = value.as_reference();
    if (!ref) return &value;
    if (!visited.insert(*ref).second) return nullptr;
    held_.push_back(document_.resolve(value));
    id = *ref;
    return held_.back().get();
  }

  std::optional<std::uint64_t> page_of(const cos::Dictionary& dict) const { return context_.page_of(dict); }

  std::string mapped_type(std::string_view type) const { return context_.mapped_type(type, &is_heading_type); }

  // The page of the element's first kid: its /Pg, or that of its own first
  // kid when it is an element without one.
  std::optional<std::uint64_t> first_kid_page(const cos::Dictionary& element) const {
    const cos::Dictionary* dict = &element;
    cos::ObjectPtr holder;
    for (std::size_t depth = 0; depth < kMaxFirstKidDepth; ++depth) {
      const cos::Object* kid = dict->get("K");
      if (!kid) return std::nullopt;
      cos::ObjectPtr kid_array;
      if (kid->as_reference()) {
        kid_array = document_.resolve(*kid);
        kid = kid_array.get();
      }
      if (const cos::Array* items = kid->as_array()) {
        if (items->empty()) return std::nullopt;
        kid = &(*items)[0];
      }
      cos::ObjectPtr resolved = document_.resolve(*kid);
      const cos::Dictionary* next = resolved->as_dictionary();
      if (!next) return std::nullopt;
      if (auto page = page_of(*next)) return page;
      if (!next->contains("S")) return std::nullopt;
      holder = std::move(resolved);
      dict = next;
    }
    return std::nullopt;
  }

  struct ContentRef {
    std::uint64_t page = 0;
    std::int64_t mcid = 0;
  };

  // The marked-content sequences under an element, in kid order. Sequences
  // in form XObjects (/Stm) are not read.
  std::vector<ContentRef> content_refs(const cos::Dictionary& element, std::optional<cos::ObjectId> id,
                                       std::optional<std::uint64_t> page) {
    std::vector<ContentRef> refs;
    std::set<std::pair<std::uint64_t, std::int64_t>> seen;
    auto add = [&](std::uint64_t on, std::int64_t mcid) {
      if (seen.emplace(on, mcid).second) refs.push_back({on, mcid});
    };
    // The element itself counts as visited, so that a kid leading back to
    // it does not read its sequences twice.
    std::set<cos::ObjectId> visited;
    if (id) visited.insert(*id);
    std::vector<Frame> stack;
    if (const cos::Object* kids = element.get("K")) stack.push_back({kids, 0, 0, page});
    std::size_t nodes = 0;
    while (!stack.empty() && nodes++ < kMaxTitleNodes) {
      const Frame frame = stack.back();
      stack.pop_back();
      if (frame.depth > kMaxStructureDepth) continue;
      std::optional<cos::ObjectId> id;
      const cos::Object* value = follow(*frame.value, id, visited);
      if (!value) continue;
      if (auto mcid = value->as_integer()) {
        if (frame.page) add(*frame.page, *mcid);
      } else if (const cos::Array* items = value->as_array()) {
        for (auto it = items->rbegin(); it != items->rend(); ++it) {
          stack.push_back({&*it, frame.depth + 1, 0, frame.page});
        }
      } else if (const cos::Dictionary* dict = value->as_dictionary()) {
        const std::optional<std::uint64_t> own = page_of(*dict);
        const std::optional<std::uint64_t> kid_page = own ? own : frame.page;
        if (dict->contains("S")) {
          if (const cos::Object* kids = dict->get("K")) stack.push_back({kids, frame.depth + 1, 0, kid_page});
        } else if (!dict->contains("Stm") && !dict->contains("Obj")) {
          auto mcid = dict->get_integer("MCID");
          if (mcid && kid_page) add(*kid_page, *mcid);
        }
      }
    }
    return refs;
  }

  std::string marked_text(const cos::Dictionary& element, std::optional<cos::ObjectId> id,
                          std::optional<std::uint64_t> page) {
    std::string text;
    for (const ContentRef& ref : content_refs(element, id, page)) {
      auto cached = page_texts_.find(ref.page);
      if (cached == page_texts_.end()) {
        cached =
            page_texts_.emplace(ref.page, detail::page_marked_text(document_, pages_[ref.page].dictionary, budget_))
                .first;
      }
      auto found = cached->second.find(ref.mcid);
      if (found == cached->second.end()) continue;
      text += ' ';
      text += found->second;
    }
    return detail::normalised_text(text);
  }

  std::string title_of(const cos::Dictionary& element, std::optional<cos::ObjectId> id,
                       std::optional<std::uint64_t> page) {
    for (std::string_view key : {"ActualText", "Alt", "T"}) {
      std::string text = text_entry(document_, element, key);
      if (!text.empty()) return text;
    }
    return marked_text(element, id, page);
  }

  void walk(const cos::Object& kids) {
    std::vector<Frame> stack{{&kids, 0, 0, std::nullopt}};
    std::size_t nodes = 0;
    while (!stack.empty()) {
      const Frame frame = stack.back();
      stack.pop_back();
      if (frame.depth > kMaxStructureDepth) continue;
      std::optional<cos::ObjectId> id;
      const cos::Object* value = follow(*frame.value, id, visited_);
      if (!value) continue;
      if (++nodes > kMaxStructureNodes) return;
      if (const cos::Array* items = value->as_array()) {
        for (auto it = items->rbegin(); it != items->rend(); ++it) {
          stack.push_back({&*it, frame.depth + 1, frame.h_nesting, frame.page});
        }
        continue;
      }
      const cos::Dictionary* element = value->as_dictionary();
      if (!element) continue;
      const auto type_name = element->get_name("S");
      if (!type_name) continue;  // a marked-content or object reference
      const std::optional<std::uint64_t> own_page = page_of(*element);
      const std::optional<std::uint64_t> page = own_page ? own_page : frame.page;
      const std::string type = mapped_type(*type_name);
      if (auto level = heading_level(type, frame.h_nesting)) {
        std::optional<std::uint64_t> heading_page = own_page;
        if (!heading_page) heading_page = first_kid_page(*element);
        if (!heading_page) heading_page = frame.page;
        std::string title = title_of(*element, id, heading_page);
        if (!title.empty()) headings_.push_back({std::move(title), heading_page.value_or(0), id, *level});
      }
      if (const cos::Object* kids = element->get("K")) {
        stack.push_back({kids, frame.depth + 1, frame.h_nesting + (type == "H" ? 1u : 0u), page});
      }
    }
  }

  const cos::Document& document_;
  detail::TreeContext context_;
  const std::vector<pages::PageEntry>& pages_;
  std::set<cos::ObjectId> visited_;
  std::vector<cos::ObjectPtr> held_;
  std::vector<Heading> headings_;
  std::map<std::uint64_t, std::map<std::int64_t, std::string>> page_texts_;
  cos::StreamBudget budget_{kMaxContentBytes};
};

}  // namespace

std::vector<Heading> structure_headings(const cos::Document& document) { return Walker(document).run(); }

}  // namespace vexa::a11y
