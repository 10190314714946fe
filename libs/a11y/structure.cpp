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

#include "content/content.hpp"
#include "fonts/pdf_font.hpp"
#include "pages/page_tree.hpp"

namespace vexa::a11y {

namespace {

// A TJ adjustment moving at least this far to the right (thousandths of text
// space) reads as a space between words.
constexpr double kWordGapAdjustment = 250;
// Nesting of first kids followed to find an element's page.
constexpr std::size_t kMaxFirstKidDepth = 32;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '\0';
}

// The text with its ends trimmed and every run of white space made one space.
std::string normalised(std::string_view text) {
  std::string out;
  bool gap = false;
  for (char c : text) {
    if (is_space(c)) {
      gap = !out.empty();
      continue;
    }
    if (gap) out.push_back(' ');
    gap = false;
    out.push_back(c);
  }
  return out;
}

std::string text_entry(const cos::Document& document, const cos::Dictionary& dict, std::string_view key) {
  const cos::Object* value = dict.get(key);
  if (!value) return {};
  const cos::ObjectPtr resolved = document.resolve(*value);
  const cos::StringValue* string = resolved->as_string();
  return string ? normalised(cos::decode_text_string(string->bytes)) : std::string();
}

// The text of a page's marked-content sequences, by MCID, in the order the
// content draws it. A sequence nested in another with an MCID adds its text
// to the innermost one.
class PageMarkedText {
 public:
  PageMarkedText(const cos::Document& document, const cos::Dictionary& page, cos::StreamBudget& budget)
      : document_(document) {
    if (const cos::Object* resources = page.get("Resources")) {
      resources_ = document.resolve_dictionary(*resources);
    }
    const cos::Object* contents = page.get("Contents");
    if (!contents) return;
    cos::Bytes joined;
    for (auto& part : document.content_bytes(budget, *contents)) {
      // An unreadable stream leaves its sequences without text.
      if (!part) continue;
      joined.insert(joined.end(), part->begin(), part->end());
      joined.push_back(' ');
    }
    read(content::parse(joined));
  }

  std::map<std::int64_t, std::string> texts;

 private:
  std::optional<std::int64_t> properties_mcid(const cos::Object& operand) const {
    if (const cos::Dictionary* dict = operand.as_dictionary()) return dict->get_integer("MCID");
    const auto name = operand.as_name();
    if (!name || !resources_) return std::nullopt;
    const cos::Object* properties = resources_->get("Properties");
    if (!properties) return std::nullopt;
    const auto list = document_.resolve_dictionary(*properties);
    if (!list) return std::nullopt;
    const cos::Object* entry = list->get(*name);
    if (!entry) return std::nullopt;
    const auto dict = document_.resolve_dictionary(*entry);
    return dict ? dict->get_integer("MCID") : std::nullopt;
  }

  const fonts::PdfFont& font_named(std::string_view name) {
    auto found = fonts_.find(name);
    if (found != fonts_.end()) return found->second;
    std::optional<cos::Dictionary> font;
    if (resources_) {
      if (const cos::Object* list = resources_->get("Font")) {
        if (auto fonts = document_.resolve_dictionary(*list)) {
          if (const cos::Object* entry = fonts->get(name)) font = document_.resolve_dictionary(*entry);
        }
      }
    }
    fonts::PdfFont loaded =
        font ? fonts::pdf::load_font(document_, *font) : fonts::PdfFont::fallback_helvetica();
    return fonts_.emplace(std::string(name), std::move(loaded)).first->second;
  }

  std::string* current_text() {
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
      if (*it) return &texts[**it];
    }
    return nullptr;
  }

  void add(const cos::Object& operand) {
    const cos::StringValue* string = operand.as_string();
    std::string* target = current_text();
    if (!string || !target) return;
    const fonts::PdfFont& font = font_ ? *font_ : fonts_fallback();
    std::string text = fonts::PdfFont::decode_text(font, cos::as_bytes(string->bytes));
    if (text.empty()) return;
    if (line_break_ && !target->empty()) target->push_back(' ');
    line_break_ = false;
    *target += text;
  }

  void add_space() {
    if (std::string* target = current_text(); target && !target->empty()) target->push_back(' ');
  }

  const fonts::PdfFont& fonts_fallback() {
    if (!fallback_) fallback_ = fonts::PdfFont::fallback_helvetica();
    return *fallback_;
  }

  void read(const content::Content& content) {
    for (const content::Operation& op : content.operations) {
      const auto& args = op.operands;
      if (op.op == "BDC") {
        stack_.push_back(args.size() >= 2 ? properties_mcid(args[1]) : std::nullopt);
      } else if (op.op == "BMC") {
        stack_.push_back(std::nullopt);
      } else if (op.op == "EMC") {
        if (!stack_.empty()) stack_.pop_back();
      } else if (op.op == "Tf") {
        if (!args.empty()) {
          if (auto name = args[0].as_name()) font_ = &font_named(*name);
        }
      } else if (op.op == "Td" || op.op == "TD" || op.op == "T*" || op.op == "Tm" || op.op == "BT") {
        line_break_ = true;
      } else if (op.op == "Tj") {
        if (!args.empty()) add(args[0]);
      } else if (op.op == "'") {
        line_break_ = true;
        if (!args.empty()) add(args[0]);
      } else if (op.op == "\"") {
        line_break_ = true;
        if (args.size() >= 3) add(args[2]);
      } else if (op.op == "TJ") {
        const cos::Array* items = args.empty() ? nullptr : args[0].as_array();
        if (!items) continue;
        for (const cos::Object& item : *items) {
          if (auto adjustment = item.as_number()) {
            if (*adjustment <= -kWordGapAdjustment) add_space();
          } else {
            add(item);
          }
        }
      }
    }
  }

  const cos::Document& document_;
  std::optional<cos::Dictionary> resources_;
  std::map<std::string, fonts::PdfFont, std::less<>> fonts_;
  std::optional<fonts::PdfFont> fallback_;
  const fonts::PdfFont* font_ = nullptr;
  std::vector<std::optional<std::int64_t>> stack_;
  bool line_break_ = false;
};

// The level of a heading type: H1..H6 give 1..6, a plain H one more than
// the plain H elements around it, anything else nothing.
std::optional<std::uint8_t> heading_level(std::string_view type, std::uint32_t h_nesting) {
  if (type == "H") return static_cast<std::uint8_t>(std::min<std::uint32_t>(h_nesting + 1, 255));
  if (type.size() == 2 && type[0] == 'H' && type[1] >= '1' && type[1] <= '6') {
    return static_cast<std::uint8_t>(type[1] - '0');
  }
  return std::nullopt;
}

class Walker {
 public:
  explicit Walker(const cos::Document& document) : document_(document) {
    pages_ = pages::list(document);
    for (std::size_t i = 0; i < pages_.size(); ++i) page_index_.emplace(pages_[i].id, i);
  }

  std::vector<Heading> run() {
    const cos::Object* root_ref = document_.trailer.get("Root");
    if (!root_ref) return {};
    const auto catalog = document_.resolve_dictionary(*root_ref);
    if (!catalog) return {};
    const cos::Object* tree_value = catalog->get("StructTreeRoot");
    if (!tree_value) return {};
    if (auto id = tree_value->as_reference()) visited_.insert(*id);
    const cos::ObjectPtr tree = document_.resolve(*tree_value);
    const cos::Dictionary* root = tree->as_dictionary();
    if (!root) return {};
    if (const cos::Object* map = root->get("RoleMap")) role_map_ = document_.resolve_dictionary(*map);
    const cos::Object* kids = root->get("K");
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

  std::optional<std::uint64_t> page_of(const cos::Dictionary& dict) const {
    auto ref = dict.get_reference("Pg");
    if (!ref) return std::nullopt;
    auto found = page_index_.find(*ref);
    if (found == page_index_.end()) return std::nullopt;
    return found->second;
  }

  std::string mapped_type(std::string_view type) const {
    std::string current(type);
    for (std::size_t i = 0; i < kMaxRoleMapChain && role_map_; ++i) {
      if (heading_level(current, 0)) break;
      auto next = role_map_->get_name(current);
      if (!next || *next == current) break;
      current = std::string(*next);
    }
    return current;
  }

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
        PageMarkedText read(document_, pages_[ref.page].dictionary, budget_);
        cached = page_texts_.emplace(ref.page, std::move(read.texts)).first;
      }
      auto found = cached->second.find(ref.mcid);
      if (found == cached->second.end()) continue;
      text += ' ';
      text += found->second;
    }
    return normalised(text);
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
  std::vector<pages::PageEntry> pages_;
  std::map<cos::ObjectId, std::uint64_t> page_index_;
  std::optional<cos::Dictionary> role_map_;
  std::set<cos::ObjectId> visited_;
  std::vector<cos::ObjectPtr> held_;
  std::vector<Heading> headings_;
  std::map<std::uint64_t, std::map<std::int64_t, std::string>> page_texts_;
  cos::StreamBudget budget_{kMaxContentBytes};
};

}  // namespace

std::vector<Heading> structure_headings(const cos::Document& document) { return Walker(document).run(); }

}  // namespace vexa::a11y
