// Conversion to PDF/A-2b or 3b: mends in the document's overlay what the
// checker marks fixable, without touching what the pages draw, then writes
// the XMP metadata. The pdfaid identification is written only when the
// check of the mended document finds nothing else.
#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "preflight/pdfa.hpp"
#include "preflight/pdfa_rules.hpp"
#include "preflight/srgb_profile.hpp"

namespace vexa::preflight {
namespace {

// Bit 3 of an annotation's /F entry, the Print flag of the PDF specification: 1 << 2 = 4.
constexpr std::int64_t kConvertPrintFlag = 4;
// Bounds the recursion in mend(), so deeply nested direct arrays and dictionaries cannot exhaust
// the stack. References are not followed there, so the depth starts again at 0 for each numbered
// object.
constexpr std::size_t kConvertMaxDepth = 64;

// Runs one conversion on a document it only references, collecting a readable line for each kind
// of change in changes_. The order in run() matters: objects are mended first, then a local copy
// of the catalog is edited and stored, and only then does the checker see the result. The object
// pass writes straight to the document, while the catalog steps share that one copy and rely on
// run() to store it.
class PdfaConverter {
 public:
  PdfaConverter(cos::Document& document, PdfaLevel level) : document_(document), level_(level) {}

  // Meant for one call per converter, since the change list is moved into the result and the
  // counters are never reset.
  std::expected<PdfaConversion, cos::Error> run() {
    const auto root = document_.root_id();
    if (!root) return std::unexpected(cos::Error::missing(0));
    auto catalog = document_.resolve_dictionary(cos::Object::reference(*root));
    if (!catalog) return std::unexpected(cos::Error::not_dictionary(*root));
    fix_file_structure();
    fix_objects();
    // The object pass may have changed the catalog.
    catalog = document_.resolve_dictionary(cos::Object::reference(*root));
    fix_catalog(*catalog);
    add_output_intent(*catalog);
    // The first metadata is written without a part, so the check below judges the document before
    // it makes any claim of conformance.
    write_metadata(*catalog, std::nullopt);
    // The catalog steps edited a local copy. Without this store the check would still read the old
    // catalog.
    document_.set_object(root->number, root->generation, cos::Object::dictionary(*catalog));

    auto after = check_pdfa(document_, level_);
    if (!after) return std::unexpected(std::move(after.error()));
    // Findings of 6.6.4 alone are expected here, because the identification was left out on
    // purpose. With findings 6.6.4 and 6.1.3 this is false: the document stays undeclared and both
    // are returned as remaining. An empty list gives true.
    const bool only_identification = std::all_of(after->begin(), after->end(), [](const PdfaFinding& finding) {
      return finding.clause == "6.6.4";
    });
    if (only_identification) {
      write_metadata(*catalog, level_part(level_));
      document_.set_object(root->number, root->generation, cos::Object::dictionary(*catalog));
      changes_.push_back(fmt::format("declared {} in the XMP metadata", level_name(level_)));
      // The earlier findings describe the document without its identification, so it is checked
      // again and the caller gets what remains in the final state.
      after = check_pdfa(document_, level_);
      if (!after) return std::unexpected(std::move(after.error()));
    }
    PdfaConversion conversion;
    conversion.changes = std::move(changes_);
    conversion.remaining = std::move(*after);
    return conversion;
  }

 private:
  cos::Document& document_;
  PdfaLevel level_;
  std::vector<std::string> changes_;
  // Counted over all objects, so that fix_objects() reports one line per kind of change instead of
  // one per object.
  std::size_t actions_removed_ = 0, annotations_flagged_ = 0, images_cleared_ = 0, appearances_trimmed_ = 0;

  void fix_file_structure() {
    const std::string& version = document_.version;
    // Accepts exactly "1.0" to "1.7". "2.0" fails on the first digit and "1.10" on its length.
    const bool version_ok = version.size() == 3 && version[0] == '1' && version[1] == '.' && version[2] >= '0' &&
                            version[2] <= '7';
    if (!version_ok) {
      // The message must be built before the assignment below: version is a reference to
      // document_.version and would already read "1.7" afterwards.
      changes_.push_back(fmt::format("wrote the header as PDF 1.7 instead of {}", version));
      document_.version = "1.7";
    }
    // Written out whole, the file gets a header with its binary comment.
    document_.needs_full_save = true;
    if (document_.trailer.remove("Encrypt")) changes_.push_back("removed the encryption");
    if (!pdfa_detail::has_file_identifier(document_)) {
      // A stable identifier from the file's bytes (FNV-1a over a sample).
      const cos::BytesView source = document_.source().view();
      std::uint64_t hash = 0xcbf29ce484222325ULL;
      // Limits the work on large files to roughly 4096 samples. A source of 1,000,000 bytes gives
      // step 244 and 4099 bytes read; below 8192 bytes the step is 1 and every byte counts. The
      // lower bound of 1 also keeps the loop advancing when the division gives 0.
      const std::size_t step = std::max<std::size_t>(1, source.size() / 4096);
      for (std::size_t at = 0; at < source.size(); at += step) hash = (hash ^ source[at]) * 0x100000001b3ULL;
      std::string bytes;
      // Each round appends the hash as 8 bytes, lowest first, and then stirs it, so two rounds
      // give a 16-byte identifier whose halves come from different hash values.
      for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>((hash >> (8 * i)) & 0xff));
        hash = (hash ^ 0x9e3779b97f4a7c15ULL) * 0x100000001b3ULL;
      }
      // Both elements get the same bytes, the form used for a file whose identifier is newly made.
      document_.trailer.set("ID", cos::Object::array({cos::Object::string(bytes, true), cos::Object::string(bytes, true)}));
      changes_.push_back("added a file identifier");
    }
  }

  // ---- Every object ----

  void fix_objects() {
    std::vector<std::uint32_t> numbers;
    // Objects that nothing refers to are left alone when reachability can be computed. If that
    // fails, every known object number is mended instead.
    if (auto reachable = document_.reachable_objects()) numbers.assign(reachable->begin(), reachable->end());
    else numbers = document_.object_numbers();
    for (const std::uint32_t number : numbers) {
      const std::uint16_t generation = document_.overlay_generation(number);
      const cos::ObjectPtr value = document_.get_object(number, generation);
      if (!value) continue;
      // Mending works on a clone, and only a changed clone is stored, so untouched objects get no
      // new entry in the overlay.
      cos::Object copy = value->clone();
      if (mend(copy, 0)) document_.set_object(number, generation, std::move(copy));
    }
    if (actions_removed_) changes_.push_back(fmt::format("removed {} forbidden actions", actions_removed_));
    if (annotations_flagged_) changes_.push_back(fmt::format("set {} annotations to print", annotations_flagged_));
    if (images_cleared_) changes_.push_back(fmt::format("cleared interpolation of {} images", images_cleared_));
    if (appearances_trimmed_) {
      changes_.push_back(fmt::format("removed down and rollover appearances of {} annotations", appearances_trimmed_));
    }
  }

  // Mends one value and its direct parts; true when it changed.
  bool mend(cos::Object& value, std::size_t depth) {
    // Values at depths 0 to 64 are mended. Anything deeper stays as it is and reports no change.
    if (depth > kConvertMaxDepth) return false;
    bool changed = false;
    if (cos::Array* array = value.as_array()) {
      // The |= operator evaluates its right side each time, so later items are still mended after
      // one has changed. A short-circuiting || would skip them.
      for (cos::Object& item : *array) changed |= mend(item, depth + 1);
      return changed;
    }
    cos::Dictionary* dict = value.as_dictionary();
    // mend_dict() receives only the dictionary, so the fact that it belongs to an image stream has
    // to be passed along. A plain dictionary with /Subtype /Image does not count as an image.
    const bool image = value.as_stream() && value.as_stream()->dict.get_name("Subtype") == std::optional<std::string_view>("Image");
    if (cos::Stream* stream = value.as_stream()) dict = &stream->dict;
    if (!dict) return false;
    // Children come before the dictionary's own entries, so no key is added or removed at this
    // level while the index runs.
    for (std::size_t i = 0; i < dict->size(); ++i) changed |= mend(dict->value_at(i), depth + 1);
    changed |= mend_dict(*dict, image);
    return changed;
  }

  // Mends the entries of one dictionary and returns true when the caller has to store it. The kind
  // of dictionary is told from its keys, since objects are visited by number without knowing what
  // refers to them.
  bool mend_dict(cos::Dictionary& dict, bool image) {
    bool changed = false;
    // Actions: links to forbidden actions go, and so do additional actions.
    for (const char* key : {"A", "OpenAction", "Next"}) {
      const cos::Object* entry = dict.get(key);
      if (!entry) continue;
      if (pdfa_detail::is_forbidden_action(document_, *entry)) {
        dict.remove(key);
        ++actions_removed_;
        changed = true;
      } else if (const cos::ObjectPtr resolved = document_.resolve(*entry);
                 resolved && resolved->as_array() && std::string_view(key) == "Next") {
        // A copy: setting /Next below may free what `resolved` points into.
        const cos::Array whole = *resolved->as_array();
        const cos::Array* list = &whole;
        cos::Array kept;
        // Keeps the permitted actions in their order. A list of four with one forbidden leaves
        // three and adds 1 to the counter; a list that loses nothing is not rewritten. The shorter
        // list is set as a direct array, so an array object that /Next referred to is itself
        // unchanged.
        for (const cos::Object& item : *list) {
          if (!pdfa_detail::is_forbidden_action(document_, item)) kept.push_back(item);
        }
        if (kept.size() != list->size()) {
          actions_removed_ += list->size() - kept.size();
          dict.set("Next", cos::Object::array(std::move(kept)));
          changed = true;
        }
      }
    }
    if (dict.contains("AA")) {
      dict.remove("AA");
      // Counts one per /AA dictionary, however many triggers it holds.
      ++actions_removed_;
      changed = true;
    }
    // A copy: the entries below are set and removed, which moves the name's bytes.
    const std::optional<std::string> subtype =
        dict.get_name("Subtype") ? std::optional<std::string>(*dict.get_name("Subtype")) : std::nullopt;
    // An annotation is recognised by /Subtype together with /Rect, as /Type is optional there.
    const bool annotation = subtype && dict.contains("Rect") && !dict.contains("ShadingType");
    if (annotation && *subtype != "Popup") {
      const std::int64_t flags = dict.get_integer("F").value_or(0);
      if (!(flags & kConvertPrintFlag)) {
        // The other flags are kept: /F 64 becomes 68, and a missing /F becomes 4.
        dict.set("F", cos::Object::integer(flags | kConvertPrintFlag));
        ++annotations_flagged_;
        changed = true;
      }
    }
    // Widgets lose even an action that is not forbidden elsewhere. One already removed by the loop
    // above is no longer present, so it is not counted twice.
    if (annotation && *subtype == "Widget" && dict.contains("A")) {
      dict.remove("A");
      ++actions_removed_;
      changed = true;
    }
    if (annotation) {
      if (cos::Object* ap = dict.get("AP"); ap && ap->as_dictionary()) {
        const bool had = ap->as_dictionary()->contains("D") || ap->as_dictionary()->contains("R");
        // The down and rollover appearances go only when a normal appearance is there to remain.
        if (had && ap->as_dictionary()->contains("N")) {
          ap->as_dictionary()->remove("D");
          ap->as_dictionary()->remove("R");
          ++appearances_trimmed_;
          changed = true;
        }
      } else if (ap) {
        if (const auto id = ap->as_reference()) {
          // An indirect appearance dictionary is stored under its own number. The annotation still
          // holds the same reference, so changed is not set for it. When annotations share the
          // dictionary, the first one trims it and the others find nothing left to remove.
          if (auto target = document_.resolve_dictionary(*ap);
              target && target->contains("N") && (target->contains("D") || target->contains("R"))) {
            target->remove("D");
            target->remove("R");
            document_.set_object(id->number, id->generation, cos::Object::dictionary(std::move(*target)));
            ++appearances_trimmed_;
          }
        }
      }
    }
    if (image && dict.contains("Interpolate")) {
      dict.remove("Interpolate");
      ++images_cleared_;
      changed = true;
    }
    return changed;
  }

  // ---- The catalog ----

  // Applies an edit to a dictionary the catalog names, direct or indirect.
  template <class Edit>
  void edit_entry(cos::Dictionary& owner, std::string_view key, Edit edit) {
    // The edit returns true when it changed something. For an indirect entry that decides whether
    // the target is stored; for a direct one the result is ignored, because the change is already
    // in owner and storing owner is up to the caller.
    cos::Object* entry = owner.get(key);
    if (!entry) return;
    if (cos::Dictionary* direct = entry->as_dictionary()) {
      edit(*direct);
      return;
    }
    const auto id = entry->as_reference();
    auto target = document_.resolve_dictionary(*entry);
    if (!id || !target) return;
    if (edit(*target)) document_.set_object(id->number, id->generation, cos::Object::dictionary(std::move(*target)));
  }

  // Edits the catalog copy held by run(), which stores it afterwards. Indirect dictionaries below
  // it are stored here, through edit_entry().
  void fix_catalog(cos::Dictionary& catalog) {
    edit_entry(catalog, "Names", [&](cos::Dictionary& names) {
      if (!names.remove("JavaScript")) return false;
      changes_.push_back("removed the document JavaScript");
      return true;
    });
    edit_entry(catalog, "AcroForm", [&](cos::Dictionary& form) {
      bool changed = false;
      if (form.remove("XFA")) {
        changes_.push_back("removed the XFA form");
        changed = true;
      }
      return changed;
    });
    if (catalog.remove("NeedsRendering")) changed_catalog("removed /NeedsRendering");
    bool named = false;
    // Makes one configuration conform: a /Name that is missing, not a string or empty becomes
    // "Default", and /AS is removed. It sets named as a side effect, which both the change message
    // and the outer edit rely on.
    auto fix_config = [&](cos::Dictionary& config) {
      bool fixed = false;
      const cos::Object* name = config.get("Name");
      const cos::ObjectPtr name_value = name ? document_.resolve(*name) : nullptr;
      const cos::StringValue* text = name_value ? name_value->as_string() : nullptr;
      if (!text || text->bytes.empty()) {
        config.set("Name", cos::Object::string("Default"));
        fixed = true;
      }
      if (config.remove("AS")) fixed = true;
      named |= fixed;
      return fixed;
    };
    edit_entry(catalog, "OCProperties", [&](cos::Dictionary& properties) {
      const bool before = named;
      edit_entry(properties, "D", fix_config);
      if (cos::Object* configs = properties.get("Configs"); configs && configs->as_array()) {
        for (cos::Object& item : *configs->as_array()) {
          if (cos::Dictionary* direct = item.as_dictionary()) {
            fix_config(*direct);
          } else if (const auto id = item.as_reference()) {
            // An indirect configuration is a resolved copy, so it must be stored under its own
            // number to take effect.
            if (auto target = document_.resolve_dictionary(item); target && fix_config(*target)) {
              document_.set_object(id->number, id->generation, cos::Object::dictionary(std::move(*target)));
            }
          }
        }
      }
      // Direct parts changed in place; the owner is written when one did.
      return named != before;
    });
    if (named) changes_.push_back("named the optional content configurations and removed their /AS");
  }

  void changed_catalog(std::string text) { changes_.push_back(std::move(text)); }

  // Leaves the catalog alone when a PDF/A intent with a profile exists; otherwise it appends one
  // to the intents already there. Existing intents are kept, and an indirect array is replaced in
  // the catalog by a direct one.
  void add_output_intent(cos::Dictionary& catalog) {
    cos::Array intents;
    if (const cos::Object* entry = catalog.get("OutputIntents")) {
      const cos::ObjectPtr resolved = document_.resolve(*entry);
      if (const cos::Array* list = resolved ? resolved->as_array() : nullptr) intents = *list;
    }
    std::optional<cos::Object> existing_profile;
    for (const cos::Object& item : intents) {
      const auto intent = document_.resolve_dictionary(item);
      if (!intent) continue;
      if (intent->get_name("S") == std::optional<std::string_view>("GTS_PDFA1") && intent->contains("DestOutputProfile"))
        return;
      // Remembers the first profile found but keeps looking, since a later intent may be the PDF/A
      // one that ends the method.
      if (const cos::Object* profile = intent->get("DestOutputProfile"); profile && !existing_profile)
        existing_profile = profile->clone();
    }
    cos::Dictionary intent;
    intent.set("Type", cos::Object::name("OutputIntent"));
    intent.set("S", cos::Object::name("GTS_PDFA1"));
    if (existing_profile) {
      // All output intents must share one profile.
      intent.set("OutputConditionIdentifier", cos::Object::string("Custom"));
      intent.set("DestOutputProfile", std::move(*existing_profile));
      changes_.push_back("added a PDF/A output intent with the document's output profile");
    } else {
      cos::Dictionary profile_dict;
      // /N is the number of colour components of the ICC profile, 3 for RGB.
      profile_dict.set("N", cos::Object::integer(3));
      const std::span<const std::uint8_t> profile = srgb_profile();
      const cos::ObjectId profile_id =
          document_.add_object(cos::Object::stream(cos::Stream::flate(std::move(profile_dict), profile)));
      intent.set("OutputConditionIdentifier", cos::Object::string(std::string(kSrgbCondition)));
      intent.set("RegistryName", cos::Object::string("http://www.color.org"));
      intent.set("Info", cos::Object::string(std::string(kSrgbCondition)));
      intent.set("DestOutputProfile", cos::Object::reference(profile_id));
      changes_.push_back("added an sRGB output intent");
    }
    intents.push_back(cos::Object::reference(document_.add_dictionary(std::move(intent))));
    catalog.set("OutputIntents", cos::Object::array(std::move(intents)));
  }

  // Writes the XMP metadata from the document information, with the
  // identification when a part is given.
  void write_metadata(cos::Dictionary& catalog, std::optional<std::uint8_t> part) {
    std::map<std::string, std::string> info_text;
    if (const cos::Object* info_entry = document_.trailer.get("Info")) {
      if (const auto info = document_.resolve_dictionary(*info_entry)) {
        for (const pdfa_detail::InfoProperty& property : pdfa_detail::kInfoProperties) {
          const cos::Object* entry = info->get(property.info_key);
          if (!entry) continue;
          const cos::ObjectPtr text = document_.resolve(*entry);
          if (const cos::StringValue* string = text->as_string()) {
            // Dates are passed on as raw bytes, while other text is decoded from the PDF string
            // encoding first.
            info_text.emplace(std::string(property.info_key),
                              property.is_date ? string->bytes : cos::decode_text_string(string->bytes));
          }
        }
      }
    }
    const std::string xml = pdfa_detail::write_xmp(info_text, part);
    cos::Dictionary dict;
    dict.set("Type", cos::Object::name("Metadata"));
    dict.set("Subtype", cos::Object::name("XML"));
    const cos::Bytes bytes(xml.begin(), xml.end());
    cos::Object stream = cos::Object::stream(cos::Stream::create(std::move(dict), bytes));
    // An existing metadata stream keeps its object number, so the catalog entry need not change.
    // Otherwise a new object is added and the catalog is pointed at it.
    if (const auto id = catalog.get_reference("Metadata"); id && document_.resolve(*catalog.get("Metadata"))->as_stream()) {
      document_.set_object(id->number, id->generation, std::move(stream));
    } else {
      catalog.set("Metadata", cos::Object::reference(document_.add_object(std::move(stream))));
    }
    // The call with a part adds no line here because run() reports the declaration itself.
    if (!part) changes_.push_back("wrote the XMP metadata from the document information");
  }
};

}  // namespace

// Edits go directly into the caller's document. The result holds the list of changes and the
// findings that still remain, so success does not by itself mean that the document conforms.
std::expected<PdfaConversion, cos::Error> convert_to_pdfa(cos::Document& document, PdfaLevel level) {
  return PdfaConverter(document, level).run();
}

}  // namespace vexa::preflight
