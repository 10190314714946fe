// Embedded TrueType programs cut down to the glyphs the document draws.
//
// A program is cut only when every use of it is known: the walk reads the
// content of every page, of the appearance streams of their annotations,
// and of every form, tiling pattern, soft mask and Type 3 glyph those
// resources hold, following resource inheritance, and records for each font
// the codes it shows. Each font that reaches the program must then be
// named only from resources that walk read (through resource and font
// dictionaries that are themselves named only from there), and nothing
// else in the document may refer to the program, its descriptor or the
// font. Fonts a form field may write with later (the form's /DR, a /DA
// string), content that does not parse, text shown before any font is set,
// and font names the resources do not hold all keep the programs whole.
#include <algorithm>
#include <bitset>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "content/content.hpp"
#include "filters/filter.hpp"
#include "fonts/code_glyphs.hpp"
#include "fonts/embed.hpp"
#include "fonts/subset.hpp"
#include "optimize/internal.hpp"
#include "optimize/passes.hpp"
#include "optimize/placements.hpp"
#include "optimize/truetype_glyphs.hpp"

namespace vexa::optimize {
namespace {

// The most the content streams of one document may decode to for the walk.
constexpr std::uint64_t kMaxWalkedContentBytes = std::uint64_t{512} << 20;
// Forms, patterns and glyph procedures nested deeper than this end the walk
// (and every program stays whole).
constexpr int kMaxNesting = 32;
// Page-tree nodes climbed for inherited resources.
constexpr int kMaxTreeClimb = 64;
// A program is replaced only when its cut copy is at most this fraction of
// its size: a few bytes saved are not worth the new name.
constexpr double kMinSaving = 0.9;
// Two bytes for each of the 65,536 CIDs.
constexpr std::uint64_t kMaxCidMapBytes = 131'072;

// Where a reference stands: the object holding it and the key of the
// dictionary entry it is (or is inside, for arrays).
struct Occurrence {
  std::uint32_t holder = 0;
  std::string key;
  friend bool operator==(const Occurrence&, const Occurrence&) = default;
  friend auto operator<=>(const Occurrence&, const Occurrence&) = default;
};

// Numbers from here down stand for Type 3 fonts given directly.
constexpr std::uint32_t kDirectOwners = UINT32_MAX - 1;

// No font set in this stream yet, and a font set that is not tracked.
constexpr std::uint32_t kNoFont = 0;
constexpr std::uint32_t kUntracked = UINT32_MAX;

struct FontUse {
  std::bitset<256> bytes;             // single-byte codes
  std::vector<bool> pairs;            // two-byte codes, when any
  void add(const std::string& shown) {
    for (const char c : shown) bytes.set(static_cast<std::uint8_t>(c));
    if (shown.size() < 2) return;
    if (pairs.empty()) pairs.assign(65536, false);
    for (std::size_t i = 0; i + 1 < shown.size(); i += 2)
      pairs[(std::size_t{static_cast<std::uint8_t>(shown[i])} << 8) | static_cast<std::uint8_t>(shown[i + 1])] =
          true;
  }
};

// The fonts one content stream may name.
struct Context {
  cos::ObjectPtr keep;  // owns `resources`
  const cos::Dictionary* resources = nullptr;
  // The object holding the resources dictionary (itself when indirect).
  std::uint32_t holder = 0;
};

struct Walk {
  const cos::Document& document;
  std::map<Occurrence, std::uint32_t> known;  // occurrence → target
  std::unordered_set<std::uint32_t> owners;   // objects whose resources were read
  std::unordered_map<std::uint32_t, FontUse> uses;
  std::unordered_set<std::uint32_t> uncertain;
  std::set<std::string> uncertain_names;
  std::set<std::pair<std::uint32_t, std::uint32_t>> scanned;  // (stream, holder of its resources)
  std::set<std::uint32_t> resources_read;                     // holders of resources read
  std::uint64_t content_left = kMaxWalkedContentBytes;
  std::uint32_t next_direct_owner = kDirectOwners;
  bool abandoned = false;

  // The resources dictionary an owner names, as a context. `owner_number`
  // is the owner's object number, or for a Type 3 font given directly a
  // number no object has (from kDirectOwners down), which is not taken for
  // an owner: the fonts its resources name then have referrers the walk
  // cannot account for.
  Context context_of(const cos::Dictionary& owner, std::uint32_t owner_number, bool is_object = true) {
    Context ctx;
    const cos::Object* raw = owner.get("Resources");
    if (raw == nullptr) return ctx;
    ctx.keep = document.resolve(*raw);
    ctx.resources = ctx.keep ? ctx.keep->as_dictionary() : nullptr;
    ctx.holder = owner_number;
    if (is_object) owners.insert(owner_number);
    if (const auto ref = raw->as_reference()) {
      known[{owner_number, "Resources"}] = ref->number;
      ctx.holder = ref->number;
    }
    return ctx;
  }

  // The font object a name of the context's font dictionary refers to:
  // kUntracked for a font given directly, none for a name it lacks.
  std::optional<std::uint32_t> font_named(const Context& ctx, const std::string& name) const {
    if (ctx.resources == nullptr) return std::nullopt;
    const cos::Object* raw = ctx.resources->get("Font");
    if (raw == nullptr) return std::nullopt;
    const cos::ObjectPtr fonts = document.resolve(*raw);
    const cos::Dictionary* dict = fonts ? fonts->as_dictionary() : nullptr;
    const cos::Object* value = dict ? dict->get(name) : nullptr;
    if (value == nullptr) return std::nullopt;
    if (const auto ref = value->as_reference()) return ref->number;
    return kUntracked;
  }

  bool consume(std::uint64_t n) {
    if (n > content_left) {
      abandoned = true;
      return false;
    }
    content_left -= n;
    return true;
  }

  void mark_all_fonts(const Context& ctx) {
    if (ctx.resources == nullptr) return;
    const cos::Object* raw = ctx.resources->get("Font");
    const cos::ObjectPtr fonts = raw ? document.resolve(*raw) : nullptr;
    const cos::Dictionary* dict = fonts ? fonts->as_dictionary() : nullptr;
    if (dict == nullptr) return;
    for (const auto& entry : dict->entries())
      if (const auto ref = entry.value.as_reference()) uncertain.insert(ref->number);
  }

  void scan_content(cos::BytesView bytes, const Context& ctx) {
    const content::Content parsed = content::parse(bytes);
    if (parsed.skipped > 0) mark_all_fonts(ctx);
    std::uint32_t current = kNoFont;
    std::vector<std::uint32_t> saved;
    auto show = [&](const cos::Object& operand) {
      if (current == kNoFont) {
        // Text drawn with the font of whoever draws this stream.
        abandoned = true;
        return;
      }
      if (current == kUntracked) return;
      FontUse& use = uses[current];
      if (const cos::StringValue* s = operand.as_string()) {
        use.add(s->bytes);
      } else if (const cos::Array* items = operand.as_array()) {
        for (const cos::Object& item : *items)
          if (const cos::StringValue* s = item.as_string()) use.add(s->bytes);
      }
    };
    for (const content::Operation& op : parsed.operations) {
      if (op.op == "q") {
        saved.push_back(current);
      } else if (op.op == "Q") {
        if (!saved.empty()) {
          current = saved.back();
          saved.pop_back();
        }
      } else if (op.op == "Tf") {
        const auto name = op.operands.empty() ? std::nullopt : op.operands.front().as_name();
        if (!name) {
          mark_all_fonts(ctx);
          current = kUntracked;
          continue;
        }
        const std::string key(*name);
        const auto font = font_named(ctx, key);
        if (!font) {
          uncertain_names.insert(key);
          current = kUntracked;
        } else {
          current = *font;
        }
      } else if ((op.op == "Tj" || op.op == "TJ" || op.op == "'" || op.op == "\"") && !op.operands.empty()) {
        show(op.operands.back());
      }
    }
  }

  void scan_form(std::uint32_t number, const Context& parent, int depth) {
    if (abandoned) return;
    if (depth > kMaxNesting) {
      abandoned = true;
      return;
    }
    const cos::ObjectPtr object = document.get_object(number, document.overlay_generation(number));
    const cos::Stream* stream = object ? object->as_stream() : nullptr;
    if (stream == nullptr) return;
    Context own = context_of(stream->dict, number);
    const Context& ctx = own.resources ? own : parent;
    if (!scanned.insert({number, ctx.holder}).second) return;
    auto bytes = document.resolve_stream_params(*stream).decode(content_left);
    if (!bytes || !consume(bytes->size())) {
      // Unreadable content: any of the fonts it may name could be used.
      mark_all_fonts(ctx);
      return;
    }
    scan_content(*bytes, ctx);
    scan_resources(ctx, depth);
  }

  // Reads the fonts, forms, patterns and soft masks of resources once.
  void scan_resources(const Context& ctx, int depth) {
    if (abandoned || ctx.resources == nullptr) return;
    if (!resources_read.insert(ctx.holder).second) return;
    const cos::Dictionary& res = *ctx.resources;
    auto dict_at = [&](std::string_view key, std::uint32_t& holder) -> std::pair<cos::ObjectPtr, const cos::Dictionary*> {
      holder = ctx.holder;
      const cos::Object* raw = res.get(key);
      if (raw == nullptr) return {nullptr, nullptr};
      if (const auto ref = raw->as_reference()) {
        known[{ctx.holder, std::string(key)}] = ref->number;
        holder = ref->number;
      }
      cos::ObjectPtr value = document.resolve(*raw);
      const cos::Dictionary* dict = value ? value->as_dictionary() : nullptr;
      return {std::move(value), dict};
    };
    std::uint32_t holder = 0;
    if (auto [keep, fonts] = dict_at("Font", holder); fonts != nullptr) {
      for (const auto& entry : fonts->entries()) {
        const auto ref = entry.value.as_reference();
        if (ref) {
          known[{holder, entry.key}] = ref->number;
          uses.try_emplace(ref->number);
        }
        const cos::ObjectPtr font = document.resolve(entry.value);
        const cos::Dictionary* dict = font ? font->as_dictionary() : nullptr;
        if (dict == nullptr || !dict->get("Subtype") || !dict->get("Subtype")->is_name("Type3")) continue;
        // Type 3 glyphs draw with the font's resources, else with these.
        Context own = ref ? context_of(*dict, ref->number) : context_of(*dict, next_direct_owner--, false);
        const Context& glyph_ctx = own.resources ? own : ctx;
        const cos::Object* procs_raw = dict->get("CharProcs");
        const cos::ObjectPtr procs = procs_raw ? document.resolve(*procs_raw) : nullptr;
        const cos::Dictionary* procs_dict = procs ? procs->as_dictionary() : nullptr;
        if (procs_dict == nullptr) continue;
        for (const auto& proc : procs_dict->entries())
          if (const auto id = proc.value.as_reference()) scan_form(id->number, glyph_ctx, depth + 1);
      }
    }
    if (auto [keep, xobjects] = dict_at("XObject", holder); xobjects != nullptr) {
      for (const auto& entry : xobjects->entries()) {
        const auto ref = entry.value.as_reference();
        if (!ref) continue;
        const cos::Object head = document.read_object_once(ref->number, ref->generation);
        const cos::Dictionary* dict = internal::dictionary_in(head);
        if (dict && dict->get("Subtype") && dict->get("Subtype")->is_name("Form"))
          scan_form(ref->number, ctx, depth + 1);
      }
    }
    if (auto [keep, patterns] = dict_at("Pattern", holder); patterns != nullptr) {
      for (const auto& entry : patterns->entries()) {
        const auto ref = entry.value.as_reference();
        if (!ref) continue;
        const cos::Object head = document.read_object_once(ref->number, ref->generation);
        if (head.as_stream() != nullptr) scan_form(ref->number, ctx, depth + 1);
      }
    }
    if (auto [keep, states] = dict_at("ExtGState", holder); states != nullptr) {
      for (const auto& entry : states->entries()) {
        const cos::ObjectPtr state = document.resolve(entry.value);
        const cos::Dictionary* dict = state ? state->as_dictionary() : nullptr;
        const cos::Object* mask_raw = dict ? dict->get("SMask") : nullptr;
        const cos::ObjectPtr mask = mask_raw ? document.resolve(*mask_raw) : nullptr;
        const cos::Dictionary* mask_dict = mask ? mask->as_dictionary() : nullptr;
        const cos::Object* group = mask_dict ? mask_dict->get("G") : nullptr;
        if (const auto ref = group ? group->as_reference() : std::nullopt) scan_form(ref->number, ctx, depth + 1);
      }
    }
  }

  void scan_page(cos::ObjectId page_id) {
    const cos::ObjectPtr page = document.get_object(page_id.number, page_id.generation);
    const cos::Dictionary* dict = page ? page->as_dictionary() : nullptr;
    if (dict == nullptr) return;
    // Resources from the page or the nearest ancestor that has them.
    Context ctx;
    cos::ObjectPtr node = page;
    std::uint32_t node_number = page_id.number;
    for (int climb = 0; climb < kMaxTreeClimb && node; ++climb) {
      const cos::Dictionary* node_dict = node->as_dictionary();
      if (node_dict == nullptr) break;
      if (node_dict->contains("Resources")) {
        ctx = context_of(*node_dict, node_number);
        break;
      }
      const auto parent = node_dict->get_reference("Parent");
      if (!parent) break;
      node_number = parent->number;
      node = document.get_object(parent->number, parent->generation);
    }
    if (const cos::Object* contents = dict->get("Contents")) {
      cos::StreamBudget allowance(content_left);
      const std::optional<cos::Bytes> joined = page_content_bytes(document, *contents, allowance);
      if (!joined || !consume(joined->size())) {
        mark_all_fonts(ctx);
      } else {
        scan_content(*joined, ctx);
      }
    }
    scan_resources(ctx, 0);

    const cos::Object* annots_raw = dict->get("Annots");
    const cos::ObjectPtr annots = annots_raw ? document.resolve(*annots_raw) : nullptr;
    const cos::Array* list = annots ? annots->as_array() : nullptr;
    if (list == nullptr) return;
    const Context none;
    for (const cos::Object& item : *list) {
      const cos::ObjectPtr annot = document.resolve(item);
      const cos::Dictionary* annot_dict = annot ? annot->as_dictionary() : nullptr;
      const cos::Object* ap_raw = annot_dict ? annot_dict->get("AP") : nullptr;
      const cos::ObjectPtr ap = ap_raw ? document.resolve(*ap_raw) : nullptr;
      const cos::Dictionary* ap_dict = ap ? ap->as_dictionary() : nullptr;
      if (ap_dict == nullptr) continue;
      for (const auto& appearance : ap_dict->entries()) {
        if (const auto ref = appearance.value.as_reference()) {
          const cos::Object head = document.read_object_once(ref->number, ref->generation);
          if (head.as_stream() != nullptr) {
            scan_form(ref->number, none, 1);
            continue;
          }
        }
        const cos::ObjectPtr states = document.resolve(appearance.value);
        const cos::Dictionary* states_dict = states ? states->as_dictionary() : nullptr;
        if (states_dict == nullptr) continue;
        for (const auto& state : states_dict->entries())
          if (const auto ref = state.value.as_reference()) scan_form(ref->number, none, 1);
      }
    }
  }
};

// The names a /DA string sets fonts by.
void da_names(const std::string& da, std::set<std::string>& names) {
  for (std::size_t i = 0; i < da.size(); ++i) {
    if (da[i] != '/') continue;
    std::size_t j = i + 1;
    while (j < da.size() && !std::isspace(static_cast<unsigned char>(da[j])) && da[j] != '/' && da[j] != '(' &&
           da[j] != '[' && da[j] != '<')
      ++j;
    names.insert(da.substr(i + 1, j - i - 1));
    i = j - 1;
  }
}

// Every reference of the objects reachable from the trailer, by target, and
// the font names of every /DA string met on the way.
struct Referrers {
  std::unordered_map<std::uint32_t, std::vector<Occurrence>> by_target;
  std::set<std::string> da_fonts;
};

Referrers collect_referrers(const cos::Document& document) {
  Referrers out;
  std::unordered_set<std::uint32_t> visited;
  std::vector<std::uint32_t> pending;
  struct Item {
    const cos::Object* value;
    const std::string* key;
  };
  const std::string trailer_key;
  auto walk = [&](const cos::Object& root, std::uint32_t holder) {
    std::vector<Item> stack{{&root, &trailer_key}};
    while (!stack.empty()) {
      const Item item = stack.back();
      stack.pop_back();
      const cos::Object& v = *item.value;
      if (const auto id = v.as_reference()) {
        out.by_target[id->number].push_back({holder, *item.key});
        if (!visited.contains(id->number)) pending.push_back(id->number);
      } else if (const cos::Array* array = v.as_array()) {
        for (const cos::Object& element : *array) stack.push_back({&element, item.key});
      } else if (const cos::Dictionary* dict = internal::dictionary_in(v)) {
        for (const auto& entry : dict->entries()) {
          if (entry.key == "DA")
            if (const cos::StringValue* s = entry.value.as_string()) da_names(s->bytes, out.da_fonts);
          stack.push_back({&entry.value, &entry.key});
        }
      }
    }
  };
  const cos::Object trailer = cos::Object::dictionary(document.trailer);
  walk(trailer, 0);
  while (!pending.empty()) {
    const std::uint32_t n = pending.back();
    pending.pop_back();
    if (!visited.insert(n).second) continue;
    const cos::Object value = document.read_object_once(n, document.overlay_generation(n));
    walk(value, n);
  }
  return out;
}

bool is_subset_name(std::string_view name) {
  if (name.size() < 8 || name[6] != '+') return false;
  return std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::optional<std::string> name_entry(const cos::Dictionary& dict, std::string_view key) {
  const cos::Object* value = dict.get(key);
  const auto name = value ? value->as_name() : std::nullopt;
  if (!name) return std::nullopt;
  return std::string(*name);
}

struct FontObject {
  std::uint32_t number = 0;
  cos::ObjectPtr object;
  const cos::Dictionary& dict() const { return *internal::dictionary_in(*object); }
};

// One program and what reaches it.
struct Candidate {
  cos::ObjectId program;
  std::vector<FontObject> descriptors;
  std::vector<FontObject> simple;     // TrueType fonts
  std::vector<FontObject> cid_fonts;  // CIDFontType2 fonts
  std::vector<FontObject> type0;      // their Type 0 parents
};

// The font program a stream of the file holds, decoded within the budget;
// none for a program kept in an external file, filters that cannot be read
// or a decoding that fails or runs past the budget.
std::optional<std::vector<std::uint8_t>> decoded_program(const cos::Document& document, cos::ObjectId id,
                                                         WorkBudget& budget) {
  const cos::ObjectPtr object = document.get_object(id.number, id.generation);
  const cos::Stream* stream = object ? object->as_stream() : nullptr;
  if (stream == nullptr || stream->dict.contains("F")) return std::nullopt;
  const auto chain = stream->filter_chain();
  if (!chain) return std::nullopt;
  auto decoded = filters::decode_with_budget(*chain, stream->data.bytes(), fonts::kMaxSubsetProgramBytes,
                                             budget.remaining, true);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

// The fonts of the form's default resources may write any glyph later.
void mark_form_fonts(const cos::Document& document, Walk& walk) {
  if (const auto root = document.root_id()) {
    const cos::ObjectPtr catalog = document.get_object(root->number, root->generation);
    const cos::Dictionary* catalog_dict = catalog ? catalog->as_dictionary() : nullptr;
    const cos::Object* form_raw = catalog_dict ? catalog_dict->get("AcroForm") : nullptr;
    const cos::ObjectPtr form = form_raw ? document.resolve(*form_raw) : nullptr;
    const cos::Dictionary* form_dict = form ? form->as_dictionary() : nullptr;
    const cos::Object* dr_raw = form_dict ? form_dict->get("DR") : nullptr;
    const cos::ObjectPtr dr = dr_raw ? document.resolve(*dr_raw) : nullptr;
    const cos::Dictionary* dr_dict = dr ? dr->as_dictionary() : nullptr;
    const cos::Object* fonts_raw = dr_dict ? dr_dict->get("Font") : nullptr;
    const cos::ObjectPtr fonts = fonts_raw ? document.resolve(*fonts_raw) : nullptr;
    if (const cos::Dictionary* fonts_dict = fonts ? fonts->as_dictionary() : nullptr) {
      for (const auto& entry : fonts_dict->entries())
        if (const auto ref = entry.value.as_reference()) walk.uncertain.insert(ref->number);
    }
  }
}

// Adds the glyphs the candidate's CID fonts show, through their maps from
// CIDs to glyphs; false when a map cannot be read, or a font without one
// names a collection other than Identity.
bool add_cid_glyphs(const cos::Document& document, Walk& walk, const Candidate& candidate,
                    std::set<std::uint32_t>& glyphs) {
  for (const FontObject& font : candidate.cid_fonts) {
    // CID -> glyph: Identity, or the two-byte ids of a stream.
    std::vector<std::uint8_t> map;
    const cos::Object* map_raw = font.dict().get("CIDToGIDMap");
    if (map_raw != nullptr && !map_raw->is_name("Identity")) {
      const cos::ObjectPtr map_object = document.resolve(*map_raw);
      const cos::Stream* map_stream = map_object ? map_object->as_stream() : nullptr;
      if (map_stream == nullptr) {
        return false;
      }
      auto bytes = document.resolve_stream_params(*map_stream).decode(kMaxCidMapBytes);
      if (!bytes) {
        return false;
      }
      map = std::move(*bytes);
    } else {
      // Without a map, viewers take a collection other than Identity's
      // for a reason to look glyphs up by character instead.
      const cos::ObjectPtr info = font.dict().get("CIDSystemInfo")
                                      ? document.resolve(*font.dict().get("CIDSystemInfo"))
                                      : nullptr;
      const cos::Dictionary* info_dict = info ? info->as_dictionary() : nullptr;
      const cos::Object* ordering = info_dict ? info_dict->get("Ordering") : nullptr;
      const cos::StringValue* ordering_text = ordering ? ordering->as_string() : nullptr;
      if (ordering_text == nullptr || ordering_text->bytes != "Identity") {
        return false;
      }
    }
    for (const FontObject& parent : candidate.type0) {
      const FontUse& use = walk.uses[parent.number];
      auto add_cid = [&](std::uint32_t cid) {
        glyphs.insert(cid);
        if (!map.empty() && std::size_t{cid} * 2 + 1 < map.size())
          glyphs.insert((std::uint32_t{map[cid * 2]} << 8) | map[cid * 2 + 1]);
      };
      // A trailing odd byte may be read as a code of its own.
      for (std::uint32_t b = 0; b < 256; ++b)
        if (use.bytes[b]) {
          add_cid(b);
          add_cid(b << 8);
        }
      for (std::size_t code = 0; code < use.pairs.size(); ++code)
        if (use.pairs[code]) add_cid(static_cast<std::uint32_t>(code));
    }
  }
  return true;
}

// Programs, by their decoded bytes, with the glyphs their fonts show.
struct Cut {
  std::vector<std::uint8_t> data;
  std::set<std::uint32_t> glyphs;
  std::vector<Candidate*> members;
  bool vertical = false;
};
using Cuts = std::map<std::pair<std::uint64_t, std::size_t>, std::vector<Cut>>;

// Writes each cut that saves enough in place of its programs; the numbers
// of the programs replaced are added to cut_numbers.
void write_cuts(cos::Document& document, Cuts& cuts, std::set<std::uint32_t>& cut_numbers) {
  auto read = [&](std::uint32_t number) -> FontObject {
    return {number, document.get_object(number, document.overlay_generation(number))};
  };
  for (auto& [key, list] : cuts) {
    for (Cut& cut : list) {
      const std::vector<std::uint32_t> glyphs(cut.glyphs.begin(), cut.glyphs.end());
      const auto kept = keep_truetype_glyphs(cut.data, glyphs, {.drop_layout = true, .keep_substitutions = cut.vertical});
      if (!kept || static_cast<double>(kept->program.size()) > kMinSaving * static_cast<double>(cut.data.size()))
        continue;
      // Equal cuts get equal names.
      const std::string tag = fonts::subset_tag(kept->program) + "+";
      for (Candidate* member : cut.members) {
        const cos::ObjectPtr object = document.get_object(member->program.number, member->program.generation);
        cos::Dictionary dict = object->as_stream()->dict;
        dict.remove("DecodeParms");
        dict.set("Length1", cos::Object::integer(static_cast<std::int64_t>(kept->program.size())));
        document.set_object(member->program.number, member->program.generation,
                            cos::Object::stream(cos::Stream::flate(std::move(dict), kept->program)));
        cut_numbers.insert(member->program.number);
        // The subset's name: the tag before the PostScript name, in simple
        // fonts and their descriptors. A CID font named as a subset would
        // also need a /CIDSet in PDF/A-1, whose idea of the glyphs present
        // (ids below the count, or outlines) readers do not agree on; its
        // name stays.
        auto rename = [&](const FontObject& font, std::string_view key) {
          cos::Object copy = *font.object;
          cos::Dictionary* dict_copy = internal::dictionary_in(copy);
          const auto name = name_entry(*dict_copy, key);
          if (!name || is_subset_name(*name)) return;
          dict_copy->set(std::string(key), cos::Object::name(tag + *name));
          document.set_object(font.number, document.overlay_generation(font.number), std::move(copy));
        };
        if (!member->cid_fonts.empty()) continue;
        for (const FontObject& d : member->descriptors) rename(read(d.number), "FontName");
        for (const FontObject& f : member->simple) rename(read(f.number), "BaseFont");
      }
    }
  }
}

// The programs of `candidates` cut, by number.
std::set<std::uint32_t> cut_programs(cos::Document& document, std::span<const cos::ObjectId> pages,
                                     WorkBudget& budget, std::map<std::uint32_t, Candidate>& candidates) {
  std::set<std::uint32_t> cut_numbers;

  Walk walk{document};
  for (const cos::ObjectId page : pages) {
    walk.scan_page(page);
    if (walk.abandoned) return cut_numbers;
  }
  const Referrers referrers = collect_referrers(document);

  mark_form_fonts(document, walk);

  auto occurrences = [&](std::uint32_t target) -> const std::vector<Occurrence>& {
    static const std::vector<Occurrence> kNone;
    const auto it = referrers.by_target.find(target);
    return it == referrers.by_target.end() ? kNone : it->second;
  };
  // Whether every reference to the object is one the walk recorded, from
  // an object whose resources it read or that is itself accounted for.
  std::unordered_map<std::uint32_t, bool> accounted_memo;
  std::function<bool(std::uint32_t, int)> accounted = [&](std::uint32_t target, int depth) -> bool {
    if (depth > 8) return false;
    if (const auto it = accounted_memo.find(target); it != accounted_memo.end()) return it->second;
    accounted_memo[target] = false;  // a cycle accounts for nothing
    const auto& found = occurrences(target);
    bool ok = !found.empty();
    std::set<Occurrence> seen;
    for (const Occurrence& occurrence : found) {
      if (!seen.insert(occurrence).second) ok = false;
      const auto known = walk.known.find(occurrence);
      if (known == walk.known.end() || known->second != target || walk.uncertain_names.contains(occurrence.key) ||
          referrers.da_fonts.contains(occurrence.key))
        ok = false;
      else if (!walk.owners.contains(occurrence.holder) && !accounted(occurrence.holder, depth + 1))
        ok = false;
      if (!ok) break;
    }
    accounted_memo[target] = ok;
    return ok;
  };
  auto read = [&](std::uint32_t number) -> FontObject {
    return {number, document.get_object(number, document.overlay_generation(number))};
  };
  auto subtype_is = [](const cos::Dictionary& dict, std::string_view name) {
    const cos::Object* value = dict.get("Subtype");
    return value != nullptr && value->is_name(name);
  };

  Cuts cuts;

  for (auto& [number, candidate] : candidates) {
    bool usable = true;
    bool vertical = false;
    // Descriptors naming the program, fonts naming the descriptors, Type 0
    // fonts naming the CID fonts: each only from where it is expected.
    for (const Occurrence& o : occurrences(number)) {
      if (o.key != "FontFile2") usable = false;
      if (!usable) break;
      FontObject descriptor = read(o.holder);
      const cos::Dictionary* dict = descriptor.object ? internal::dictionary_in(*descriptor.object) : nullptr;
      // A /CIDSet lists every glyph the program holds: it would no longer
      // be true.
      if (dict == nullptr || !dict->get("Type") || !dict->get("Type")->is_name("FontDescriptor") ||
          dict->contains("CIDSet"))
        usable = false;
      else candidate.descriptors.push_back(std::move(descriptor));
    }
    if (!usable || candidate.descriptors.empty()) continue;
    std::set<std::uint32_t> descriptor_numbers;
    for (const FontObject& d : candidate.descriptors) {
      if (!descriptor_numbers.insert(d.number).second) continue;
      for (const Occurrence& o : occurrences(d.number)) {
        FontObject font = read(o.holder);
        const cos::Dictionary* dict = font.object ? internal::dictionary_in(*font.object) : nullptr;
        if (o.key != "FontDescriptor" || dict == nullptr) {
          usable = false;
        } else if (subtype_is(*dict, "TrueType")) {
          if (!accounted(o.holder, 0) || walk.uncertain.contains(o.holder)) usable = false;
          candidate.simple.push_back(std::move(font));
        } else if (subtype_is(*dict, "CIDFontType2")) {
          for (const Occurrence& p : occurrences(o.holder)) {
            FontObject parent = read(p.holder);
            const cos::Dictionary* parent_dict = parent.object ? internal::dictionary_in(*parent.object) : nullptr;
            if (p.key != "DescendantFonts" || parent_dict == nullptr || !subtype_is(*parent_dict, "Type0") ||
                !accounted(p.holder, 0) || walk.uncertain.contains(p.holder)) {
              usable = false;
              break;
            }
            const cos::Object* encoding = parent_dict->get("Encoding");
            if (encoding == nullptr || !(encoding->is_name("Identity-H") || encoding->is_name("Identity-V")))
              usable = false;
            if (encoding != nullptr && encoding->is_name("Identity-V")) vertical = true;
            candidate.type0.push_back(std::move(parent));
          }
          if (occurrences(o.holder).empty()) usable = false;
          candidate.cid_fonts.push_back(std::move(font));
        } else {
          usable = false;
        }
        if (!usable) break;
      }
      if (!usable) break;
    }
    if (!usable || (candidate.simple.empty() && candidate.cid_fonts.empty())) continue;

    auto decoded = decoded_program(document, candidate.program, budget);
    if (!decoded) continue;

    std::set<std::uint32_t> glyphs;
    for (const FontObject& font : candidate.simple) {
      const FontUse& use = walk.uses[font.number];
      const auto found = fonts::simple_truetype_code_glyphs(document, font.dict(), *decoded, use.bytes);
      if (!found) {
        usable = false;
        break;
      }
      glyphs.insert(found->begin(), found->end());
    }
    if (usable) usable = add_cid_glyphs(document, walk, candidate, glyphs);
    if (!usable) continue;

    std::uint64_t h = 0xcbf29ce484222325u;
    for (const std::uint8_t b : *decoded) h = (h ^ b) * 0x100000001b3u;
    auto& same = cuts[{h, decoded->size()}];
    auto it = std::ranges::find_if(same, [&](const Cut& c) { return c.data == *decoded; });
    if (it == same.end()) {
      same.push_back({std::move(*decoded), {}, {}});
      it = same.end() - 1;
    }
    it->glyphs.insert(glyphs.begin(), glyphs.end());
    it->members.push_back(&candidate);
    it->vertical = it->vertical || vertical;
  }

  write_cuts(document, cuts, cut_numbers);
  return cut_numbers;
}

}  // namespace

std::uint64_t subset_font_programs(cos::Document& document, std::span<const cos::ObjectId> pages,
                                   WorkBudget& budget) {
  if (document.trailer.contains("Encrypt")) return 0;
  std::map<std::uint32_t, Candidate> candidates;
  static constexpr std::string_view kDescriptorKeys[] = {"Type", "FontFile2"};
  for (const std::uint32_t number : document.object_numbers()) {
    const cos::Object head = document.read_object_once(number, document.overlay_generation(number), kDescriptorKeys);
    const cos::Dictionary* dict = head.as_dictionary();
    if (dict == nullptr || !dict->get("Type") || !dict->get("Type")->is_name("FontDescriptor")) continue;
    const cos::Object* file = dict->get("FontFile2");
    const auto id = file ? file->as_reference() : std::nullopt;
    if (!id) continue;
    candidates[id->number].program = *id;
  }
  if (candidates.empty()) return 0;
  const std::set<std::uint32_t> cut = cut_programs(document, pages, budget, candidates);

  // The programs kept whole lose only the tables no viewer reads.
  for (const auto& [number, candidate] : candidates) {
    if (cut.contains(number)) continue;
    const auto decoded = decoded_program(document, candidate.program, budget);
    if (!decoded) continue;
    const auto smaller = drop_unread_tables(*decoded);
    if (!smaller) continue;
    cos::Dictionary dict = document.get_object(candidate.program.number, candidate.program.generation)
                               ->as_stream()
                               ->dict;
    dict.remove("DecodeParms");
    dict.set("Length1", cos::Object::integer(static_cast<std::int64_t>(smaller->size())));
    document.set_object(candidate.program.number, candidate.program.generation,
                        cos::Object::stream(cos::Stream::flate(std::move(dict), *smaller)));
  }
  return cut.size();
}

}  // namespace vexa::optimize
