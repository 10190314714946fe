// The shared structure-tree reading: the tree's context, the bounded walk of
// its elements, the parent tree, marked-content text and text strings.
#include "a11y/tree_walk.hpp"

#include <algorithm>
#include <array>

#include "a11y/structure.hpp"
#include "cos/utf8.hpp"

namespace vexa::a11y::detail {

namespace {

// A TJ adjustment moving at least this far to the right (thousandths of text
// space) reads as a space between words.
constexpr double kWordGapAdjustment = 250;
// Most number-tree nodes (and /Nums pairs) the parent tree read visits.
constexpr std::size_t kMaxParentTreeNodes = 1'000'000;

bool is_white(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '\0';
}

// PDFDocEncoding's codes 0x18..0x1F and 0x80..0xA0, which differ from Latin-1.
constexpr std::array<char32_t, 8> kDocLowCodes = {0x02D8, 0x02C7, 0x02C6, 0x02D9,
                                                  0x02DD, 0x02DB, 0x02DA, 0x02DC};
constexpr std::array<char32_t, 33> kDocHighCodes = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD, 0x20AC};

// Works out the one byte that stands for a code point in PDFDocEncoding, or nothing if there is
// none. Tab, line feed, carriage return, printable ASCII and 0xA1..0xFF keep their own value; the
// rest is searched for in the two tables, where the position gives the byte. U+2022 is entry 0 of
// the high table and becomes 0x80; U+20AC is entry 32 and becomes 0xA0.
std::optional<char> pdf_doc_byte(char32_t cp) {
  if (cp == 9 || cp == 10 || cp == 13 || (cp >= 0x20 && cp <= 0x7E)) return static_cast<char>(cp);
  if (cp >= 0xA1 && cp <= 0xFF) return static_cast<char>(cp);
  for (std::size_t i = 0; i < kDocLowCodes.size(); ++i) {
    if (kDocLowCodes[i] == cp) return static_cast<char>(0x18 + i);
  }
  for (std::size_t i = 0; i < kDocHighCodes.size(); ++i) {
    // U+FFFD only fills the slot of 0x9F, a code with no character, so it must not match as if it
    // could be encoded.
    if (kDocHighCodes[i] == cp && cp != 0xFFFD) return static_cast<char>(0x80 + i);
  }
  return std::nullopt;
}

constexpr std::array<std::string_view, 48> kStandardTypes = {
    "Document", "Part",    "Art",   "Sect",     "Div",   "BlockQuote", "Caption", "TOC",
    "TOCI",     "Index",   "NonStruct", "Private", "P",  "H",          "H1",      "H2",
    "H3",       "H4",      "H5",    "H6",       "L",     "LI",         "Lbl",     "LBody",
    "Table",    "TR",      "TH",    "TD",       "THead", "TBody",      "TFoot",   "Span",
    "Quote",    "Note",    "Reference", "BibEntry", "Code", "Link",    "Annot",   "Ruby",
    "RB",       "RT",      "RP",    "Warichu",  "WT",    "WP",         "Figure",  "Formula"};

}  // namespace

// Folds each run of white space into one space and drops it at both ends, so " a \t b " becomes "a
// b". A gap is only remembered here and written when the next visible character arrives, which is
// why a trailing run leaves nothing behind.
std::string normalised_text(std::string_view text) {
  std::string out;
  bool gap = false;
  for (char c : text) {
    if (is_white(c)) {
      gap = !out.empty();
      continue;
    }
    if (gap) out.push_back(' ');
    gap = false;
    out.push_back(c);
  }
  return out;
}

// Gives nothing both when the key is absent and when its value is not a string.
std::optional<std::string> text_string_entry(const cos::Document& document, const cos::Dictionary& dict,
                                             std::string_view key) {
  const cos::Object* value = dict.get(key);
  if (!value) return std::nullopt;
  const cos::ObjectPtr resolved = document.resolve(*value);
  const cos::StringValue* string = resolved->as_string();
  if (!string) return std::nullopt;
  return cos::decode_text_string(string->bytes);
}

// Tries the compact one-byte form first and keeps it only if decoding gives back exactly the
// input; otherwise it writes UTF-16.
std::string encode_pdf_text(std::string_view text) {
  std::string doc;
  bool fits = true;
  cos::for_each_code_point(text, [&](char32_t cp) {
    // The callback has no way to end the iteration, so once one code point fails to fit the
    // remaining ones are skipped here.
    if (!fits) return;
    auto byte = pdf_doc_byte(cp);
    if (byte) doc.push_back(*byte);
    else fits = false;
  });
  // A text that decodes as something else (PDFDocEncoding bytes that also
  // form valid UTF-8, say) is written in UTF-16.
  if (fits && cos::is_valid_utf8(text) && cos::decode_text_string(doc) == text) return doc;
  // The byte order mark FE FF tells a reader that big-endian UTF-16 follows, so each unit is
  // written high byte first.
  std::string out = "\xFE\xFF";
  auto unit = [&](std::uint32_t u) {
    out.push_back(static_cast<char>((u >> 8) & 0xFF));
    out.push_back(static_cast<char>(u & 0xFF));
  };
  cos::for_each_code_point(text, [&](char32_t cp) {
    // Code points above the 16-bit range need a surrogate pair. U+1F600 less 0x10000 is 0xF600,
    // whose upper bits give 0xD83D and whose lower ten bits give 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  });
  return out;
}

bool is_standard_type(std::string_view type) {
  return type == "Form" || std::find(kStandardTypes.begin(), kStandardTypes.end(), type) != kStandardTypes.end();
}

// ---------------------------------------------------------------------------
// The tree's context

TreeContext::TreeContext(const cos::Document& doc) : document(doc) {
  // The page index maps a page's object id to its zero-based position in the list. It is filled
  // before the early returns below, so it is usable even when the document has no structure tree;
  // root is then left empty, and the walk checks for that.
  pages = pages::list(doc);
  for (std::size_t i = 0; i < pages.size(); ++i) page_index.emplace(pages[i].id, i);
  const cos::Object* root_ref = doc.trailer.get("Root");
  if (!root_ref) return;
  catalog_id = root_ref->as_reference();
  catalog = doc.resolve_dictionary(*root_ref);
  if (!catalog) return;
  const cos::Object* tree = catalog->get("StructTreeRoot");
  if (!tree) return;
  root_id = tree->as_reference();
  root = doc.resolve_dictionary(*tree);
  if (!root) return;
  if (const cos::Object* map = root->get("RoleMap")) role_map = doc.resolve_dictionary(*map);
}

// Only a /Pg reference to a page in the document's list counts. Anything else gives nothing, and
// the walk then falls back on the page inherited from above.
std::optional<std::uint64_t> TreeContext::page_of(const cos::Dictionary& dict) const {
  auto ref = dict.get_reference("Pg");
  if (!ref) return std::nullopt;
  auto found = page_index.find(*ref);
  if (found == page_index.end()) return std::nullopt;
  return found->second;
}

// Follows the role map link by link until stop accepts a name. With Heading mapped to Title and
// Title to H1, a stop that accepts H1 turns Heading into H1. The limit on the chain's length ends
// loops such as A to B to A.
std::string TreeContext::mapped_type(std::string_view type, bool (*stop)(std::string_view)) const {
  std::string current(type);
  for (std::size_t i = 0; i < kMaxRoleMapChain && role_map; ++i) {
    if (stop(current)) return current;
    auto next = role_map->get_name(current);
    if (!next || *next == current) break;
    current = std::string(*next);
  }
  // A chain that ends without an accepted name yields the type as first given, not the last link
  // reached.
  return stop(current) ? current : std::string(type);
}

// ---------------------------------------------------------------------------
// The walk

StructureWalk::StructureWalk(const TreeContext& context) {
  // Walks the tree depth first with an explicit stack, so deep nesting cannot exhaust the call
  // stack. Tags are appended in document order, parents before kids, which makes a tag's subtree
  // the contiguous range from its own position up to subtree_end.
  if (!context.root) return;
  has_tree = true;
  const cos::Document& document = context.document;
  // Counting the root as visited keeps a kid that points back to it from starting the walk again.
  if (context.root_id) visited.insert(*context.root_id);
  const cos::Object* kids = context.root->get("K");
  if (!kids) return;

  struct Frame {
    const cos::Object* value = nullptr;
    std::size_t depth = 0;
    // A position in tags rather than a pointer, because the vector may reallocate as it grows.
    std::optional<std::size_t> parent;
    std::optional<std::uint64_t> page;
    bool direct = true;               // a kid of the listed parent's own /K
    std::optional<std::size_t> exit;  // closes this tag's subtree
  };
  // Tags without a page of their own or from an ancestor, open in the walk,
  // waiting for the page of their first marked content.
  std::vector<std::size_t> waiting;
  std::vector<Frame> stack{{kids, 0, std::nullopt, std::nullopt, true, std::nullopt}};
  std::size_t nodes = 0;
  // Gives the page to the open tags that still lack one. A section without /Pg whose first paged
  // content lies on page 3 thus gets 3, and later content does not change it.
  auto content_page_found = [&](std::uint64_t page) {
    for (std::size_t tag : waiting) tags[tag].page = page;
    waiting.clear();
  };
  while (!stack.empty()) {
    // Copied, not referenced: the pop and the pushes below would invalidate a reference into the
    // stack.
    const Frame frame = stack.back();
    stack.pop_back();
    if (frame.exit) {
      // The marker surfaces once the whole subtree has been walked, so the current size is one
      // past the last descendant. A tag at 4 with descendants 5 and 6 ends at 7.
      tags[*frame.exit].subtree_end = tags.size();
      // Open tags are nested, so if the closing tag is still waiting it is the last entry. It must
      // leave now, or content outside it would give it a page.
      if (!waiting.empty() && waiting.back() == *frame.exit) waiting.pop_back();
      continue;
    }
    if (frame.depth > kMaxStructureDepth) continue;
    const cos::Object* value = frame.value;
    std::optional<cos::ObjectId> id = value->as_reference();
    if (id) {
      // Counted before the visited test, so repeated references to one object show up as a count
      // above one although it is walked only once.
      ++references[*id];
      if (!visited.insert(*id).second) continue;
      // Frames and tags keep raw pointers into the resolved object, so it has to stay alive beyond
      // this step.
      held_.push_back(document.resolve(*value));
      value = held_.back().get();
    }
    // Stops the whole walk, unlike the depth limit, which skips one branch. The loop after the
    // walk then closes the tags still open.
    if (++nodes > kMaxStructureNodes) break;
    if (auto mcid = value->as_integer()) {
      content.push_back({frame.parent, frame.direct, frame.page, *mcid, false});
      if (frame.page) content_page_found(*frame.page);
      continue;
    }
    if (const cos::Array* items = value->as_array()) {
      // Pushed in reverse so that the last-in, first-out stack yields the kids in their written
      // order.
      for (auto it = items->rbegin(); it != items->rend(); ++it) {
        // An array adds depth but is no element, so its items keep the parent, page and directness
        // of the array itself.
        Frame kid = frame;
        kid.value = &*it;
        kid.depth = frame.depth + 1;
        stack.push_back(kid);
      }
      continue;
    }
    const cos::Dictionary* dict = value->as_dictionary();
    if (!dict) continue;
    const std::optional<std::uint64_t> own_page = context.page_of(*dict);
    const std::optional<std::uint64_t> page = own_page ? own_page : frame.page;
    if (frame.parent && frame.direct) {
      if (dict->contains("S")) {
        ++tags[*frame.parent].element_kids;
      } else if (dict->get_name("Type") == std::optional<std::string_view>("OBJR") || dict->contains("Obj")) {
        ++tags[*frame.parent].object_kids;
      }
    }
    const auto type = dict->get_name("S");
    if (!type) {
      if (dict->contains("Obj")) continue;  // an object reference
      if (auto mcid = dict->get_integer("MCID")) {
        content.push_back({frame.parent, frame.direct, page, *mcid, dict->contains("Stm")});
        // An MCID with /Stm numbers content in a stream other than the page's own, so it does not
        // settle the page of the waiting tags.
        if (page && !dict->contains("Stm")) content_page_found(*page);
      }
      continue;
    }
    // These defaults serve an element written inline, without an object id. It gets no tag: its
    // kids hang on the nearest tag above and are marked as not direct.
    Frame kid{nullptr, frame.depth + 1, frame.parent, page, false, std::nullopt};
    if (id) {
      const std::size_t position = tags.size();
      WalkedTag tag;
      tag.id = *id;
      tag.dict = dict;
      tag.type = context.standard_type(*type);
      tag.parent = frame.parent;
      // Counts tags only, whereas the frame's depth also grows with arrays and inline elements.
      tag.depth = frame.parent ? tags[*frame.parent].depth + 1 : 0;
      tag.page = page;
      tag.direct_in_parent = frame.direct;
      tag.subtree_end = position + 1;
      tags.push_back(std::move(tag));
      index.emplace(*id, position);
      if (!page) waiting.push_back(position);
      // Has to go on the stack before the kids, so that it comes off after all of them.
      stack.push_back({nullptr, 0, std::nullopt, std::nullopt, false, position});
      kid.parent = position;
      kid.direct = true;
    }
    if (const cos::Object* element_kids = dict->get("K")) {
      kid.value = element_kids;
      stack.push_back(kid);
    }
  }
  // A walk that stopped at a bound closes what it left open.
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    if (it->exit) tags[*it->exit].subtree_end = tags.size();
  }
}

// ---------------------------------------------------------------------------
// The parent tree

ParentTreeEntries read_parent_tree(const cos::Document& document, const cos::Dictionary& root) {
  // Flattens the number tree into one set of entries. The broken flag reports a node referenced
  // twice or a limit reached; the values read up to then are kept.
  ParentTreeEntries entries;
  const cos::Object* tree = root.get("ParentTree");
  if (!tree) return entries;
  std::set<cos::ObjectId> seen;
  std::vector<std::pair<const cos::Object*, std::size_t>> stack{{tree, 0}};
  std::vector<cos::ObjectPtr> held;
  std::size_t nodes = 0;
  while (!stack.empty()) {
    auto [value, depth] = stack.back();
    stack.pop_back();
    if (depth > kMaxStructureDepth || ++nodes > kMaxParentTreeNodes) {
      entries.broken = true;
      break;
    }
    // A node met again means a loop or a shared branch. It is skipped, and the rest of the tree is
    // still read.
    if (auto ref = value->as_reference(); ref && !seen.insert(*ref).second) {
      entries.broken = true;
      continue;
    }
    // The stack holds pointers into these objects' /Kids arrays, so they must live until the loop
    // ends.
    held.push_back(document.resolve(*value));
    const cos::Dictionary* node = held.back()->as_dictionary();
    if (!node) continue;
    if (const cos::Object* nums_value = node->get("Nums")) {
      held.push_back(document.resolve(*nums_value));
      if (const cos::Array* nums = held.back()->as_array()) {
        // Keys and values alternate, and the bound ignores a last key that has no value.
        for (std::size_t i = 0; i + 1 < nums->size(); i += 2) {
          auto key = (*nums)[i].as_integer();
          if (key) entries.values.emplace(*key, (*nums)[i + 1]);
        }
      }
    }
    if (const cos::Object* kids_value = node->get("Kids")) {
      held.push_back(document.resolve(*kids_value));
      if (const cos::Array* kids = held.back()->as_array()) {
        for (auto it = kids->rbegin(); it != kids->rend(); ++it) stack.push_back({&*it, depth + 1});
      }
    }
  }
  return entries;
}

// ---------------------------------------------------------------------------
// Page content

std::optional<cos::Dictionary> page_resources(const cos::Document& document, const cos::Dictionary& page) {
  if (const cos::Object* resources = page.get("Resources")) return document.resolve_dictionary(*resources);
  return std::nullopt;
}

// Loads a font on first use and then answers from the cache. A name that leads to no font
// dictionary is cached too, as the Helvetica fallback. MarkedTextReader keeps a pointer to the
// result across later loads, so entries of the cache must not move.
const fonts::PdfFont& resource_font(const cos::Document& document, const std::optional<cos::Dictionary>& resources,
                                    ResourceFonts& loaded, std::string_view name) {
  auto found = loaded.find(name);
  if (found != loaded.end()) return found->second;
  std::optional<cos::Dictionary> font;
  if (resources) {
    if (const cos::Object* list = resources->get("Font")) {
      if (auto fonts = document.resolve_dictionary(*list)) {
        if (const cos::Object* entry = fonts->get(name)) font = document.resolve_dictionary(*entry);
      }
    }
  }
  fonts::PdfFont font_read = font ? fonts::pdf::load_font(document, *font) : fonts::PdfFont::fallback_helvetica();
  return loaded.emplace(std::string(name), std::move(font_read)).first->second;
}

// The corners may come in any opposite pair: [200 700 100 650] becomes 100, 650, 200, 700.
// Anything but four numbers gives nothing.
std::optional<UserBox> annotation_rect(const cos::Document& document, const cos::Dictionary& annotation) {
  const cos::Object* value = annotation.get("Rect");
  if (!value) return std::nullopt;
  const cos::ObjectPtr resolved = document.resolve(*value);
  const cos::Array* items = resolved->as_array();
  if (!items || items->size() != 4) return std::nullopt;
  std::array<double, 4> n{};
  for (std::size_t i = 0; i < 4; ++i) {
    auto number = document.resolve((*items)[i])->as_number();
    if (!number) return std::nullopt;
    n[i] = *number;
  }
  return UserBox{std::min(n[0], n[2]), std::min(n[1], n[3]), std::max(n[0], n[2]), std::max(n[1], n[3])};
}

// The streams are joined before parsing because an operator and its operands may be split between
// two of them.
content::Content page_content(const cos::Document& document, const cos::Dictionary& page,
                              cos::StreamBudget& budget) {
  const cos::Object* contents = page.get("Contents");
  if (!contents) return {};
  cos::Bytes joined;
  for (auto& part : document.content_bytes(budget, *contents)) {
    // An unreadable stream draws nothing.
    if (!part) continue;
    joined.insert(joined.end(), part->begin(), part->end());
    // Keeps the last token of one stream from fusing with the first of the next.
    joined.push_back(' ');
  }
  return content::parse(joined);
}

// The operand is either an inline dictionary or a name to be looked up in the resources'
// /Properties.
std::optional<std::int64_t> properties_mcid(const cos::Document& document,
                                            const std::optional<cos::Dictionary>& resources,
                                            const cos::Object& operand) {
  if (const cos::Dictionary* dict = operand.as_dictionary()) return dict->get_integer("MCID");
  const auto name = operand.as_name();
  if (!name || !resources) return std::nullopt;
  const cos::Object* properties = resources->get("Properties");
  if (!properties) return std::nullopt;
  const auto list = document.resolve_dictionary(*properties);
  if (!list) return std::nullopt;
  const cos::Object* entry = list->get(*name);
  if (!entry) return std::nullopt;
  const auto dict = document.resolve_dictionary(*entry);
  return dict ? dict->get_integer("MCID") : std::nullopt;
}

namespace {

// Replays the text operators of a page and gathers the decoded text under the MCID it was drawn
// in. Font, open sequences and a pending line break carry over from one operator to the next, so
// operations must be read in their order.
class MarkedTextReader {
 public:
  MarkedTextReader(const cos::Document& document, const cos::Dictionary& page) : document_(document) {
    resources_ = page_resources(document, page);
  }

  std::map<std::int64_t, std::string> texts;

  void read(const content::Content& content) {
    for (const content::Operation& op : content.operations) {
      const auto& args = op.operands;
      if (op.op == "BDC") {
        // Sequences without an MCID are pushed as well, so that each EMC closes the sequence it
        // belongs to.
        stack_.push_back(args.size() >= 2 ? properties_mcid(document_, resources_, args[1]) : std::nullopt);
      } else if (op.op == "BMC") {
        stack_.push_back(std::nullopt);
      } else if (op.op == "EMC") {
        if (!stack_.empty()) stack_.pop_back();
      } else if (op.op == "Tf") {
        if (!args.empty()) {
          if (auto name = args[0].as_name()) font_ = &font_named(*name);
        }
      } else if (op.op == "Td" || op.op == "TD" || op.op == "T*" || op.op == "Tm" || op.op == "BT") {
        // Moving to a new position only notes a break. The space is written once more text follows
        // in a sequence that already has some.
        line_break_ = true;
      } else if (op.op == "Tj") {
        if (!args.empty()) add(args[0]);
      } else if (op.op == "'") {
        line_break_ = true;
        if (!args.empty()) add(args[0]);
      } else if (op.op == "\"") {
        line_break_ = true;
        // This operator takes word spacing and character spacing first; the string is its third
        // operand.
        if (args.size() >= 3) add(args[2]);
      } else if (op.op == "TJ") {
        const cos::Array* items = args.empty() ? nullptr : args[0].as_array();
        if (!items) continue;
        for (const cos::Object& item : *items) {
          if (auto adjustment = item.as_number()) {
            // Negative adjustments move to the right. In [(Hello) -300 (world)] the gap passes the
            // threshold and gives "Hello world", while -120 is taken as kerning.
            if (*adjustment <= -kWordGapAdjustment) add_space();
          } else {
            add(item);
          }
        }
      }
    }
  }

 private:
  const fonts::PdfFont& font_named(std::string_view name) {
    return resource_font(document_, resources_, fonts_, name);
  }

  // Finds the innermost open sequence that has an MCID, so a plain span inside sequence 3 adds to
  // the text of 3. Looking it up creates an empty entry if there was none.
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
    // Text shown before a usable Tf is still decoded, with a fallback built on first need.
    if (!font_) {
      if (!fallback_) fallback_ = fonts::PdfFont::fallback_helvetica();
      font_ = &*fallback_;
    }
    std::string text = fonts::PdfFont::decode_text(*font_, cos::as_bytes(string->bytes));
    // Leaves a pending line break in place, so it still applies to the next string that yields
    // text.
    if (text.empty()) return;
    if (line_break_ && !target->empty()) target->push_back(' ');
    line_break_ = false;
    *target += text;
  }

  void add_space() {
    if (std::string* target = current_text(); target && !target->empty()) target->push_back(' ');
  }

  const cos::Document& document_;
  std::optional<cos::Dictionary> resources_;
  ResourceFonts fonts_;
  std::optional<fonts::PdfFont> fallback_;
  // Points into fonts_ or fallback_ of this same object, so a copied or moved reader would be left
  // with a pointer into the old one.
  const fonts::PdfFont* font_ = nullptr;
  // One entry for each open marked-content sequence, empty where it has no MCID.
  std::vector<std::optional<std::int64_t>> stack_;
  bool line_break_ = false;
};

}  // namespace

std::map<std::int64_t, std::string> page_marked_text(const cos::Document& document, const cos::Dictionary& page,
                                                     cos::StreamBudget& budget) {
  MarkedTextReader reader(document, page);
  reader.read(page_content(document, page, budget));
  // A member of a local object is not moved implicitly on return, so without the explicit move the
  // map would be copied.
  return std::move(reader.texts);
}

}  // namespace vexa::a11y::detail
