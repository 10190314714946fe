// The PDF/A-2b and 3b checker: one pass over the pages (content colours,
// annotations, page actions) and one over the reachable objects (streams,
// images, fonts, graphics states, actions, embedded files, value limits),
// then the catalog's own rules (output intents, metadata, forms, optional
// content).
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "content/content.hpp"
#include "cos/parser.hpp"
#include "cos/utf8.hpp"
#include "cos/xref.hpp"
#include "preflight/identify.hpp"
#include "preflight/pdfa.hpp"
#include "preflight/pdfa_glyphs.hpp"
#include "preflight/pdfa_rules.hpp"

namespace vexa::preflight {
namespace {

using pdfa_detail::RuleId;

// The output intent colour families device colours are checked against.
enum class DeviceFamily : std::uint8_t { None, Gray, Rgb, Cmyk };

// Takes the full device names and the short forms inline images use. Any other name, such as a key
// of a /ColorSpace resource table, gives None, which device_colour lets pass.
DeviceFamily family_of_name(std::string_view name) {
  if (name == "DeviceRGB" || name == "RGB") return DeviceFamily::Rgb;
  if (name == "DeviceCMYK" || name == "CMYK") return DeviceFamily::Cmyk;
  if (name == "DeviceGray" || name == "G") return DeviceFamily::Gray;
  return DeviceFamily::None;
}

// The ICC colour space signature of a profile's header.
DeviceFamily icc_family(cos::BytesView profile) {
  // The signature fills bytes 16 to 19 of the header, so 20 bytes are the least that can be read.
  if (profile.size() < 20) return DeviceFamily::None;
  const std::string_view space = cos::as_chars(profile.subspan(16, 4));
  // Signatures are four bytes wide, so the shorter name is padded with a space, and the comparison
  // needs that space.
  if (space == "RGB ") return DeviceFamily::Rgb;
  if (space == "CMYK") return DeviceFamily::Cmyk;
  if (space == "GRAY") return DeviceFamily::Gray;
  return DeviceFamily::None;
}

// These limits are inclusive: a value equal to one passes, and the tests further down use a strict
// comparison. The numbers are repeated in the text of several messages, which have to change along
// with them.
constexpr std::int64_t kMaxPdfaInteger = 2'147'483'647;
constexpr std::int64_t kMinPdfaInteger = -2'147'483'648LL;
constexpr double kMaxPdfaReal = 3.403e38;
constexpr std::size_t kMaxPdfaStringBytes = 32'767;
constexpr std::size_t kMaxPdfaNameBytes = 127;
constexpr std::size_t kMaxPdfaSaveDepth = 28;
constexpr std::size_t kMaxPdfaDeviceNColourants = 32;
constexpr std::uint8_t kMaxPdfaIccMajorVersion = 4;
constexpr double kMinPdfaPageSize = 3;
constexpr double kMaxPdfaPageSize = 14'400;
constexpr std::int64_t kMaxPdfaCid = 65'535;

// The annotation flags PDF/A rules about.
constexpr std::int64_t kAnnotInvisible = 1, kAnnotHidden = 2, kAnnotPrint = 4, kAnnotNoView = 32,
                       kAnnotToggleNoView = 256;

// Collects the findings of one document in one run. The checks share state: some members are
// filled while walking and read only after the walk, because objects come in an order that says
// nothing about which one uses which. An instance is good for a single run, as finish() moves the
// findings out and the sets are never cleared.
class PdfaChecker {
 public:
  // Keeps a reference to the document, which must outlive the checker.
  PdfaChecker(const cos::Document& document, PdfaLevel level) : document_(document), level_(level) {}

  // The order of the steps matters. The output intents come first because device_colour and the
  // transparency checks ask for them. The default resources must be known before the object walk
  // decides which fonts are used. Pages go before objects so that images drawn by pages are
  // already noted, and the catalog comes last of the checks because it reads the transparency
  // flags both walks set.
  std::expected<std::vector<PdfaFinding>, cos::Error> run() {
    const auto root = document_.root_id();
    if (!root) return std::unexpected(cos::Error::missing(0));
    const auto catalog = document_.resolve_dictionary(cos::Object::reference(*root));
    if (!catalog) return std::unexpected(cos::Error::not_dictionary(*root));
    check_file_structure();
    read_output_intents(*catalog);
    note_default_resources(*catalog);
    walk_pages(*catalog);
    walk_objects(*root);
    check_catalog(*catalog);
    return finish();
  }

 private:
  const cos::Document& document_;
  PdfaLevel level_;
  std::vector<PdfaFinding> findings_;
  // Counts every report of a rule, including those past kMaxFindingsPerRule that are not stored;
  // finish() needs the surplus for its "and N more" text.
  std::unordered_map<std::uint8_t, std::size_t> per_rule_;
  std::unordered_map<std::uint32_t, std::size_t> page_index_;
  // Graphics states that are objects of their own are often named by many resource dictionaries;
  // this set keeps each from being checked and reported more than once.
  std::unordered_set<std::uint32_t> checked_graphics_states_;
  // The device colour uses already reported, by family, page and object. A page that sets
  // DeviceRGB a thousand times gives one finding.
  std::set<std::tuple<DeviceFamily, std::optional<std::size_t>, std::optional<std::uint32_t>>> device_found_;
  // The colour family of the first PDF/A output intent that passes its checks. It stays None, and
  // has_intent_ false, when there is no such intent.
  DeviceFamily intent_family_ = DeviceFamily::None;
  bool has_intent_ = false;
  // Whether any graphics state or image of the document is transparent, and
  // whether some page has no group colour space to blend in.
  bool uses_transparency_ = false;
  // Set by check_page for a page whose transparency group has no /CS, or that has no such group at
  // all.
  bool page_without_group_space_ = false;
  // Set once a page has its own transparency finding, so that check_catalog doesn't add a second
  // one for the whole document.
  bool reported_transparency_ = false;
  // Images drawn by some content, and the device family of the others.
  std::unordered_set<std::uint32_t> drawn_images_;
  // The family is worked out while the image is at hand, but reported only after the object walk,
  // when drawn_images_ is complete.
  std::vector<std::pair<std::uint32_t, DeviceFamily>> undrawn_images_;
  // The file dictionaries with embedded files, and the objects /AF
  // arrays name.
  std::vector<std::uint32_t> embedded_file_dicts_;
  // Object numbers that some /AF array refers to. They are compared with embedded_file_dicts_
  // after the walk, since an array may be visited later than the file dictionary it names.
  std::unordered_set<std::uint32_t> associated_files_;
  // The embedded programs of the fonts text has been shown in (null when
  // the program can't be asked), and the fonts found lacking a glyph.
  std::unordered_map<std::uint32_t, std::unique_ptr<pdfa_detail::FontGlyphs>> glyph_fonts_;
  // Fonts are checked where something may render with them: those a
  // resource dictionary names. The form's default resources (/DR) only
  // offer fonts to a viewer that builds new appearances, so they alone do
  // not make a font used. The objects that hold the default resources, the
  // font objects resources name, and the fonts found without a program.
  std::unordered_set<std::uint32_t> default_resource_objects_;
  // True while visit_dict is below a /DR entry. It covers only values written directly inside;
  // default resources that are objects of their own are known through default_resource_objects_.
  bool in_default_resources_ = false;
  std::unordered_set<std::uint32_t> used_fonts_;
  struct UnembeddedFont {
    std::uint32_t number;  // the font's object, or the object holding it
    std::string name;
    bool in_default_resources;  // written inside the default resources
  };
  // Candidates only: whether a font counts as used is known once all resource dictionaries have
  // been visited, so report_unembedded_fonts decides.
  std::vector<UnembeddedFont> unembedded_fonts_;
  // Fonts already reported for a missing glyph. The pointers stay valid because glyph_fonts_ keeps
  // each font behind a unique_ptr and never erases one.
  std::unordered_set<const pdfa_detail::FontGlyphs*> fonts_missing_glyphs_;

  // The one place where findings are made. The clause, the rule text and the default for fixable
  // come from the rule's row; a caller passes fixable itself where the answer depends on the case,
  // as device_colour does.
  void add(RuleId id, std::optional<std::size_t> page, std::string message,
           std::optional<std::string> object = std::nullopt, std::optional<bool> fixable = std::nullopt) {
    std::size_t& count = per_rule_[static_cast<std::uint8_t>(id)];
    // The count goes up before the test, so with the limit of 100 the 101st report is counted but
    // not stored.
    if (++count > kMaxFindingsPerRule) return;
    const pdfa_detail::RuleRow& row = pdfa_detail::rule_row(id);
    PdfaFinding finding;
    finding.page = page;
    finding.message = std::move(message);
    finding.object = std::move(object);
    finding.clause = std::string(row.clause);
    finding.rule = std::string(row.text);
    finding.fixable = fixable.value_or(row.fixable);
    findings_.push_back(std::move(finding));
  }

  static std::string object_name(std::optional<std::uint32_t> number) {
    return number ? fmt::format("obj {}", *number) : std::string("the catalog");
  }

  // ---- File structure ----

  void check_file_structure() {
    // A document that will be written out whole gets a new header; else the
    // file's own header stays.
    const std::string& version = document_.version;
    // Accepts "1.0" to "1.7". The size test comes first and guards the three index reads; a
    // version such as "2.0" or "1.10" fails.
    const bool version_ok = version.size() == 3 && version[0] == '1' && version[1] == '.' &&
                            version[2] >= '0' && version[2] <= '7';
    if (!version_ok) {
      add(RuleId::Header, std::nullopt, fmt::format("the file declares PDF version {}", version));
    } else if (!document_.needs_full_save) {
      // The bytes on disk matter only here, where the version is acceptable and the file is not
      // going to be rewritten as a whole.
      const cos::BytesView source = document_.source().view();
      // "%PDF-1.n" alone on the first line, then at once a comment of four
      // bytes above 127.
      bool exact = false;
      bool binary = false;
      // More than 16 bytes are asked for so that the reads at offsets 8, 9 and 10 stay inside the
      // file.
      if (document_.header_offset == 0 && source.size() > 16) {
        // "%PDF-1.n" fills bytes 0 to 7, so byte 8 has to be the line end.
        std::size_t at = 8;
        exact = source[at] == '\n' || source[at] == '\r';
        // CR LF is stepped over as one line end. After a lone LF the comment must start at byte 9
        // and its four binary bytes are 10 to 13; after CR LF all of these move up by one.
        if (source[at] == '\r' && source[at + 1] == '\n') ++at;
        ++at;
        // Five bytes are needed: the percent sign and the four after it.
        if (at + 5 <= source.size() && source[at] == '%') {
          binary = std::all_of(source.begin() + at + 1, source.begin() + at + 5,
                               [](std::uint8_t b) { return b > 127; });
        }
      }
      // The tests form a chain, so a bad header gives one finding, the first that applies. The
      // later ones mean little when the header is not at byte 0.
      if (document_.header_offset != 0) {
        add(RuleId::Header, std::nullopt, "the file header doesn't start at the first byte");
      } else if (!exact) {
        add(RuleId::Header, std::nullopt, "the header line holds more than %PDF-1.n");
      } else if (!binary) {
        add(RuleId::Header, std::nullopt, "the header isn't followed at once by a comment of four binary bytes");
      }
    }
    if (!pdfa_detail::has_file_identifier(document_)) {
      add(RuleId::TrailerId, std::nullopt, "the trailer has no /ID of two strings that are not empty");
    }
    if (document_.trailer.contains("Encrypt")) add(RuleId::Encrypted, std::nullopt, "the trailer has /Encrypt");
    // Written out whole, the file ends at its own marker.
    if (!document_.needs_full_save) check_end_of_file(document_.source().view());
  }

  // After the last %%EOF only one end-of-line marker may follow.
  void check_end_of_file(cos::BytesView source) {
    constexpr std::string_view kMarker = "%%EOF";
    const std::string_view text(reinterpret_cast<const char*>(source.data()), source.size());
    // The search runs from the end because a file with incremental updates has one marker per
    // update, and only the last one closes the file.
    const std::size_t at = text.rfind(kMarker);
    if (at == std::string_view::npos) return;  // no marker at all: a repaired file
    const std::string_view rest = text.substr(at + kMarker.size());
    // A single line end in any of its three forms passes. Two of them, such as "\n\n", count as 2
    // bytes of extra data and are reported.
    if (rest.empty() || rest == "\n" || rest == "\r" || rest == "\r\n") return;
    add(RuleId::DataAfterEof, std::nullopt,
        fmt::format("{} bytes follow the last %%EOF marker", rest.size()));
  }

  // ---- Output intents ----

  void read_output_intents(const cos::Dictionary& catalog) {
    // Checks all intents for a readable and shared profile, and those of PDF/A type also for their
    // ICC header. As a result it sets has_intent_ and intent_family_, on which the later colour
    // checks rest.
    const cos::Object* entry = catalog.get("OutputIntents");
    if (!entry) return;
    const cos::ObjectPtr value = document_.resolve(*entry);
    const cos::Array* intents = value->as_array();
    if (!intents) return;
    // The intents must all name the one indirect profile object (none for a
    // direct profile).
    std::vector<std::optional<std::uint32_t>> profiles;
    for (const cos::Object& item : *intents) {
      const auto intent = document_.resolve_dictionary(item);
      if (!intent) continue;
      const cos::Object* profile_entry = intent->get("DestOutputProfile");
      // An absent /S gives an empty optional, which compares unequal to the name.
      const bool pdfa = intent->get_name("S") == std::optional<std::string_view>("GTS_PDFA1");
      if (!profile_entry) {
        // An intent of another type may lack a profile without a finding.
        if (pdfa) add(RuleId::OutputIntent, std::nullopt, "the PDF/A output intent has no DestOutputProfile");
        continue;
      }
      const cos::ObjectPtr profile_value = document_.resolve(*profile_entry);
      const cos::Stream* profile = profile_value->as_stream();
      // A value that is no stream is turned into an error here, so that it shares the branch below
      // with a stream that can't be decoded.
      auto bytes = profile ? document_.resolve_stream_params(*profile).decode(kMaxCheckedStreamBytes)
                           : std::expected<cos::Bytes, cos::Error>(std::unexpected(cos::Error::missing(0)));
      if (!bytes) {
        add(RuleId::OutputIntent, std::nullopt, "an output intent's profile can't be read");
        continue;
      }
      // The reference is taken from the entry as written and not from the resolved value, because
      // what is compared afterwards is the identity of the profile object.
      const auto profile_ref = profile_entry->as_reference();
      profiles.push_back(profile_ref ? std::optional<std::uint32_t>(profile_ref->number) : std::nullopt);
      // Intents of other types still took part in the list of profiles above; the header checks
      // below are for PDF/A intents alone.
      if (!pdfa) continue;
      const DeviceFamily family = icc_family(*bytes);
      // A missing /N becomes 0, which matches none of the expected counts.
      const std::int64_t components = profile->dict.get_integer("N").value_or(0);
      // Three components for RGB, four for CMYK, one for gray. An unknown signature gives -1,
      // which the test below reports whatever /N says.
      const std::int64_t expected = family == DeviceFamily::Rgb    ? 3
                                    : family == DeviceFamily::Cmyk ? 4
                                    : family == DeviceFamily::Gray ? 1
                                                                   : -1;
      // The device class fills bytes 12 to 15 of the ICC header; a shorter profile gives an empty
      // class, which is neither of the two accepted.
      const std::string_view device_class =
          bytes->size() >= 16 ? cos::as_chars(cos::BytesView(*bytes).subspan(12, 4)) : std::string_view{};
      // The major version is the header's ninth byte; PDF/A takes profiles
      // up to version 4.
      const std::uint8_t major = bytes->size() > 8 ? (*bytes)[8] : 0;
      // Each profile gets at most one finding, and only one that passes all three tests can become
      // the document's intent. The first to do so stays; a later one doesn't replace it.
      if (expected < 0 || components != expected) {
        add(RuleId::OutputIntent, std::nullopt, "the output profile's colour space doesn't match its /N");
      } else if (major > kMaxPdfaIccMajorVersion) {
        add(RuleId::OutputIntent, std::nullopt,
            fmt::format("the output profile has ICC version {}, newer than 4", major));
      } else if (device_class != "mntr" && device_class != "prtr") {
        add(RuleId::OutputIntent, std::nullopt, "the output profile is neither a monitor nor a printer profile");
      } else if (!has_intent_) {
        has_intent_ = true;
        intent_family_ = family;
      }
    }
    // With two or more profiles, each must be a reference to the same object. Two intents that
    // both name object 12 pass; 12 and 15 differ, and a profile without a reference differs from
    // everything, even from another such profile.
    const bool differ = profiles.size() > 1 && std::any_of(profiles.begin(), profiles.end(), [&](const auto& p) {
                          return !p || p != profiles.front();
                        });
    if (differ) add(RuleId::OutputIntent, std::nullopt, "the output intents don't share one profile object");
  }

  // Whether using this device family is allowed, and if not, the finding.
  void device_colour(DeviceFamily family, std::optional<std::size_t> page, std::optional<std::uint32_t> object,
                     const cos::Dictionary* resources) {
    if (family == DeviceFamily::None) return;
    // Gray is covered by an output intent of any family, while RGB and CMYK need one of their own
    // kind.
    if (family == DeviceFamily::Gray && has_intent_) return;
    if (family == intent_family_) return;
    // Default colour spaces stand in for the device ones.
    if (resources) {
      // The resources are those in force where the colour is used. A null pointer means none are
      // known, and then no default colour space can excuse the use.
      if (const auto spaces = resource_dict(*resources, "ColorSpace")) {
        const char* key = family == DeviceFamily::Rgb ? "DefaultRGB" : family == DeviceFamily::Cmyk ? "DefaultCMYK"
                                                                                                    : "DefaultGray";
        if (spaces->contains(key)) return;
      }
    }
    // The use is recorded only after the tests that allow it. An allowed use must not enter the
    // set, or it would hide a later one on the same page that has no default colour space.
    if (!device_found_.emplace(family, page, object).second) return;
    const std::string where = page ? fmt::format("page {}", *page + 1) : object_name(object);
    // The conversion adds an sRGB output intent only where there is none.
    const bool fixable = !has_intent_ && family != DeviceFamily::Cmyk;
    switch (family) {
      case DeviceFamily::Rgb:
        add(RuleId::DeviceRgb, page, fmt::format("DeviceRGB is used on {}", where), object_name(object), fixable);
        break;
      // CMYK is never fixable, since the sRGB intent the conversion adds doesn't cover it.
      case DeviceFamily::Cmyk:
        add(RuleId::DeviceCmyk, page, fmt::format("DeviceCMYK is used on {}", where), object_name(object), false);
        break;
      default:
        add(RuleId::DeviceGray, page, fmt::format("DeviceGray is used on {}", where), object_name(object), fixable);
    }
  }

  // The device family a colour space value is made of (Indexed and
  // alternate spaces of Separation and DeviceN are looked through).
  DeviceFamily colour_space_family(const cos::Object& value, std::size_t depth = 0) {
    // The limit stops a colour space that refers to itself. An Indexed space over a Separation
    // whose alternate is /DeviceCMYK takes three calls and gives Cmyk.
    if (depth > 4) return DeviceFamily::None;
    const cos::ObjectPtr resolved = document_.resolve(value);
    if (const auto name = resolved->as_name()) return family_of_name(*name);
    const cos::Array* array = resolved->as_array();
    if (!array || array->empty()) return DeviceFamily::None;
    const auto kind = (*array)[0].as_name();
    if (!kind) return DeviceFamily::None;
    // The position of the space to follow depends on the kind: index 1 holds the base of Indexed
    // and the underlying space of Pattern, index 2 the alternate of Separation and DeviceN.
    if ((*kind == "Indexed" || *kind == "I") && array->size() > 1) return colour_space_family((*array)[1], depth + 1);
    if (*kind == "Separation" && array->size() > 2) return colour_space_family((*array)[2], depth + 1);
    if (*kind == "DeviceN" && array->size() > 2) {
      // The number of colourants is checked here as a side effect, because this is where DeviceN
      // arrays are looked into.
      if (const cos::ObjectPtr names = document_.resolve((*array)[1]); const cos::Array* list = names->as_array()) {
        if (list->size() > kMaxPdfaDeviceNColourants) {
          add(RuleId::Limits, std::nullopt, fmt::format("a DeviceN space has {} colourants (at most 32)", list->size()));
        }
      }
      return colour_space_family((*array)[2], depth + 1);
    }
    if (*kind == "Pattern" && array->size() > 1) return colour_space_family((*array)[1], depth + 1);
    // Spaces such as ICCBased, CalRGB and Lab end here: they define their colours without a
    // device, so no output intent has to cover them.
    return DeviceFamily::None;
  }

  // Looks up one category of a resource dictionary. A missing entry and one that is no dictionary
  // give the same empty answer, so callers need a single test.
  std::optional<cos::Dictionary> resource_dict(const cos::Dictionary& resources, std::string_view key) const {
    const cos::Object* entry = resources.get(key);
    if (!entry) return std::nullopt;
    return document_.resolve_dictionary(*entry);
  }

  // ---- Pages ----

  void walk_pages(const cos::Dictionary& catalog) {
    // Walks the page tree depth first with a stack of its own, so a deep tree can't exhaust the
    // call stack. Each pending node carries the attributes it inherits, and the leaves are
    // numbered in the order they are reached.
    const cos::Object* pages = catalog.get("Pages");
    if (!pages) return;
    struct Pending {
      cos::Object node;
      std::optional<cos::Dictionary> resources;
      // The inherited page boundaries.
      std::optional<cos::Object> media_box;
      std::optional<cos::Object> crop_box;
    };
    std::vector<Pending> stack{{pages->clone(), std::nullopt, std::nullopt, std::nullopt}};
    std::unordered_set<std::uint32_t> seen;
    std::size_t index = 0;
    while (!stack.empty()) {
      Pending item = std::move(stack.back());
      stack.pop_back();
      const auto id = item.node.as_reference();
      // Stops loops in the tree: a node that is an object of its own is handled the first time
      // only. Nodes written directly in /Kids have no number to remember and are not tested.
      if (id && !seen.insert(id->number).second) continue;
      const auto dict = document_.resolve_dictionary(item.node);
      if (!dict) continue;
      std::optional<cos::Dictionary> resources = item.resources;
      if (const cos::Object* own = dict->get("Resources")) {
        // A node's own resources replace the inherited ones as a whole and are not merged with
        // them. When they can't be resolved to a dictionary, the inherited ones stay.
        if (auto resolved = document_.resolve_dictionary(*own)) resources = std::move(*resolved);
      }
      std::optional<cos::Object> media_box = std::move(item.media_box);
      std::optional<cos::Object> crop_box = std::move(item.crop_box);
      if (const cos::Object* own = dict->get("MediaBox")) media_box = own->clone();
      if (const cos::Object* own = dict->get("CropBox")) crop_box = own->clone();
      // A node with /Kids is taken as an inner node unless its /Type says Page, so a missing or
      // odd /Type doesn't hide the pages below it.
      if (const cos::Object* kids = dict->get("Kids"); kids && dict->get_name("Type") != std::optional<std::string_view>("Page")) {
        const cos::ObjectPtr list = document_.resolve(*kids);
        if (const cos::Array* array = list->as_array()) {
          // The stack gives back the last item first, so the kids are pushed in reverse to be
          // visited, and numbered, in document order.
          for (auto it = array->rbegin(); it != array->rend(); ++it) {
            stack.push_back({it->clone(), resources, clone_of(media_box), clone_of(crop_box)});
          }
        }
        continue;
      }
      if (id) page_index_.emplace(id->number, index);
      // The boundaries as the page has them, inherited or its own (the
      // crop box is checked as written, not clipped to the media box).
      check_page_box("MediaBox", media_box ? &*media_box : nullptr, index);
      check_page_box("CropBox", crop_box ? &*crop_box : nullptr, index);
      for (const char* key : {"BleedBox", "TrimBox", "ArtBox"}) check_page_box(key, dict->get(key), index);
      check_page(*dict, index, resources ? &*resources : nullptr);
      // Only leaves advance the index; inner nodes left the loop body at the continue above.
      ++index;
    }
  }

  static std::optional<cos::Object> clone_of(const std::optional<cos::Object>& value) {
    return value ? std::optional<cos::Object>(value->clone()) : std::nullopt;
  }

  // A page boundary must be between 3 and 14400 units wide and high.
  void check_page_box(std::string_view key, const cos::Object* value, std::size_t index) {
    if (!value) return;
    const cos::ObjectPtr resolved = document_.resolve(*value);
    const cos::Array* box = resolved->as_array();
    // A box that isn't an array of four numbers is passed over without a finding; this check is
    // about size alone.
    if (!box || box->size() != 4) return;
    double corners[4];
    for (std::size_t i = 0; i < 4; ++i) {
      const auto number = document_.resolve((*box)[i])->as_number();
      if (!number) return;
      corners[i] = *number;
    }
    // The corners may be given in any order, hence the absolute values. [0 0 612 792] is 612 by
    // 792 and passes; [0 0 2 500] is reported because its smaller side is 2.
    const double width = std::abs(corners[2] - corners[0]);
    const double height = std::abs(corners[3] - corners[1]);
    if (std::min(width, height) < kMinPdfaPageSize || std::max(width, height) > kMaxPdfaPageSize) {
      add(RuleId::Limits, index,
          fmt::format("the /{} of page {} is {:g} by {:g} units (3 to 14400 allowed)", key, index + 1, width, height));
    }
  }

  void check_page(const cos::Dictionary& page, std::size_t index, const cos::Dictionary* resources) {
    if (page.contains("AA")) {
      add(RuleId::AdditionalActions, index, fmt::format("page {} has additional actions", index + 1));
    }
    bool transparent = false;
    bool group_space = false;
    // A transparency group on the page does two things: it marks the page as transparent, and its
    // /CS, if present, gives the colour space to blend in.
    if (const auto group = page.get("Group") ? document_.resolve_dictionary(*page.get("Group")) : std::nullopt) {
      if (group->get_name("S") == std::optional<std::string_view>("Transparency")) {
        transparent = true;
        if (const cos::Object* cs = group->get("CS")) {
          group_space = true;
          group_colour_space(*cs, index, std::nullopt);
        }
      }
    }
    if (!group_space) page_without_group_space_ = true;
    // The resources are searched only when the group has not settled the question.
    if (resources && !transparent) transparent = uses_transparency(*resources);
    // Blending needs a colour space from the page's group or from the output intent; either one is
    // enough.
    if (transparent && !group_space && !has_intent_) {
      reported_transparency_ = true;
      add(RuleId::Transparency, index,
          fmt::format("page {} uses transparency without an output intent or a group colour space", index + 1));
    }
    if (const cos::Object* contents = page.get("Contents")) {
      // One budget is shared by all parts of the page's contents, so splitting them into many
      // streams doesn't raise the limit.
      cos::StreamBudget budget(kMaxCheckedStreamBytes);
      cos::Bytes joined;
      // The parts are checked as one stream, because the graphics state, the font and open q
      // operators carry over from one to the next. The line feed keeps the last token of a part
      // from joining the first of the next; parts that can't be read are left out.
      for (auto& part : document_.content_bytes(budget, *contents)) {
        if (!part) continue;
        joined.insert(joined.end(), part->begin(), part->end());
        joined.push_back('\n');
      }
      check_content(joined, index, std::nullopt, resources);
    }
    if (const cos::Object* annots = page.get("Annots")) {
      const cos::ObjectPtr list = document_.resolve(*annots);
      if (const cos::Array* array = list->as_array()) {
        for (const cos::Object& item : *array) {
          const auto annotation = document_.resolve_dictionary(item);
          if (!annotation) continue;
          // An annotation written directly in /Annots has no number to report it by.
          const auto id = item.as_reference();
          check_annotation(*annotation, index, id ? std::optional<std::uint32_t>(id->number) : std::nullopt);
        }
      }
    }
  }

  // A group's blending space must agree with the output intent as device
  // colours must.
  void group_colour_space(const cos::Object& space, std::optional<std::size_t> page,
                          std::optional<std::uint32_t> object) {
    const DeviceFamily family = colour_space_family(space);
    // Without an output intent nothing is reported here, as the transparency rule deals with that
    // case. With an RGB intent, a group that blends in DeviceCMYK is reported and one in
    // DeviceGray is not.
    if (family == DeviceFamily::None || family == DeviceFamily::Gray || !has_intent_ || family == intent_family_)
      return;
    add(RuleId::GroupColourSpace, page,
        fmt::format("a transparency group blends in {}", family == DeviceFamily::Rgb ? "DeviceRGB" : "DeviceCMYK"),
        object_name(object));
  }

  // Looks only at the graphics states this resource dictionary names. Transparency inside forms,
  // patterns or images is not seen from here; it reaches uses_transparency_ through the object
  // walk.
  bool uses_transparency(const cos::Dictionary& resources) {
    const auto states = resource_dict(resources, "ExtGState");
    if (!states) return false;
    for (const auto& entry : states->entries()) {
      const auto state = document_.resolve_dictionary(entry.value);
      if (!state) continue;
      if (const cos::Object* mask = state->get("SMask"); mask && !mask->is_name("None")) return true;
      for (const char* key : {"CA", "ca"}) {
        // /CA is the opacity for strokes and /ca the one for fills. Exactly 1 is opaque, so only
        // lower values count.
        if (const auto alpha = state->get(key) ? state->get(key)->as_number() : std::nullopt; alpha && *alpha < 1.0)
          return true;
      }
      if (const auto mode = state->get_name("BM"); mode && *mode != "Normal" && *mode != "Compatible") return true;
    }
    return false;
  }

  // The colours a content stream sets by device operators and names, the
  // inline images' spaces and the graphics-state nesting.
  void check_content(cos::BytesView bytes, std::optional<std::size_t> page, std::optional<std::uint32_t> object,
                     const cos::Dictionary* resources) {
    // Goes through the operators once, in order, for pages, forms, tiling patterns and Type 3
    // glyphs. Page contents come with a page and no object; the others come with an object number
    // and no page. With null resources the operators that look up fonts or XObjects are ignored.
    if (bytes.empty()) return;
    const content::Content parsed = content::parse(bytes);
    std::size_t depth = 0;
    // Keeps the nesting limit to one finding per content stream.
    bool deep = false;
    // The text state the glyph check needs: the font and whether the text
    // is drawn at all (render mode 3 is invisible), saved by q and Q.
    struct TextState {
      const pdfa_detail::FontGlyphs* font = nullptr;
      bool invisible = false;
    };
    std::vector<TextState> saved;
    TextState text;
    for (const content::Operation& op : parsed.operations) {
      const std::string_view name = op.op;
      if (name == "q") {
        saved.push_back(text);
        // The depth is raised before the test, so 28 nested q operators pass and the 29th is
        // reported.
        if (++depth > kMaxPdfaSaveDepth && !deep) {
          deep = true;
          add(RuleId::Limits, page, "graphics states are nested more than 28 deep", object_name(object));
        }
      } else if (name == "Q") {
        // A Q without a matching q leaves the text state and the depth as they are.
        if (!saved.empty()) {
          text = saved.back();
          saved.pop_back();
        }
        if (depth > 0) --depth;
      } else if (name == "Tf" && op.operands.size() == 2 && resources) {
        // The old font is dropped before the lookup. If the new one can't be found, the strings
        // that follow go unchecked and are not measured against the wrong font.
        text.font = nullptr;
        if (const auto font_name = op.operands[0].as_name()) text.font = glyph_font(*font_name, *resources);
      } else if (name == "Tr" && op.operands.size() == 1) {
        text.invisible = op.operands[0].as_integer() == std::optional<std::int64_t>(3);
      } else if ((name == "Tj" || name == "TJ" || name == "'" || name == "\"") && !op.operands.empty()) {
        // The string or array is the last operand of all four operators; the double quote operator
        // has two spacing numbers before it, hence back(). Invisible text needs no glyphs.
        if (text.font && !text.invisible) shown_text(*text.font, op.operands.back(), page, object);
      } else if (name == "rg" || name == "RG") {
        device_colour(DeviceFamily::Rgb, page, object, resources);
      } else if (name == "k" || name == "K") {
        device_colour(DeviceFamily::Cmyk, page, object, resources);
      } else if (name == "g" || name == "G") {
        device_colour(DeviceFamily::Gray, page, object, resources);
      } else if ((name == "cs" || name == "CS") && !op.operands.empty()) {
        // Only the device names matter here. The name of a resource gives None, and the space
        // behind it is checked by classify when it meets the resource dictionary.
        if (const auto space = op.operands.back().as_name()) device_colour(family_of_name(*space), page, object, resources);
      } else if (name == "ri" && !op.operands.empty()) {
        check_intent(op.operands.back(), page, object);
      } else if (name == "Do" && !op.operands.empty() && resources) {
        if (const auto xobject = op.operands.back().as_name()) drawn_image(*xobject, page, object, *resources);
      } else if (name == "BI" && op.inline_image) {
        const cos::Dictionary& dict = op.inline_image->dict;
        // Inline images may use the short or the full key; the short one is asked for first.
        const cos::Object* space = dict.get("CS");
        if (!space) space = dict.get("ColorSpace");
        if (space && space->as_name()) device_colour(family_of_name(*space->as_name()), page, object, resources);
        if (const cos::Object* intent = dict.get("Intent")) check_intent(*intent, page, object);
        for (const char* key : {"I", "Interpolate"}) {
          if (const cos::Object* flag = dict.get(key); flag && flag->as_bool() == std::optional<bool>(true)) {
            // Inline in content, which the conversion leaves as drawn.
            add(RuleId::ImageInterpolate, page, "an inline image asks for interpolation", object_name(object), false);
          }
        }
        for (const char* key : {"F", "Filter"}) {
          if (const cos::Object* filter = dict.get(key)) check_filter_value(*filter, page, object);
        }
      }
    }
  }

  // The glyph check of a resource font; null when its program can't be
  // asked. Fonts are kept by object; a direct font is read again each time.
  const pdfa_detail::FontGlyphs* glyph_font(std::string_view name, const cos::Dictionary& resources) {
    const auto fonts = resource_dict(resources, "Font");
    const cos::Object* entry = fonts ? fonts->get(name) : nullptr;
    if (!entry) return nullptr;
    const auto id = entry->as_reference();
    // A font written directly in the resources has no number to be kept under, so it gets no glyph
    // check.
    if (!id) return nullptr;
    // The entry is made before the font is opened. If that fails, the null pointer stays in the
    // map, and later uses of the font don't try again.
    auto [it, inserted] = glyph_fonts_.try_emplace(id->number);
    if (inserted) {
      if (const auto font = document_.resolve_dictionary(*entry)) it->second = pdfa_detail::FontGlyphs::open(document_, *font);
    }
    return it->second.get();
  }

  void shown_text(const pdfa_detail::FontGlyphs& font, const cos::Object& operand, std::optional<std::size_t> page,
                  std::optional<std::uint32_t> object) {
    // Each font is reported once, for the first missing code met in any content.
    if (fonts_missing_glyphs_.contains(&font)) return;
    // Answers true once it has reported a missing glyph, so that the loop over a TJ array can
    // stop. The numbers between the strings of such an array are spacing and are skipped.
    auto check = [&](const cos::Object& item) {
      const auto* shown = item.as_string();
      if (!shown) return false;
      const auto missing = font.first_missing(cos::BytesView(reinterpret_cast<const std::uint8_t*>(shown->bytes.data()),
                                                              shown->bytes.size()));
      if (!missing) return false;
      fonts_missing_glyphs_.insert(&font);
      add(RuleId::GlyphMissing, page,
          fmt::format("the embedded font {} has no glyph for code {}", font.name().empty() ? "(unnamed)" : font.name(),
                      *missing),
          font.name().empty() ? object_name(object) : font.name());
      return true;
    };
    if (const cos::Array* items = operand.as_array()) {
      for (const cos::Object& item : *items) {
        if (check(item)) return;
      }
    } else {
      check(operand);
    }
  }

  // An image's device colours count where it is drawn: the resources that
  // draw it may give default colour spaces for them.
  void drawn_image(std::string_view name, std::optional<std::size_t> page, std::optional<std::uint32_t> object,
                   const cos::Dictionary& resources) {
    const auto xobjects = resource_dict(resources, "XObject");
    const cos::Object* entry = xobjects ? xobjects->get(name) : nullptr;
    // Images are matched with the object walk by number, so one without a reference can't be noted
    // here.
    const auto id = entry ? entry->as_reference() : std::nullopt;
    if (!id) return;
    const cos::ObjectPtr value = document_.resolve(*entry);
    const cos::Stream* image = value->as_stream();
    // Forms are skipped: the object walk visits them and checks their content there.
    if (!image || image->dict.get_name("Subtype") != std::optional<std::string_view>("Image")) return;
    // Noted before the mask and colour tests, since an image drawn anywhere must not be checked
    // again among the undrawn ones.
    drawn_images_.insert(id->number);
    // A stencil mask has no colours of its own; it is painted in the current colour, which the
    // operator checks cover.
    if (const cos::Object* mask = image->dict.get("ImageMask"); mask && mask->as_bool().value_or(false)) return;
    if (const cos::Object* space = image->dict.get("ColorSpace")) {
      // On a page the finding goes under the page, so several RGB images drawn there by its
      // contents share one finding. Inside a form or pattern there is no page, and the image's own
      // number is reported.
      device_colour(colour_space_family(*space), page, page ? object : std::optional<std::uint32_t>(id->number),
                    &resources);
    }
  }

  void check_intent(const cos::Object& value, std::optional<std::size_t> page, std::optional<std::uint32_t> object) {
    const auto name = value.as_name();
    if (!name) return;
    if (*name == "RelativeColorimetric" || *name == "AbsoluteColorimetric" || *name == "Perceptual" ||
        *name == "Saturation")
      return;
    add(RuleId::RenderingIntent, page, fmt::format("the rendering intent {} isn't one of the four standard ones", *name),
        object_name(object));
  }

  void check_filter_value(const cos::Object& value, std::optional<std::size_t> page,
                          std::optional<std::uint32_t> object) {
    const cos::ObjectPtr resolved = document_.resolve(value);
    // /Filter may be one name or an array of names, and inline images may use the short name LZW.
    // One LZW entry anywhere in a chain is enough.
    auto is_lzw = [](const cos::Object& item) { return item.is_name("LZWDecode") || item.is_name("LZW"); };
    bool lzw = is_lzw(*resolved);
    if (const cos::Array* list = resolved->as_array()) lzw = std::any_of(list->begin(), list->end(), is_lzw);
    if (lzw) add(RuleId::LzwFilter, page, "data are LZW-compressed", object_name(object));
  }

  void check_annotation(const cos::Dictionary& annotation, std::size_t page, std::optional<std::uint32_t> object) {
    const std::string subtype(annotation.get_name("Subtype").value_or(""));
    static constexpr std::string_view kForbiddenTypes[] = {"3D", "Sound", "Screen", "Movie", "RichMedia"};
    if (std::find(std::begin(kForbiddenTypes), std::end(kForbiddenTypes), subtype) != std::end(kForbiddenTypes)) {
      add(RuleId::AnnotationType, page, fmt::format("a {} annotation isn't allowed", subtype), object_name(object));
    }
    if (subtype != "Popup") {
      // A missing /F counts as 0, so the print flag is unset and the annotation is reported. A
      // value of 4 passes both tests; 6 is print plus hidden, which passes the first and fails the
      // second.
      const std::int64_t flags = annotation.get_integer("F").value_or(0);
      if (!(flags & kAnnotPrint)) {
        add(RuleId::AnnotationPrint, page, fmt::format("a {} annotation isn't set to print", subtype),
            object_name(object));
      }
      if (flags & (kAnnotHidden | kAnnotInvisible | kAnnotNoView | kAnnotToggleNoView)) {
        add(RuleId::AnnotationHidden, page, fmt::format("a {} annotation is hidden or not viewable", subtype),
            object_name(object));
      }
    }
    if (subtype == "Widget") {
      // Widgets are checked here and left out in classify, so that a widget which is also a form
      // field isn't reported twice for its /AA.
      if (annotation.contains("A") || annotation.contains("AA")) {
        add(RuleId::WidgetActions, page, "a widget has actions", object_name(object));
      }
    }
    const cos::Object* ap_entry = annotation.get("AP");
    const auto ap = ap_entry ? document_.resolve_dictionary(*ap_entry) : std::nullopt;
    const bool zero_area = [&] {
      const cos::Object* rect = annotation.get("Rect");
      const cos::ObjectPtr value = rect ? document_.resolve(*rect) : nullptr;
      const cos::Array* box = value ? value->as_array() : nullptr;
      if (!box || box->size() != 4) return false;
      const double w = (*box)[2].as_number().value_or(0) - (*box)[0].as_number().value_or(0);
      const double h = (*box)[3].as_number().value_or(0) - (*box)[1].as_number().value_or(0);
      // Both sides must be 0 to excuse a missing appearance; a rectangle of 0 by 10 still needs
      // one. A missing or malformed /Rect counts as having an area.
      return w == 0 && h == 0;
    }();
    if (subtype == "Popup" || subtype == "Link" || zero_area) return;
    const cos::Object* normal = ap ? ap->get("N") : nullptr;
    if (!normal) {
      add(RuleId::AnnotationAppearance, page, fmt::format("a {} annotation has no normal appearance", subtype),
          object_name(object));
      return;
    }
    // The appearance dictionary exists at this point, because the normal appearance was found in
    // it.
    if (ap->contains("D") || ap->contains("R")) {
      add(RuleId::AppearanceEntries, page, fmt::format("a {} annotation has down or rollover appearances", subtype),
          object_name(object));
    }
    const cos::ObjectPtr normal_value = document_.resolve(*normal);
    // A button may have a dictionary of appearances, one per state. Since a widget can inherit /FT
    // from its parent field, an /AS entry together with an appearance that is no stream is taken
    // as a button too.
    const bool button = annotation.get_name("FT") == std::optional<std::string_view>("Btn") ||
                        (annotation.contains("AS") && !normal_value->as_stream());
    if (!button && !normal_value->as_stream()) {
      add(RuleId::AnnotationAppearance, page, fmt::format("a {} annotation's normal appearance isn't a stream", subtype),
          object_name(object));
    }
  }

  // ---- Objects ----

  void walk_objects(cos::ObjectId root) {
    std::vector<std::uint32_t> numbers;
    // Checks what can be reached from the document's roots; if that can't be worked out, all
    // object numbers are taken.
    if (auto reachable = document_.reachable_objects()) {
      numbers.assign(reachable->begin(), reachable->end());
    } else {
      numbers = document_.object_numbers();
    }
    (void)root;
    if (numbers.size() > kMaxCheckedObjects) {
      // Past the limit the file already breaks a rule; the rest is cut off so that the work stays
      // bounded.
      add(RuleId::Limits, std::nullopt, fmt::format("the file has {} objects (at most 8388607)", numbers.size()));
      numbers.resize(kMaxCheckedObjects);
    }
    for (const std::uint32_t number : numbers) {
      const cos::ObjectPtr value = document_.get_object(number, document_.overlay_generation(number));
      if (!value) continue;
      visit(*value, number, 0);
    }
    // Has to wait for the end of the loop: a form that draws an image may have a higher number
    // than the image. No resources are passed, so default colour spaces can't excuse an image that
    // no checked content draws.
    for (const auto& [number, family] : undrawn_images_) {
      if (!drawn_images_.contains(number)) device_colour(family, std::nullopt, number, nullptr);
    }
    // Needs the complete set of used fonts, which the loop above collects.
    report_unembedded_fonts();
    // The association with an /AF array is a rule of PDF/A-3 alone.
    if (level_ == PdfaLevel::A3b) {
      for (const std::uint32_t number : embedded_file_dicts_) {
        if (associated_files_.contains(number)) continue;
        add(RuleId::EmbeddedFileAssociation, std::nullopt,
            "an embedded file's dictionary isn't in any /AF array", object_name(number));
      }
    }
  }

  void check_limits_name(std::string_view name, std::uint32_t number) {
    // The length counts bytes and not characters, so a name in UTF-8 reaches the limit sooner than
    // its letters suggest. A name can break both rules and then gives two findings.
    if (name.size() > kMaxPdfaNameBytes) {
      add(RuleId::Limits, std::nullopt, fmt::format("a name is {} bytes long (at most 127)", name.size()),
          object_name(number));
    }
    if (!cos::is_valid_utf8(name)) add(RuleId::NameUtf8, std::nullopt, "a name isn't valid UTF-8", object_name(number));
  }

  // Goes down through values written directly inside an object. References are not followed, as
  // each object gets a visit of its own, and so loops between objects don't matter here. The
  // number stays that of the outermost object, which is what the findings name.
  void visit(const cos::Object& value, std::uint32_t number, std::size_t depth) {
    if (depth > kMaxValueDepth) return;
    switch (value.kind()) {
      case cos::Kind::Integer: {
        const std::int64_t n = *value.as_integer();
        // 2147483647 and -2147483648 still pass; one step further on either side is reported.
        if (n > kMaxPdfaInteger || n < kMinPdfaInteger) {
          add(RuleId::Limits, std::nullopt, fmt::format("the integer {} is out of the 32-bit range", n),
              object_name(number));
        }
        return;
      }
      case cos::Kind::Real:
        if (std::abs(*value.as_real()) > kMaxPdfaReal) {
          add(RuleId::Limits, std::nullopt, "a real number is larger than 3.403e38", object_name(number));
        }
        return;
      case cos::Kind::String:
        if (value.as_string()->bytes.size() > kMaxPdfaStringBytes) {
          add(RuleId::Limits, std::nullopt,
              fmt::format("a string is {} bytes long (at most 32767)", value.as_string()->bytes.size()),
              object_name(number));
        }
        return;
      case cos::Kind::Name:
        check_limits_name(*value.as_name(), number);
        return;
      case cos::Kind::Array:
        for (const cos::Object& item : *value.as_array()) visit(item, number, depth + 1);
        return;
      case cos::Kind::Dictionary:
        visit_dict(*value.as_dictionary(), nullptr, number, depth);
        return;
      case cos::Kind::Stream:
        // A stream is visited through its dictionary; the pointer tells visit_dict that there are
        // data to check too.
        visit_dict(value.as_stream()->dict, value.as_stream(), number, depth);
        return;
      default:
        return;
    }
  }

  void visit_dict(const cos::Dictionary& dict, const cos::Stream* stream, std::uint32_t number, std::size_t depth) {
    for (const auto& entry : dict.entries()) {
      check_limits_name(entry.key, number);
      // The old value is put back after each entry, so the flag covers what lies below /DR and not
      // the entries that follow it.
      const bool outer = in_default_resources_;
      if (entry.key == "DR" && !stream) in_default_resources_ = true;
      visit(entry.value, number, depth + 1);
      in_default_resources_ = outer;
    }
    // Two ways lead into the default resources: being written inside /DR, or being an object noted
    // beforehand. The second test is for the object itself, hence depth 0, as nested dictionaries
    // share its number.
    const bool default_resources =
        in_default_resources_ || (depth == 0 && default_resource_objects_.contains(number));
    if (!default_resources) note_used_fonts(dict);
    if (const cos::Object* af = dict.get("AF")) {
      const cos::ObjectPtr list = document_.resolve(*af);
      if (const cos::Array* array = list->as_array()) {
        for (const cos::Object& item : *array) {
          // Only references count, because the files are matched by object number.
          if (const auto id = item.as_reference()) associated_files_.insert(id->number);
        }
      }
    }
    // Depth 0 means the file dictionary is an object of its own, the only kind an /AF reference
    // can name.
    if (depth == 0 && !stream && dict.contains("EF")) embedded_file_dicts_.push_back(number);
    if (stream) check_stream(dict, *stream, number);
    classify(dict, number);
  }

  void check_stream(const cos::Dictionary& dict, const cos::Stream& stream, std::uint32_t number) {
    // These keys move a stream's data to an external file, which would leave the document
    // dependent on it.
    if (dict.contains("F") || dict.contains("FFilter") || dict.contains("FDecodeParms")) {
      add(RuleId::StreamKeys, std::nullopt, "a stream has /F, /FFilter or /FDecodeParms", object_name(number));
    }
    if (const cos::Object* filter = dict.get("Filter")) check_filter_value(*filter, std::nullopt, number);
    check_stream_syntax(stream, number);
    if (dict.get_name("Type") == std::optional<std::string_view>("CMap")) check_cmap(stream, number);
    const auto subtype = dict.get_name("Subtype");
    if (subtype == std::optional<std::string_view>("Image")) {
      if (const cos::Object* interpolate = dict.get("Interpolate");
          interpolate && document_.resolve(*interpolate)->as_bool() == std::optional<bool>(true)) {
        add(RuleId::ImageInterpolate, std::nullopt, "an image has /Interpolate true", object_name(number));
      }
      // A soft mask makes the image transparent. Only the flag is set here; check_catalog weighs
      // it against the output intent and the page groups.
      if (const cos::Object* mask = dict.get("SMask"); mask && !mask->is_name("None")) uses_transparency_ = true;
      if (dict.contains("Alternates") || dict.contains("OPI")) {
        add(RuleId::ImageAlternates, std::nullopt, "an image has /Alternates or /OPI", object_name(number));
      }
      if (const cos::Object* intent = dict.get("Intent")) check_intent(*intent, std::nullopt, number);
      if (!dict.get("ImageMask") || !dict.get("ImageMask")->as_bool().value_or(false)) {
        // Images drawn by content are checked there; the others (soft
        // masks, or images drawn only by forms not yet walked) once the
        // walk is over.
        if (const cos::Object* space = dict.get("ColorSpace"); space && !drawn_images_.contains(number)) {
          undrawn_images_.emplace_back(number, colour_space_family(*space));
        }
      }
    } else if (subtype == std::optional<std::string_view>("Form")) {
      if (dict.contains("OPI") || dict.contains("PS") || dict.get_name("Subtype2") == std::optional<std::string_view>("PS")) {
        add(RuleId::FormXObject, std::nullopt, "a form XObject has /OPI, /PS or /Subtype2 /PS", object_name(number));
      }
      if (const cos::Object* group_entry = dict.get("Group")) {
        if (const auto group = document_.resolve_dictionary(*group_entry); group && group->contains("CS"))
          group_colour_space(*group->get("CS"), std::nullopt, number);
      }
      // A form without resources of its own is checked with none: its colour operators still
      // count, but fonts and XObjects can't be looked up.
      std::optional<cos::Dictionary> resources;
      if (const cos::Object* own = dict.get("Resources")) resources = document_.resolve_dictionary(*own);
      if (auto bytes = document_.resolve_stream_params(stream).decode(kMaxCheckedStreamBytes)) {
        check_content(*bytes, std::nullopt, number, resources ? &*resources : nullptr);
      }
    } else if (dict.get_integer("PatternType") == std::optional<std::int64_t>(1)) {
      std::optional<cos::Dictionary> resources;
      if (const cos::Object* own = dict.get("Resources")) resources = document_.resolve_dictionary(*own);
      if (auto bytes = document_.resolve_stream_params(stream).decode(kMaxCheckedStreamBytes)) {
        check_content(*bytes, std::nullopt, number, resources ? &*resources : nullptr);
      }
    } else if (subtype == std::optional<std::string_view>("PS")) {
      add(RuleId::PostScriptXObject, std::nullopt, "a PostScript XObject is used", object_name(number));
    }
  }

  // In the file as read: "stream" ends its line with CR LF or LF, the data
  // are /Length bytes long, and a line end comes before "endstream". A file
  // that will be written out whole gets these anew.
  void check_stream_syntax(const cos::Stream& stream, std::uint32_t number) {
    if (document_.needs_full_save) return;
    const cos::SharedBytes& data = stream.data;
    // The offsets mean something only while the data are a slice of the file as read. A stream
    // whose bytes live in another buffer has no syntax to check in this source.
    if (!data.buffer() || data.buffer() != document_.shared_source()) return;
    const cos::BytesView source = document_.source().view();
    const std::size_t start = data.start();
    // Guards the index arithmetic below, including an end that lies before the start.
    if (start > source.size() || data.end() > source.size() || data.end() < start) return;
    auto keyword_at = [&](std::size_t at, std::string_view word) {
      return at + word.size() <= source.size() && cos::as_chars(source.subspan(at, word.size())) == word;
    };
    // Steps back from the data over LF and, if there is one, the CR before it, to the byte after
    // the keyword. A lone CR is not stepped over, so keyword_end stays at start and the test below
    // reports it.
    std::size_t keyword_end = start;
    if (keyword_end > 0 && source[keyword_end - 1] == '\n') {
      --keyword_end;
      if (keyword_end > 0 && source[keyword_end - 1] == '\r') --keyword_end;
    }
    if (keyword_end == start || keyword_end < 6 || !keyword_at(keyword_end - 6, "stream")) {
      add(RuleId::StreamSyntax, std::nullopt, "the stream keyword isn't followed by CR LF or LF alone",
          object_name(number));
    }
    // The recorded data may stop short of the line end, so white space is skipped to find the
    // keyword. If something else stands there, the remaining checks have nothing to measure
    // against.
    std::size_t end = data.end();
    while (end < source.size() && cos::parser::is_space(source[end])) ++end;
    if (!keyword_at(end, "endstream")) return;
    // The length of the line end before "endstream": 2 for CR LF, 1 for a lone CR or LF, 0 if
    // there is none. It is not part of the data.
    std::size_t line_end = 0;
    if (end > start && (source[end - 1] == '\n' || source[end - 1] == '\r')) {
      line_end = source[end - 1] == '\n' && end - 1 > start && source[end - 2] == '\r' ? 2 : 1;
    } else {
      add(RuleId::StreamSyntax, std::nullopt, "the endstream keyword doesn't start a line", object_name(number));
    }
    const std::optional<std::int64_t> declared = declared_length(number, keyword_end);
    // Data that end in CR before an LF line end read the same as data
    // before a CR LF: either length is right.
    const std::int64_t actual = static_cast<std::int64_t>(end - start - line_end);
    // With data from 100 and "endstream" at 207 after a CR LF, the data are 207 - 100 - 2 = 105
    // bytes. A /Length of 105 passes, and so does 106, which counts the CR as data.
    if (declared && *declared != actual && !(line_end == 2 && *declared == actual + 1)) {
      add(RuleId::StreamSyntax, std::nullopt,
          fmt::format("the stream's /Length is {} but its data are {} bytes", *declared, actual), object_name(number));
    }
  }

  // The /Length the file writes for a stream object (the one read keeps the
  // length found), when the object's dictionary can be read again at its
  // offset and ends where its "stream" keyword begins.
  std::optional<std::int64_t> declared_length(std::uint32_t number, std::size_t keyword_end) const {
    // Reads the object's opening again from the file: two numbers, "obj", the dictionary, then
    // "stream". Anything unexpected gives no answer, and the caller then skips the length
    // comparison.
    const cos::BytesView source = document_.source().view();
    const auto entry = document_.xref().lookup(number, source);
    // Only an entry with a position in the file can be read again this way.
    if (!entry || entry->kind != cos::XrefEntry::kInFile || entry->position >= source.size()) return std::nullopt;
    cos::parser::Lexer lx(source, static_cast<std::size_t>(entry->position));
    cos::parser::skip_space(lx);
    if (cos::parser::read_token(lx).empty()) return std::nullopt;
    cos::parser::skip_space(lx);
    if (cos::parser::read_token(lx).empty()) return std::nullopt;
    if (!cos::parser::accept_keyword(lx, "obj")) return std::nullopt;
    static constexpr std::string_view kKeys[] = {"Length"};
    auto dict = cos::parser::parse_object_keeping(lx, kKeys);
    if (!dict || !dict->as_dictionary()) return std::nullopt;
    cos::parser::skip_space(lx);
    // The keyword is six bytes long, so it has to end exactly where the caller found it. This ties
    // the dictionary to the same stream; otherwise the length could belong to other data.
    if (lx.position + 6 != keyword_end || !cos::parser::accept_keyword(lx, "stream")) return std::nullopt;
    const cos::Object* length = dict->as_dictionary()->get("Length");
    if (!length) return std::nullopt;
    // /Length is often a reference to another object, so it is resolved first.
    return document_.resolve(*length)->as_integer();
  }

  // The CIDs a CMap maps codes to stay within 65535.
  void check_cmap(const cos::Stream& stream, std::uint32_t number) {
    // Uses the content parser because a CMap has the same form: operands first, then the operator.
    // One finding per CMap names the highest CID.
    auto bytes = document_.resolve_stream_params(stream).decode(kMaxCheckedStreamBytes);
    if (!bytes) return;
    auto code_of = [](const cos::Object& value) -> std::optional<std::int64_t> {
      const auto* text = value.as_string();
      if (!text || text->bytes.empty() || text->bytes.size() > 4) return std::nullopt;
      std::int64_t code = 0;
      // The bytes are read with the highest first, so <0102> is 1 * 256 + 2 = 258. With at most
      // four bytes the code fits easily in 64 bits.
      for (const auto byte : text->bytes) code = code * 256 + static_cast<std::uint8_t>(byte);
      return code;
    };
    std::int64_t highest = -1;
    for (const content::Operation& op : content::parse(*bytes).operations) {
      const bool range = op.op == "endcidrange" || op.op == "endnotdefrange";
      const bool single = op.op == "endcidchar" || op.op == "endnotdefchar";
      if (!range && !single) continue;
      // A range takes three operands (low code, high code, first CID), a single mapping two (code
      // and CID). The loop condition leaves out an incomplete group at the end.
      const std::size_t step = range ? 3 : 2;
      for (std::size_t i = 0; i + step <= op.operands.size(); i += step) {
        const auto cid = op.operands[i + step - 1].as_integer();
        const auto low = code_of(op.operands[i]);
        if (!cid || !low) continue;
        std::int64_t last = *cid;
        if (range) {
          const auto high = code_of(op.operands[i + 1]);
          // The last code of a range has the highest CID: <0000> to <00ff> from CID 65500 ends at
          // 65500 + 255 = 65755, which is over the limit although the first CID is not.
          if (high && *high > *low) last += *high - *low;
        }
        highest = std::max(highest, last);
      }
    }
    if (highest > kMaxPdfaCid) {
      add(RuleId::Limits, std::nullopt, fmt::format("a CMap maps a code to CID {} (at most 65535)", highest),
          object_name(number));
    }
  }

  // Decides from its keys what a dictionary is and runs the checks for that kind. /Type is
  // optional in many dictionaries, so other keys stand in for it. The tests are independent, and
  // one dictionary may match several.
  void classify(const cos::Dictionary& dict, std::uint32_t number) {
    const auto type = dict.get_name("Type");
    // Fonts.
    if (type == std::optional<std::string_view>("Font") || (dict.contains("BaseFont") && dict.contains("Subtype"))) {
      check_font(dict, number);
    }
    // Actions.
    if (const auto kind = dict.get_name("S"); kind && (!type || *type == "Action") && !dict.contains("Rect")) {
      if (pdfa_detail::is_forbidden_action_type(*kind)) {
        add(RuleId::ForbiddenAction, std::nullopt, fmt::format("a {} action is used", *kind), object_name(number));
      } else if (*kind == "Named") {
        const auto name = dict.get_name("N");
        if (!name || !pdfa_detail::is_allowed_named_action(*name)) {
          add(RuleId::ForbiddenAction, std::nullopt,
              fmt::format("the named action {} isn't allowed", name.value_or("(none)")), object_name(number));
        }
      }
    }
    // Form fields with actions (widgets are checked with their page).
    if (dict.contains("FT") && dict.contains("AA") && dict.get_name("Subtype") != std::optional<std::string_view>("Widget")) {
      add(RuleId::WidgetActions, std::nullopt, "a form field has additional actions", object_name(number));
    }
    // Resources: graphics states and colour spaces.
    if (const cos::Object* states = dict.get("ExtGState")) {
      if (const auto table = document_.resolve_dictionary(*states)) {
        for (const auto& entry : table->entries()) {
          const auto id = entry.value.as_reference();
          // A state with its own number is checked once for the whole document. One written inside
          // the table belongs to this dictionary and is reported under its number.
          if (id && !checked_graphics_states_.insert(id->number).second) continue;
          if (const auto state = document_.resolve_dictionary(entry.value))
            check_graphics_state(*state, id ? id->number : number);
        }
      }
    }
    // In a resource dictionary /ColorSpace is a table of spaces, while in images and shadings it
    // is the space itself. The two excluded keys keep those out.
    if (const cos::Object* spaces = dict.get("ColorSpace"); spaces && !dict.contains("Subtype") && !dict.contains("ShadingType")) {
      if (const auto table = document_.resolve_dictionary(*spaces)) {
        for (const auto& entry : table->entries()) {
          // The default spaces replace device colours and are not a use of them.
          if (entry.key.starts_with("Default")) continue;
          // The dictionary itself is passed as the resources, so its own default colour spaces can
          // excuse the entries of its table.
          device_colour(colour_space_family(entry.value), std::nullopt, number, &dict);
        }
      }
    }
    if (dict.contains("ShadingType")) {
      if (const cos::Object* space = dict.get("ColorSpace")) {
        device_colour(colour_space_family(*space), std::nullopt, number, nullptr);
      }
    }
    // Embedded files.
    if (const cos::Object* ef = dict.get("EF")) check_embedded_file(dict, *ef, number);
  }

  // Type 3 fonts have no font program, so their glyph streams are checked instead. For the others,
  // one of the three font file keys counts as embedded; the program itself is not opened here.
  void check_font(const cos::Dictionary& font, std::uint32_t number) {
    const std::string subtype(font.get_name("Subtype").value_or(""));
    if (subtype == "Type3") {
      check_type3_glyphs(font, number);
      return;
    }
    if (subtype == "Type0") return;  // Type 0 fonts are checked by their descendant.
    std::string name(font.get_name("BaseFont").value_or(""));
    const cos::Object* descriptor_entry = font.get("FontDescriptor");
    const auto descriptor = descriptor_entry ? document_.resolve_dictionary(*descriptor_entry) : std::nullopt;
    const bool embedded = descriptor && (descriptor->contains("FontFile") || descriptor->contains("FontFile2") ||
                                         descriptor->contains("FontFile3"));
    if (!embedded) {
      // The flag is stored now because it is only right while the walk is inside the default
      // resources. The decision comes after the walk.
      unembedded_fonts_.push_back({number, name.empty() ? object_name(number) : name, in_default_resources_});
    }
  }

  // The catalog's /AcroForm /DR and its /Font table, where they are objects
  // of their own.
  void note_default_resources(const cos::Dictionary& catalog) {
    // The object walk meets objects by number and can't tell that one of them serves as /DR, so
    // the numbers are noted before it starts.
    const cos::Object* form_value = catalog.get("AcroForm");
    const auto form = form_value ? document_.resolve_dictionary(*form_value) : std::nullopt;
    const cos::Object* resources_value = form ? form->get("DR") : nullptr;
    if (!resources_value) return;
    if (const auto id = resources_value->as_reference()) default_resource_objects_.insert(id->number);
    const auto resources = document_.resolve_dictionary(*resources_value);
    const cos::Object* fonts = resources ? resources->get("Font") : nullptr;
    if (const auto id = fonts ? fonts->as_reference() : std::nullopt) default_resource_objects_.insert(id->number);
  }

  // The fonts a resource dictionary's /Font table names (a table that is an
  // object of its own is visited as a dictionary whose entries are fonts).
  void note_used_fonts(const cos::Dictionary& dict) {
    const cos::Object* fonts = dict.get("Font");
    if (!fonts) return;
    const auto table = document_.resolve_dictionary(*fonts);
    if (!table) return;
    for (const auto& entry : table->entries()) {
      const auto id = entry.value.as_reference();
      if (!id) continue;
      // Only numbers are kept. A font written directly in the table needs no entry, as
      // report_unembedded_fonts takes it as used.
      used_fonts_.insert(id->number);
      // A composite font renders with its descendant.
      const auto font = document_.resolve_dictionary(entry.value);
      // The descendant is the font that check_font finds lacking a program, since it skips the
      // Type 0 font above it; without this step it would look unused.
      const cos::Object* descendants = font ? font->get("DescendantFonts") : nullptr;
      if (!descendants) continue;
      const cos::ObjectPtr list = document_.resolve(*descendants);
      if (const cos::Array* items = list->as_array()) {
        for (const cos::Object& item : *items) {
          if (const auto kid = item.as_reference()) used_fonts_.insert(kid->number);
        }
      }
    }
  }

  // Fonts without their program, of those something may render with. A
  // font written inside a resource dictionary other than the default
  // resources (no object of its own) counts as used.
  void report_unembedded_fonts() {
    for (const UnembeddedFont& font : unembedded_fonts_) {
      if (font.in_default_resources) continue;
      // The number is either the font's own or that of the object it is written in. Only in the
      // first case can used_fonts_ answer, so a font inside a page's resources is reported without
      // asking it.
      if (is_font_object(font.number) && !used_fonts_.contains(font.number)) continue;
      add(RuleId::FontNotEmbedded, std::nullopt, fmt::format("the font {} isn't embedded", font.name), font.name);
    }
  }

  bool is_font_object(std::uint32_t number) const {
    const cos::ObjectPtr value = document_.get_object(number, document_.overlay_generation(number));
    // Accepts /BaseFont alone as well, so that a font without /Type is still recognized.
    const cos::Dictionary* dict = value->as_dictionary();
    return dict && (dict->get_name("Type") == std::optional<std::string_view>("Font") || dict->contains("BaseFont"));
  }

  // A glyph that begins with d0 paints in the colours it sets itself, so
  // they are checked as content; a d1 glyph is a shape only and its colour
  // operators are ignored.
  void check_type3_glyphs(const cos::Dictionary& font, std::uint32_t number) {
    const cos::Object* procs_entry = font.get("CharProcs");
    const auto procs = procs_entry ? document_.resolve_dictionary(*procs_entry) : std::nullopt;
    if (!procs) return;
    std::optional<cos::Dictionary> resources;
    if (const cos::Object* own = font.get("Resources")) resources = document_.resolve_dictionary(*own);
    for (const auto& entry : procs->entries()) {
      const cos::ObjectPtr glyph = document_.resolve(entry.value);
      const cos::Stream* stream = glyph->as_stream();
      if (!stream) continue;
      auto bytes = document_.resolve_stream_params(*stream).decode(kMaxCheckedStreamBytes);
      if (!bytes) continue;
      const content::Content parsed = content::parse(*bytes);
      // The first operator decides between the two kinds. An empty glyph is skipped before front()
      // is called.
      if (parsed.operations.empty() || parsed.operations.front().op != "d0") continue;
      const auto id = entry.value.as_reference();
      // The resources are those of the font; a glyph without its own number is reported under the
      // font's.
      check_content(*bytes, std::nullopt, id ? id->number : number, resources ? &*resources : nullptr);
    }
  }

  // Checks one state against the rules and also notes whether it makes anything transparent, which
  // check_catalog needs later.
  void check_graphics_state(const cos::Dictionary& state, std::uint32_t number) {
    if (state.contains("TR")) add(RuleId::ExtGState, std::nullopt, "a graphics state has /TR", object_name(number));
    // /TR2 is accepted with the value Default, while the older /TR above is reported whatever it
    // holds.
    if (const cos::Object* tr2 = state.get("TR2"); tr2 && !tr2->is_name("Default")) {
      add(RuleId::ExtGState, std::nullopt, "a graphics state has /TR2 other than /Default", object_name(number));
    }
    if (state.contains("HTP")) add(RuleId::ExtGState, std::nullopt, "a graphics state has /HTP", object_name(number));
    if (const cos::Object* ht = state.get("HT")) {
      if (const auto halftone = document_.resolve_dictionary(*ht)) {
        // A missing type becomes 0 and is reported like any other that is not 1 or 5.
        const std::int64_t kind = halftone->get_integer("HalftoneType").value_or(0);
        if ((kind != 1 && kind != 5) || halftone->contains("HalftoneName")) {
          add(RuleId::ExtGState, std::nullopt, "a halftone isn't of type 1 or 5 or has a name", object_name(number));
        }
      }
    }
    if (const cos::Object* intent = state.get("RI"); intent && intent->as_name()) {
      const std::string_view name = *intent->as_name();
      if (name != "RelativeColorimetric" && name != "AbsoluteColorimetric" && name != "Perceptual" &&
          name != "Saturation") {
        add(RuleId::ExtGState, std::nullopt, fmt::format("a graphics state has the rendering intent {}", name),
            object_name(number));
      }
    }
    if (const cos::Object* mask = state.get("SMask"); mask && !mask->is_name("None")) uses_transparency_ = true;
    if (const auto mode = state.get_name("BM"); mode && *mode != "Normal" && *mode != "Compatible")
      uses_transparency_ = true;
    for (const char* key : {"CA", "ca"}) {
      if (const auto alpha = state.get(key) ? state.get(key)->as_number() : std::nullopt; alpha && *alpha < 1.0)
        uses_transparency_ = true;
    }
    if (const cos::Object* mode = state.get("BM")) {
      static constexpr std::string_view kModes[] = {
          "Normal",     "Compatible", "Multiply",  "Screen",     "Overlay", "Darken",     "Lighten", "ColorDodge",
          "ColorBurn",  "HardLight",  "SoftLight", "Difference", "Exclusion", "Hue",      "Saturation", "Color",
          "Luminosity"};
      auto known = [&](const cos::Object& item) {
        const auto name = item.as_name();
        return name && std::find(std::begin(kModes), std::end(kModes), *name) != std::end(kModes);
      };
      const cos::ObjectPtr resolved = document_.resolve(*mode);
      bool ok = known(*resolved);
      // The mode may be a name or an array of names. All entries must be known, so [/Multiply
      // /Foo] fails. The test for an empty array is needed because all_of is true for no elements.
      if (const cos::Array* list = resolved->as_array()) ok = !list->empty() && std::all_of(list->begin(), list->end(), known);
      if (!ok) add(RuleId::BlendMode, std::nullopt, "a graphics state has an unknown blend mode", object_name(number));
    }
  }

  // The two levels differ in what they ask. PDF/A-3 takes any kind of file but wants it described
  // by certain keys; PDF/A-2 wants the file itself to be PDF/A.
  void check_embedded_file(const cos::Dictionary& file_dict, const cos::Object& ef, std::uint32_t number) {
    const auto files = document_.resolve_dictionary(ef);
    if (!files) return;
    // The stream under /F is preferred and the one under /UF is used only without it. An entry
    // that leads to no stream ends the check.
    const cos::Object* file_entry = files->get("F");
    if (!file_entry) file_entry = files->get("UF");
    if (!file_entry) return;
    const cos::ObjectPtr file = document_.resolve(*file_entry);
    const cos::Stream* stream = file->as_stream();
    if (!stream) return;
    if (level_ == PdfaLevel::A3b) {
      if (!file_dict.contains("F") || !file_dict.contains("UF") || !file_dict.contains("AFRelationship") ||
          !stream->dict.contains("Subtype")) {
        add(RuleId::EmbeddedFileEntries, std::nullopt,
            "an embedded file's dictionary lacks /F, /UF or /AFRelationship, or its stream /Subtype",
            object_name(number));
      }
      return;
    }
    // PDF/A-2 embeds only PDF/A-1 or PDF/A-2 files.
    bool conforming = false;
    // The inner file is judged by the part its own metadata declares; the rules are not run on it.
    // Data that can't be decoded, don't open as a PDF or declare no part leave conforming false
    // and are reported.
    if (auto bytes = document_.resolve_stream_params(*stream).decode(kMaxCheckedStreamBytes)) {
      auto buffer = std::make_shared<const cos::ByteBuffer>(std::move(*bytes));
      if (auto inner = cos::Document::open(buffer)) {
        if (auto declared = identify(*inner); declared && declared->pdfa) {
          conforming = declared->pdfa->part == 1 || declared->pdfa->part == 2;
        }
      }
    }
    if (!conforming) add(RuleId::EmbeddedFile, std::nullopt, "an embedded file isn't PDF/A-1 or PDF/A-2", object_name(number));
  }

  // ---- Catalog ----

  void check_catalog(const cos::Dictionary& catalog) {
    if (catalog.contains("AA")) add(RuleId::AdditionalActions, std::nullopt, "the catalog has additional actions");
    if (const cos::Object* names_entry = catalog.get("Names")) {
      // The entry alone is enough for a finding; the scripts in the name tree are not read.
      if (const auto names = document_.resolve_dictionary(*names_entry); names && names->contains("JavaScript")) {
        add(RuleId::ForbiddenAction, std::nullopt, "the document has document-level JavaScript");
      }
    }
    if (const cos::Object* perms_entry = catalog.get("Perms")) {
      if (const auto perms = document_.resolve_dictionary(*perms_entry)) {
        for (const auto& entry : perms->entries()) {
          if (entry.key != "DocMDP" && entry.key != "UR3") {
            add(RuleId::Permissions, std::nullopt, fmt::format("the permissions dictionary has /{}", entry.key));
          }
        }
        if (const cos::Object* signature = perms->get("DocMDP")) check_docmdp_signature(*signature);
      }
    }
    if (const cos::Object* form_entry = catalog.get("AcroForm")) {
      if (const auto form = document_.resolve_dictionary(*form_entry)) {
        if (const cos::Object* need = form->get("NeedAppearances");
            need && document_.resolve(*need)->as_bool() == std::optional<bool>(true)) {
          // Viewers draw such fields afresh, so dropping the flag would
          // change how they look: it is left for the author.
          add(RuleId::NeedAppearances, std::nullopt, "the form has /NeedAppearances true");
        }
        if (form->contains("XFA")) add(RuleId::Xfa, std::nullopt, "the form has an /XFA entry");
      }
    }
    if (catalog.contains("NeedsRendering")) add(RuleId::Xfa, std::nullopt, "the catalog has /NeedsRendering");
    check_optional_content(catalog);
    check_metadata(catalog);
    // Transparency drawn by forms, patterns or fonts blends in a colour space
    // the page or the output intent must give.
    if (uses_transparency_ && !has_intent_ && page_without_group_space_ && !reported_transparency_) {
      add(RuleId::Transparency, std::nullopt,
          "transparency is used without an output intent, and a page has no group colour space");
    }
  }

  // The certifying signature must say which bytes it covers, and its
  // references must not carry digests of their own.
  void check_docmdp_signature(const cos::Object& value) {
    const auto signature = document_.resolve_dictionary(value);
    if (!signature) return;
    // The number is taken from the reference in the permissions dictionary; the resolved
    // dictionary doesn't carry it.
    const auto number = value.as_reference() ? std::optional<std::uint32_t>(value.as_reference()->number) : std::nullopt;
    if (!signature->contains("ByteRange")) {
      add(RuleId::Signature, std::nullopt, "the DocMDP signature has no /ByteRange", object_name(number));
    }
    const cos::Object* references = signature->get("Reference");
    if (!references) return;
    const cos::ObjectPtr list = document_.resolve(*references);
    const cos::Array* array = list->as_array();
    if (!array) return;
    for (const cos::Object& item : *array) {
      const auto reference = document_.resolve_dictionary(item);
      if (!reference) continue;
      for (const char* key : {"DigestLocation", "DigestMethod", "DigestValue"}) {
        if (reference->contains(key)) {
          add(RuleId::Signature, std::nullopt, fmt::format("a reference of the DocMDP signature has /{}", key),
              object_name(number));
          // One finding per reference dictionary is enough, even if it has all three keys.
          break;
        }
      }
    }
  }

  void check_optional_content(const cos::Dictionary& catalog) {
    const cos::Object* entry = catalog.get("OCProperties");
    const auto properties = entry ? document_.resolve_dictionary(*entry) : std::nullopt;
    if (!properties) return;
    // Used for the default configuration in /D and for each entry of /Configs, which follow the
    // same rules. A value that is no dictionary is passed over.
    auto check_config = [&](const cos::Object& value) {
      const auto config = document_.resolve_dictionary(value);
      if (!config) return;
      const cos::Object* name = config->get("Name");
      // The name must be a string and must not be empty, so a missing, mistyped or blank one gives
      // the same finding.
      if (!name || !document_.resolve(*name)->as_string() || document_.resolve(*name)->as_string()->bytes.empty()) {
        add(RuleId::OptionalContent, std::nullopt, "an optional content configuration has no /Name");
      }
      if (config->contains("AS")) add(RuleId::OptionalContent, std::nullopt, "an optional content configuration has /AS");
    };
    if (const cos::Object* d = properties->get("D")) check_config(*d);
    std::set<std::string> names;
    if (const cos::Object* configs = properties->get("Configs")) {
      const cos::ObjectPtr list = document_.resolve(*configs);
      if (const cos::Array* array = list->as_array()) {
        for (const cos::Object& item : *array) check_config(item);
      }
    }
  }

  void check_metadata(const cos::Dictionary& catalog) {
    // Has three parts: the form of the metadata stream, the PDF/A identification in it, and its
    // agreement with the document information. The later parts run even when the first fails, so
    // missing metadata can give several findings.
    const std::optional<std::string> xml = pdfa_detail::catalog_xmp(document_, catalog);
    const auto values = xml ? pdfa_detail::xmp_values(*xml) : std::nullopt;
    if (!values) {
      add(RuleId::Metadata, std::nullopt, xml ? "the XMP metadata isn't well-formed XML" : "the catalog has no /Metadata stream");
    } else {
      // /Metadata is sure to exist here, because the XML was read from it.
      const cos::ObjectPtr metadata = document_.resolve(*catalog.get("Metadata"));
      // Any /Filter is reported, even one that decodes without trouble: metadata have to be
      // readable in the file as plain text.
      if (metadata->as_stream() && metadata->as_stream()->dict.contains("Filter")) {
        add(RuleId::Metadata, std::nullopt, "the metadata stream is filtered");
      }
      // The packet header may hold only begin and id (and the bytes and
      // encoding attributes are forbidden by name).
      if (const auto header = xml->find("<?xpacket"); header != std::string::npos) {
        const std::string_view rest = std::string_view(*xml).substr(header);
        // The search is limited to the header, so that the same words elsewhere in the packet
        // don't count. If the header is never closed, find gives npos and the whole rest is
        // searched.
        const std::string_view head = rest.substr(0, rest.find("?>"));
        for (const char* attribute : {"encoding", "bytes"}) {
          if (head.find(fmt::format("{}=", attribute)) != std::string_view::npos) {
            add(RuleId::Metadata, std::nullopt, fmt::format("the XMP packet header has a {} attribute", attribute));
          }
        }
      }
    }
    // The identification.
    const XmpClaims claims = xml ? read_xmp_claims(*xml) : XmpClaims{};
    // The part is compared as text with "2" or "3", so white space around it makes it differ.
    const std::string wanted = fmt::format("{}", level_part(level_));
    std::string conformance = claims.pdfa_conformance.value_or("");
    for (char& c : conformance) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!claims.pdfa_part) {
      add(RuleId::Identification, std::nullopt, "the XMP metadata has no pdfaid:part");
    } else if (*claims.pdfa_part != wanted) {
      add(RuleId::Identification, std::nullopt,
          fmt::format("the XMP metadata declares PDF/A part {}, not {}", *claims.pdfa_part, wanted));
    } else if (conformance != "A" && conformance != "B" && conformance != "U") {
      add(RuleId::Identification, std::nullopt, "the XMP metadata has no conformance level A, B or U");
    }
    // The document information must agree with the metadata.
    const cos::Object* info_entry = document_.trailer.get("Info");
    const auto info = info_entry ? document_.resolve_dictionary(*info_entry) : std::nullopt;
    if (!info) return;
    for (const pdfa_detail::InfoProperty& property : pdfa_detail::kInfoProperties) {
      // Dates are written differently in the two places, so comparing their text would tell
      // nothing.
      if (property.is_date) continue;
      const cos::Object* entry = info->get(property.info_key);
      if (!entry) continue;
      const cos::ObjectPtr text = document_.resolve(*entry);
      if (!text->as_string()) continue;
      const std::string info_text = pdfa_detail::xml_text(cos::decode_text_string(text->as_string()->bytes));
      std::optional<std::string> xmp_text;
      if (values) {
        // The map's keys join the namespace and the property name with a bar.
        const auto found = values->find(fmt::format("{}|{}", property.xmp_namespace, property.xmp_name));
        if (found != values->end()) xmp_text = found->second;
      }
      // A property missing from the metadata is an empty optional, which differs from any text,
      // even an empty one.
      if (xmp_text != info_text) {
        add(RuleId::InfoMismatch, std::nullopt,
            fmt::format("the document information's /{} doesn't match the XMP metadata", property.info_key));
      }
    }
  }

  // Completes the findings after all checks: adds the surplus counts, settles whether the
  // identification can be mended, and sorts. It has to run last, since it judges the whole list.
  std::vector<PdfaFinding> finish() {
    for (const auto& [rule, count] : per_rule_) {
      // With 130 reports of a rule, 100 are stored and the last of them gets " (and 30 more)".
      if (count <= kMaxFindingsPerRule) continue;
      const pdfa_detail::RuleRow& row = pdfa_detail::rule_row(static_cast<RuleId>(rule));
      // The search runs from the end to reach the last finding of the rule, which it knows by the
      // rule's text.
      for (auto it = findings_.rbegin(); it != findings_.rend(); ++it) {
        if (it->rule == row.text) {
          it->message += fmt::format(" (and {} more)", count - kMaxFindingsPerRule);
          break;
        }
      }
    }
    // The identification can be written only when everything else can be
    // mended too; the conversion never declares a level that is not met.
    const bool rest_fixable = std::all_of(findings_.begin(), findings_.end(), [](const PdfaFinding& finding) {
      return finding.fixable || finding.clause == "6.6.4";
    });
    for (PdfaFinding& finding : findings_) {
      if (finding.clause == "6.6.4") finding.fixable = rest_fixable;
    }
    // The sort has to be stable so that findings of the same clause stay in the order they were
    // found.
    std::stable_sort(findings_.begin(), findings_.end(), [](const PdfaFinding& a, const PdfaFinding& b) {
      return pdfa_detail::clause_before(a.clause, b.clause);
    });
    // Empties the member, so the checker can't be asked again.
    return std::move(findings_);
  }
};

}  // namespace

// Each call gets a new checker, so nothing carries over between documents or levels.
std::expected<std::vector<PdfaFinding>, cos::Error> check_pdfa(const cos::Document& document, PdfaLevel level) {
  return PdfaChecker(document, level).run();
}

}  // namespace vexa::preflight
