// The fonts of a document: the font resources of its pages, of the form
// XObjects and tiling patterns they use, of Type 3 glyph procedures and of
// annotation appearances; each font object once.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_set>

#include "render/inspect.hpp"
#include "render/inspect_internal.hpp"

namespace vexa::render::inspect::detail {

namespace {

// Font descriptor flags.
constexpr std::int64_t kFixedPitchFlag = 1 << 0;
// PDF counts flag bits from 1, so its bit 2 is 1 << 1 here and its bit 7 is 1 << 6, the value 64.
constexpr std::int64_t kSerifFlag = 1 << 1;
constexpr std::int64_t kItalicFlag = 1 << 6;
constexpr std::int64_t kForceBoldFlag = 1 << 18;
// A /FontWeight at or above this is bold.
constexpr double kBoldWeight = 600;
// A subset font's name: six capitals and "+".
constexpr std::size_t kSubsetTagLength = 6;

// The fonts a renderer draws in place of a font that is not embedded: the
// URW base-35 faces for the standard 14 fonts and their families, and a
// CJK face for the CJK character collections.
enum class Family : std::uint8_t { Sans, Serif, Mono };
// Rows follow the order of Family and columns run regular, bold, italic, bold italic. face_of
// computes its indexes from that layout, so a change to either order has to be made in both
// places.
constexpr std::array<std::array<std::string_view, 4>, 3> kFamilyFaces = {{
    {"NimbusSans-Regular", "NimbusSans-Bold", "NimbusSans-Italic", "NimbusSans-BoldItalic"},
    {"NimbusRoman-Regular", "NimbusRoman-Bold", "NimbusRoman-Italic", "NimbusRoman-BoldItalic"},
    {"NimbusMonoPS-Regular", "NimbusMonoPS-Bold", "NimbusMonoPS-Italic", "NimbusMonoPS-BoldItalic"},
}};
constexpr std::string_view kSymbolFace = "StandardSymbolsPS";
constexpr std::string_view kDingbatsFace = "Dingbats";
constexpr std::string_view kCjkFace = "DroidSansFallbackFull";
constexpr std::string_view kCjkOrderings[] = {"Japan1", "GB1", "CNS1", "Korea1"};

struct Standard {
  std::string_view name;
  std::string_view face;
};
// Matched against the whole name, before the aliases. "Courier-Bold" is found here, while
// "Courier,Bold" is not and gets its face through the alias "Courier".
constexpr Standard kStandard14[] = {
    {"Courier", "NimbusMonoPS-Regular"},
    {"Courier-Bold", "NimbusMonoPS-Bold"},
    {"Courier-Oblique", "NimbusMonoPS-Italic"},
    {"Courier-BoldOblique", "NimbusMonoPS-BoldItalic"},
    {"Helvetica", "NimbusSans-Regular"},
    {"Helvetica-Bold", "NimbusSans-Bold"},
    {"Helvetica-Oblique", "NimbusSans-Italic"},
    {"Helvetica-BoldOblique", "NimbusSans-BoldItalic"},
    {"Times-Roman", "NimbusRoman-Regular"},
    {"Times-Bold", "NimbusRoman-Bold"},
    {"Times-Italic", "NimbusRoman-Italic"},
    {"Times-BoldItalic", "NimbusRoman-BoldItalic"},
    {"Symbol", kSymbolFace},
    {"ZapfDingbats", kDingbatsFace},
};

// Other names of the standard families (the part before a ',' or '-').
struct Alias {
  std::string_view name;
  std::optional<Family> family;  // none: symbol or dingbats by `face`
  std::string_view face;
};
// Compared for equality with the family part, not as a prefix: "Arial-BoldMT" matches through
// "Arial", but "ArialMT" has no separator and needs its own row.
constexpr Alias kAliases[] = {
    {"Helvetica", Family::Sans, {}},
    {"Arial", Family::Sans, {}},
    {"ArialMT", Family::Sans, {}},
    {"Times", Family::Serif, {}},
    {"TimesNewRoman", Family::Serif, {}},
    {"TimesNewRomanPS", Family::Serif, {}},
    {"TimesNewRomanPSMT", Family::Serif, {}},
    {"Courier", Family::Mono, {}},
    {"CourierNew", Family::Mono, {}},
    {"CourierNewPS", Family::Mono, {}},
    {"CourierNewPSMT", Family::Mono, {}},
    {"Symbol", std::nullopt, kSymbolFace},
    {"SymbolMT", std::nullopt, kSymbolFace},
    {"ZapfDingbats", std::nullopt, kDingbatsFace},
    {"Dingbats", std::nullopt, kDingbatsFace},
};

constexpr std::string_view kStandardReason = "standard font";
constexpr std::string_view kAliasReason = "standard font under another name";
constexpr std::string_view kDescriptorReason = "closest standard font to the font's descriptor";
constexpr std::string_view kNameReason = "closest standard font to the font's name";

std::string font_limit_warning() { return fmt::format("the font list stops at {} fonts", kMaxFonts); }
std::string step_limit_warning() {
  return fmt::format("the font search stops after {} resource entries", kMaxFontSearchSteps);
}
std::string depth_warning() {
  return fmt::format("resources nested deeper than {} levels are not searched for fonts", kMaxResourceDepth);
}

bool is_subset_name(std::string_view name) {
  // The length test comes first so that reading the character at index 6 stays in range.
  if (name.size() <= kSubsetTagLength || name[kSubsetTagLength] != '+') return false;
  for (std::size_t i = 0; i < kSubsetTagLength; ++i) {
    if (name[i] < 'A' || name[i] > 'Z') return false;
  }
  return true;
}

std::string_view face_of(Family family, bool bold, bool italic) {
  // Bold adds 1 and italic adds 2, so a bold italic Serif is row 1, column 3:
  // NimbusRoman-BoldItalic.
  return kFamilyFaces[static_cast<std::size_t>(family)][(bold ? 1 : 0) + (italic ? 2 : 0)];
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

struct Substitution {
  std::string face;
  std::string reason;
};

// Fields keep these defaults when the font gives no value. Flags of 0 then lead to an upright sans
// face unless the name itself says bold or italic.
struct FaceHints {
  bool has_descriptor = false;
  std::int64_t flags = 0;
  std::optional<double> weight;
  std::optional<double> italic_angle;
  std::optional<std::string> ordering;  // a CID font's character collection
};

// The first rule that matches wins: exact standard name, family alias, CJK collection, then the
// closest family by flags. For "ABCDEF+Arial-BoldItalicMT" the tag is dropped, the family part is
// "Arial", both style words are found, and the result is NimbusSans-BoldItalic.
Substitution substitute_for(std::string_view name, const FaceHints& hints) {
  if (is_subset_name(name)) name.remove_prefix(kSubsetTagLength + 1);
  for (const Standard& s : kStandard14) {
    if (name == s.name) return {std::string(s.face), std::string(kStandardReason)};
  }
  const bool bold_name = contains(name, "Bold") || contains(name, "Black") || contains(name, "Heavy");
  const bool italic_name = contains(name, "Italic") || contains(name, "Oblique");
  // Without a separator find_first_of gives npos, and substr then keeps the whole name.
  const std::string_view family_name = name.substr(0, name.find_first_of(",-"));
  for (const Alias& a : kAliases) {
    if (family_name != a.name) continue;
    // Symbol and dingbats have a single face, so style words in the name have no effect here.
    if (!a.family) return {std::string(a.face), std::string(kAliasReason)};
    // Style comes from the name alone on this path; the descriptor's flags, weight and angle are
    // not consulted for a known family.
    return {std::string(face_of(*a.family, bold_name, italic_name)), std::string(kAliasReason)};
  }
  // An ordering outside the list, such as "Identity", falls through to the choice by flags.
  if (hints.ordering && std::ranges::find(kCjkOrderings, *hints.ordering) != std::end(kCjkOrderings)) {
    return {std::string(kCjkFace),
            fmt::format("CJK fallback for the {} character collection", *hints.ordering)};
  }
  // Fixed pitch is tested before serif, so flags with both bits set (value 3) give Mono.
  const Family family = (hints.flags & kFixedPitchFlag) ? Family::Mono
                        : (hints.flags & kSerifFlag)    ? Family::Serif
                                                        : Family::Sans;
  // One sign of boldness is enough: a weight of 600 makes the face bold even if neither the name
  // nor the flags say so.
  const bool bold =
      bold_name || (hints.flags & kForceBoldFlag) || (hints.weight && *hints.weight >= kBoldWeight);
  // The angle is compared with zero, not by sign, because fonts that lean to the right carry a
  // negative angle such as -12.
  const bool italic =
      italic_name || (hints.flags & kItalicFlag) || (hints.italic_angle && *hints.italic_angle != 0);
  // The reason tells whether a descriptor was present, even when the name supplied the bold or
  // italic style.
  return {std::string(face_of(family, bold, italic)),
          std::string(hints.has_descriptor ? kDescriptorReason : kNameReason)};
}

// Depth-first search that runs page by page with one set of visited objects, one step count and
// one font list for the whole document. Once stopped_ is set it stays set, and the loops return at
// their next check, keeping the fonts found so far.
class FontSearch {
 public:
  explicit FontSearch(Context& context) : context_(context), doc_(context.doc) {}

  void page(const pages::PageEntry& entry) {
    resources(entry.dictionary.get("Resources"), 0);
    Held annots = hold(doc_, &entry.dictionary, "Annots");
    const cos::Array* list = annots ? annots->as_array() : nullptr;
    // The annotation array is marked as visited too, so an array shared by several pages is
    // searched at the first of them.
    if (list == nullptr || (annots.id && !seen_.insert(id_key(*annots.id)).second)) return;
    for (const cos::Object& item : *list) {
      if (stopped_ || !step()) return;
      Held annotation = hold(doc_, &item);
      if (annotation.id && !seen_.insert(id_key(*annotation.id)).second) continue;
      Held ap = hold(doc_, annotation.dict(), "AP");
      // The normal, rollover and down appearances. Each may be a stream, or a dictionary with one
      // stream per state.
      for (std::string_view key : {"N", "R", "D"}) {
        Held appearance = hold(doc_, ap.dict(), key);
        if (!appearance) continue;
        // The stream test has to come first: dict() also yields a stream's own dictionary, whose
        // entries would otherwise be walked as states.
        if (appearance->as_stream() != nullptr) {
          // The stream is not marked here because form() does that itself; marking it first would
          // make form() skip it.
          form(appearance.value, 0);
        } else if (const cos::Dictionary* states = appearance.dict()) {
          if (appearance.id && !seen_.insert(id_key(*appearance.id)).second) continue;
          for (const auto& state : states->entries()) {
            if (stopped_ || !step()) return;
            form(&state.value, 0);
          }
        }
      }
    }
  }

  bool stopped() const { return stopped_; }
  std::vector<FontEntry> take() { return std::move(fonts_); }

 private:
  // Called before an entry is looked at. Exactly kMaxFontSearchSteps calls succeed; the next one
  // adds the warning and ends the search.
  bool step() {
    if (steps_ >= kMaxFontSearchSteps) {
      context_.warnings.add(step_limit_warning());
      stopped_ = true;
      return false;
    }
    ++steps_;
    return true;
  }

  // A dictionary reached through a reference is read once.
  bool first_visit(const Held& value) { return !value.id || seen_.insert(id_key(*value.id)).second; }

  void resources(const cos::Object* value, std::size_t depth) {
    if (stopped_) return;
    Held res = hold(doc_, value);
    const cos::Dictionary* dict = res.dict();
    if (dict == nullptr || !first_visit(res)) return;
    // A page's own resources are level 0, and level kMaxResourceDepth itself is still read.
    if (depth > kMaxResourceDepth) {
      context_.warnings.add(depth_warning());
      return;
    }
    Held font_dict = hold(doc_, dict, "Font");
    // The /Font dictionary can be an object of its own, shared by several resource dictionaries,
    // so it gets its own visit check.
    if (const cos::Dictionary* fonts = font_dict.dict(); fonts != nullptr && first_visit(font_dict)) {
      for (const auto& entry : fonts->entries()) {
        if (stopped_ || !step()) return;
        font(entry.key, &entry.value, depth);
      }
    }
    Held xobject_dict = hold(doc_, dict, "XObject");
    if (const cos::Dictionary* xobjects = xobject_dict.dict();
        xobjects != nullptr && first_visit(xobject_dict)) {
      for (const auto& entry : xobjects->entries()) {
        if (stopped_ || !step()) return;
        form(&entry.value, depth + 1);
      }
    }
    Held pattern_dict = hold(doc_, dict, "Pattern");
    if (const cos::Dictionary* patterns = pattern_dict.dict();
        patterns != nullptr && first_visit(pattern_dict)) {
      for (const auto& entry : patterns->entries()) {
        if (stopped_ || !step()) return;
        Held pattern = hold(doc_, &entry.value);
        // Tiling patterns are streams with resources; shading patterns are plain dictionaries and
        // are passed over here.
        if (!pattern || pattern->as_stream() == nullptr || !first_visit(pattern)) continue;
        resources(pattern.dict()->get("Resources"), depth + 1);
      }
    }
  }

  // A form XObject's resources.
  void form(const cos::Object* value, std::size_t depth) {
    Held xobject = hold(doc_, value);
    if (!xobject || xobject->as_stream() == nullptr) return;
    const cos::Dictionary* dict = xobject.dict();
    // Images are left out by their subtype, while a stream with no /Subtype at all is still taken
    // as a form.
    if (dict->get_name("Subtype") != "Form" && dict->contains("Subtype")) return;
    if (!first_visit(xobject)) return;
    if (depth > kMaxResourceDepth) {
      context_.warnings.add(depth_warning());
      return;
    }
    // The depth is passed on unchanged because the caller has already counted the level for this
    // form.
    resources(dict->get("Resources"), depth);
  }

  void font(std::string_view key, const cos::Object* value, std::size_t depth) {
    Held font = hold(doc_, value);
    const cos::Dictionary* dict = font.dict();
    if (dict == nullptr || !first_visit(font)) return;
    FontEntry entry = describe(key, *dict);
    // A font given directly in the resources has no identity: equal
    // entries are listed once.
    const bool fresh = font.id || direct_seen_
                                      .insert(fmt::format("{}\n{}\n{}\n{}", entry.name, entry.kind,
                                                          entry.embedded, entry.encoding.value_or("")))
                                      .second;
    if (fresh) {
      // The warning appears when one more font turns up, so a document with exactly kMaxFonts
      // fonts gets none.
      if (fonts_.size() >= kMaxFonts) {
        context_.warnings.add(font_limit_warning());
        stopped_ = true;
        return;
      }
      fonts_.push_back(std::move(entry));
    }
    // This also runs for a direct font that equals a listed one, since its glyph procedures may
    // use other resources.
    if (dict->get_name("Subtype") == "Type3") resources(dict->get("Resources"), depth + 1);
  }

  std::optional<std::string> name_entry(const cos::Dictionary* dict, std::string_view key) {
    Held value = hold(doc_, dict, key);
    auto name = value ? value->as_name() : std::nullopt;
    if (!name) return std::nullopt;
    return context_.texts.take(name_text(*name));
  }

  // Examples: a name gives "WinAnsiEncoding", a dictionary with /Differences and no /BaseEncoding
  // gives "built-in with differences", and a stream without /CMapName gives "embedded CMap".
  std::optional<std::string> encoding_of(const cos::Dictionary& font) {
    Held encoding = hold(doc_, &font, "Encoding");
    if (!encoding) return std::nullopt;
    if (auto name = encoding->as_name()) return context_.texts.take(name_text(*name));
    if (encoding->as_stream() != nullptr) {
      return name_entry(encoding.dict(), "CMapName").value_or("embedded CMap");
    }
    if (const cos::Dictionary* dict = encoding.dict()) {
      std::string base = name_entry(dict, "BaseEncoding").value_or("built-in");
      if (hold(doc_, dict, "Differences")) base += " with differences";
      return base;
    }
    return std::nullopt;
  }

  FontEntry describe(std::string_view key, const cos::Dictionary& dict) {
    FontEntry entry;
    const std::optional<std::string> subtype = name_entry(&dict, "Subtype");
    const bool type0 = subtype == "Type0";
    const bool type3 = subtype == "Type3";

    Held descendant;
    if (type0) {
      Held list = hold(doc_, &dict, "DescendantFonts");
      if (const cos::Array* fonts = list ? list->as_array() : nullptr; fonts != nullptr && !fonts->empty()) {
        descendant = hold(doc_, &(*fonts)[0]);
        // Cleared so that the later tests of descendant also mean that it is a dictionary.
        if (descendant.dict() == nullptr) descendant = {};
        // The element may point into the array's object: keep it.
        if (descendant && !descendant.id) descendant.owner = list.owner;
      }
    }
    // A composite font keeps its descriptor in the descendant; without a usable descendant the
    // font's own dictionary is tried.
    const cos::Dictionary* font_dict = type0 && descendant ? descendant.dict() : &dict;
    Held descriptor = hold(doc_, font_dict, "FontDescriptor");
    const cos::Dictionary* desc = descriptor.dict();

    entry.name = name_entry(&dict, "BaseFont")
                     .or_else([&] { return name_entry(&dict, "Name"); })
                     .or_else([&] { return name_entry(desc, "FontName"); })
                     .value_or(context_.texts.take(name_text(key)));
    entry.subset = is_subset_name(entry.name);

    std::optional<std::string> program;  // /FontFile3 /Subtype
    // The glyphs of a Type 3 font are procedures in the font itself, so it counts as embedded
    // without a font file and gets no substitute.
    if (type3) {
      entry.embedded = true;
    } else if (desc != nullptr) {
      entry.embedded = hold(doc_, desc, "FontFile") || hold(doc_, desc, "FontFile2");
      if (Held file3 = hold(doc_, desc, "FontFile3")) {
        entry.embedded = true;
        program = name_entry(file3.dict(), "Subtype");
      }
    }

    // The OpenType program is tested first, so it decides the kind for simple and composite fonts
    // alike.
    if (program == "OpenType") {
      entry.kind = "OpenType";
    } else if (type0) {
      auto cid = descendant ? name_entry(descendant.dict(), "Subtype") : std::nullopt;
      // A CIDFontType2 descendant gives "Type0/CIDFontType2", and a font without a readable
      // descendant stays "Type0".
      entry.kind = !cid ? "Type0" : program == "CIDFontType0C" ? "Type0/CIDFontType0C" : "Type0/" + *cid;
    } else if (subtype == "Type1" && program == "Type1C") {
      entry.kind = "Type1C";
    } else {
      entry.kind = subtype.value_or("unknown");
    }
    entry.encoding = encoding_of(dict);

    if (!entry.embedded) {
      FaceHints hints;
      hints.has_descriptor = desc != nullptr;
      if (Held flags = hold(doc_, desc, "Flags"); flags && flags->as_integral())
        hints.flags = *flags->as_integral();
      if (Held weight = hold(doc_, desc, "FontWeight"); weight) hints.weight = weight->as_number();
      if (Held angle = hold(doc_, desc, "ItalicAngle"); angle) hints.italic_angle = angle->as_number();
      if (type0 && descendant) {
        Held info = hold(doc_, descendant.dict(), "CIDSystemInfo");
        hints.ordering = text_value(hold(doc_, info.dict(), "Ordering").value);
      }
      // The name may still carry its subset tag here; substitute_for strips it before matching.
      Substitution s = substitute_for(entry.name, hints);
      entry.substitute = std::move(s.face);
      entry.substitution = std::move(s.reason);
    }
    return entry;
  }

  Context& context_;
  const cos::Document& doc_;
  std::vector<FontEntry> fonts_;
  // Keys of annotations, arrays, resource dictionaries, forms, patterns and fonts share this one
  // set, so an object reached by two routes is handled on the first.
  std::unordered_set<std::uint64_t> seen_;
  std::unordered_set<std::string> direct_seen_;
  std::size_t steps_ = 0;
  bool stopped_ = false;
};

}  // namespace

// Fonts come back in the order in which the search first meets them. When a limit stops the
// search, the remaining pages are skipped and the partial list is returned.
std::vector<FontEntry> read_fonts(Context& context) {
  FontSearch search(context);
  for (const pages::PageEntry& page : context.pages) {
    if (search.stopped()) break;
    search.page(page);
  }
  return search.take();
}

}  // namespace vexa::render::inspect::detail
