// FDF form data. Writing: a document's field values and comments become an
// FDF file whose object 1 holds the /FDF dictionary; the objects the
// comments refer to are copied after it, renumbered from 2. Everything
// written is charged against fixed budgets first, so an export either gives
// the whole file or fails naming the limit it reached. Reading: an FDF file
// is opened as a document and its field tree and comment entries are read
// within one budget of values and text bytes for the whole file.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <unordered_map>

#include "cos/saturating.hpp"
#include "cos/writer.hpp"
#include "forms/fields/name_text.hpp"
#include "forms/fields/read.hpp"
#include "pages/page_tree.hpp"
#include "xfdf/annotation_keys.hpp"
#include "xfdf/comment_vocabulary.hpp"
#include "xfdf/messages.hpp"
#include "xfdf/fdf_records.hpp"
#include "xfdf/try.hpp"
#include "xfdf/xfdf.hpp"

namespace vexa::xfdf {
namespace {

using cos::saturating_add;
using cos::saturating_mul;

// Data units charged by an export (a budget, not a measure of the output).
constexpr std::uint64_t kFileNameUnitsPerByte = 8;
// With kFieldTextUnits, the price of a field's name or of one value: a name of 10 bytes costs 8 *
// 10 + 100 = 180 units.
constexpr std::uint64_t kFieldUnitsPerByte = 8;
constexpr std::uint64_t kFieldTextUnits = 100;
// Taken from the value budget for each field written. A list with four values selected takes 4 + 3
// = 7.
constexpr std::uint64_t kFieldValues = 3;
constexpr std::uint64_t kNumberUnits = 100;  // a comment numbered, an object referred to
// The flat price of any copied value, before its contents. The name /Text costs 330 + 3 * 4 = 342
// units.
constexpr std::uint64_t kValueUnits = 330;
constexpr std::uint64_t kStringUnitsPerByte = 4;
constexpr std::uint64_t kNameUnitsPerByte = 3;
// With kKeyUnits, the price of a dictionary key: "Contents" costs 3 * 8 + 2 = 26 units.
constexpr std::uint64_t kKeyUnitsPerByte = 3;
constexpr std::uint64_t kKeyUnits = 2;

// The second line is a comment of bytes above 0x7F, the usual PDF sign to other programs that the
// file is binary. Object offsets count from the first byte of this header.
constexpr std::string_view kHeader = "%FDF-1.2\n%\xE2\xE3\xCF\xD3\n";

// Entries of a comment that an export leaves out: its page, appearance,
// file and sound data, popup and parent links (the reply link is written
// anew when its target is exported too).
constexpr std::array<std::string_view, 7> kCommentKeysLeftOut = {"P",     "AP",    "FS",    "IRT",
                                                                 "Sound", "Popup", "Parent"};

// The keys an imported comment keeps (see is_imported_annotation_key):
// what describes how a comment looks and what it says. Left out: actions
// (/A, /AA) and with them every script; stream data (/AP, /FS, /RO,
// /Sound), which reading FDF turns into null and the placement draws or
// does without; and links into the source file (/P, /Parent, /OC,
// /StructParent), besides /IRT and /Popup, which the import links itself.
constexpr std::string_view kImportedAnnotationKeys[] = {
    // every annotation
    "Type", "Subtype", "Rect", "Contents", "NM", "M", "F", "AS", "Border", "C", "CA", "ca", "BM", "Lang",
    // markup annotations
    "T", "RC", "CreationDate", "Subj", "RT", "IT",
    // notes
    "Open", "Name", "State", "StateModel",
    // free text, callouts, clouds and borders
    "DA", "Q", "DS", "CL", "BE", "RD", "BS", "LE",
    // lines, shapes and measurements
    "L", "IC", "LL", "LLE", "Cap", "LLO", "CP", "Measure", "CO", "Vertices", "Path",
    // text markup, carets, ink
    "QuadPoints", "Sy", "InkList",
    // redaction marks
    "OverlayText", "Repeat",
    // the page an FDF comment belongs to, taken out when it is placed
    FDF_PAGE_KEY};

ExchangeError limit_error(std::string_view name) { return ExchangeError::export_limit(std::string(name)); }
ExchangeError unreadable(std::string_view text) { return ExchangeError::unreadable(std::string(text)); }

// A stream answers with its dictionary. The pointer leads into `value`, so callers must keep the
// object's holder alive while they use it.
const cos::Dictionary* dictionary_of(const cos::Object& value) {
  if (const cos::Dictionary* dict = value.as_dictionary()) return dict;
  if (const cos::Stream* stream = value.as_stream()) return &stream->dict;
  return nullptr;
}

void append(cos::Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// ---- Writing -----------------------------------------------------------------

// The state of one export: what is left of the budgets, the further objects
// (position i becomes object i + 2), the new numbers of the source objects
// copied, and the objects still to copy.
struct ExportBudget {
  explicit ExportBudget(const cos::Document& doc) : document(doc) {}

  // Held by reference, so the document must outlive the export state.
  const cos::Document& document;
  std::uint64_t values_left = FDF_VALUE_LIMIT;
  std::uint64_t data_left = FDF_DATA_LIMIT;
  std::vector<cos::Object> objects;
  // Keyed by number and generation together, so references that differ only in generation are
  // numbered apart.
  std::unordered_map<cos::ObjectId, std::uint32_t, cos::ObjectIdHash> renumbered;
  // Holds an index into `objects`, not a pointer, because that vector grows while objects are
  // copied.
  std::vector<std::pair<cos::ObjectId, std::size_t>> pending;

  // Compares before subtracting, so the unsigned balance can't wrap. An amount equal to what is
  // left passes, and a refused one takes nothing.
  Result<void> take_values(std::uint64_t count) {
    if (values_left < count) return std::unexpected(limit_error(messages::kLimitValues));
    values_left -= count;
    return {};
  }

  Result<void> take_data(std::uint64_t units) {
    if (data_left < units) return std::unexpected(limit_error(messages::kLimitData));
    data_left -= units;
    return {};
  }

  // Appends a null placeholder for a further object; its new number.
  Result<std::uint32_t> add_placeholder() {
    if (objects.size() >= FDF_OBJECT_LIMIT) return std::unexpected(limit_error(messages::kLimitObjects));
    VEXA_XFDF_CHECK(take_data(kNumberUnits));
    objects.emplace_back();
    // The size is read after the append: the first further object makes it 1 and is numbered 2, as
    // object 1 holds the /FDF dictionary.
    return static_cast<std::uint32_t>(objects.size() + 1);
  }
};

// Declared ahead because values, dictionaries and entries copy one another recursively.
Result<cos::Object> copy_fdf_value(ExportBudget& budget, const cos::Object& value, std::size_t level);

// Pays for the key only; the value pays for itself in copy_fdf_value. `level` is the level of the
// value, not of the dictionary around it.
Result<void> copy_fdf_entry(ExportBudget& budget, cos::Dictionary& target, std::string_view key,
                            const cos::Object& value, std::size_t level) {
  VEXA_XFDF_CHECK(budget.take_data(saturating_add(saturating_mul(kKeyUnitsPerByte, key.size()), kKeyUnits)));
  VEXA_XFDF_TRY(copy, copy_fdf_value(budget, value, level));
  target.set(std::string(key), std::move(copy));
  return {};
}

// The entries of a dictionary copied at `level`.
Result<cos::Dictionary> copy_fdf_dictionary(ExportBudget& budget, const cos::Dictionary& dict,
                                            std::size_t level) {
  // Each entry takes at least one value, so a dictionary with more entries than values left must
  // fail anyway. Saying so now avoids reserving room for it.
  if (dict.size() > budget.values_left) return std::unexpected(limit_error(messages::kLimitValues));
  cos::Dictionary out;
  out.reserve(dict.size());
  for (const cos::Dictionary::Entry& entry : dict.entries()) {
    VEXA_XFDF_CHECK(copy_fdf_entry(budget, out, entry.key, entry.value, level));
  }
  return out;
}

// Whether a dictionary is a page or a page tree node by its /Type, followed
// through references that name the object's current generation, each once.
Result<bool> describes_page(const ExportBudget& budget, const cos::Dictionary& dict) {
  // Only /Type is looked at. A missing one, a stale reference, a loop or a missing object answers
  // false; too long a chain or another load error fails the export.
  const cos::Object* type = dict.get("Type");
  if (!type) return false;
  std::vector<cos::ObjectId> followed;
  cos::ObjectPtr holder;
  while (const std::optional<cos::ObjectId> id = type->as_reference()) {
    if (followed.size() >= FDF_TYPE_REFERENCE_LIMIT) {
      return std::unexpected(limit_error(messages::kLimitTypeReferences));
    }
    if (budget.document.overlay_generation(id->number) != id->generation) return false;
    if (std::ranges::find(followed, *id) != followed.end()) return false;
    followed.push_back(*id);
    std::expected<cos::ObjectPtr, cos::Error> loaded = budget.document.load_object(id->number);
    if (!loaded) {
      if (loaded.error().kind == cos::ErrorKind::Missing) return false;
      return std::unexpected(ExchangeError::from_cos(loaded.error()));
    }
    // `type` points into the loaded object, so `holder` has to keep it alive through the next
    // round and the final test.
    holder = std::move(*loaded);
    type = holder.get();
  }
  return type->is_name("Page") || type->is_name("Pages");
}

// A reference in copied data: to the object's new number, numbering it and
// putting it on the pending list the first time it is met.
Result<cos::Object> copy_reference(ExportBudget& budget, cos::ObjectId id) {
  // Finds the exported comments too, since write_comments numbers them before it copies any entry.
  // A link between two comments therefore leads to the exported one.
  if (const auto found = budget.renumbered.find(id); found != budget.renumbered.end()) {
    return cos::Object::reference(found->second, 0);
  }
  VEXA_XFDF_TRY(number, budget.add_placeholder());
  // Recorded before the object itself is copied, which is what ends cycles: an object that refers
  // back to itself finds its number here instead of being queued again.
  budget.renumbered.emplace(id, number);
  budget.pending.emplace_back(id, budget.objects.size() - 1);
  return cos::Object::reference(number, 0);
}

// Charges are taken before contents are copied, so an oversized value fails early. Going past the
// nesting limit is an error here, whereas resolve_fdf_value reads such a value as null.
Result<cos::Object> copy_fdf_value(ExportBudget& budget, const cos::Object& value, std::size_t level) {
  if (level > FDF_NESTING_LIMIT) return std::unexpected(limit_error(messages::kLimitNesting));
  VEXA_XFDF_CHECK(budget.take_values(1));
  VEXA_XFDF_CHECK(budget.take_data(kValueUnits));
  switch (value.kind()) {
    case cos::Kind::Null:
    case cos::Kind::Boolean:
    case cos::Kind::Integer:
    case cos::Kind::Real:
      return value;
    case cos::Kind::String:
      VEXA_XFDF_CHECK(budget.take_data(saturating_mul(kStringUnitsPerByte, value.as_string()->bytes.size())));
      return value;
    case cos::Kind::Name:
      VEXA_XFDF_CHECK(budget.take_data(saturating_mul(kNameUnitsPerByte, value.as_name()->size())));
      return value;
    case cos::Kind::Array: {
      const cos::Array& items = *value.as_array();
      // Every item will take a value, so an array that can't fit is refused before room is
      // reserved.
      if (items.size() > budget.values_left) return std::unexpected(limit_error(messages::kLimitValues));
      cos::Array out;
      out.reserve(items.size());
      for (const cos::Object& item : items) {
        VEXA_XFDF_TRY(copy, copy_fdf_value(budget, item, level + 1));
        out.push_back(std::move(copy));
      }
      return cos::Object::array(std::move(out));
    }
    case cos::Kind::Dictionary: {
      const cos::Dictionary& dict = *value.as_dictionary();
      VEXA_XFDF_TRY(page, describes_page(budget, dict));
      // Null takes the place of a page or page tree node. Copying it would pull in the page's
      // contents and, through its links, the rest of the page tree.
      if (page) return cos::Object::null();
      VEXA_XFDF_TRY(copy, copy_fdf_dictionary(budget, dict, level + 1));
      return cos::Object::dictionary(std::move(copy));
    }
    case cos::Kind::Stream:
      // A stream may only be an object of its own in a PDF file. copy_pending deals with those
      // before it calls this function, so a stream met here is nested in another value.
      return std::unexpected(unreadable(messages::kDirectStream));
    case cos::Kind::Reference:
      // The target is left to copy_pending, so a long chain of references doesn't deepen the
      // recursion, and each object's nesting is counted from its own start.
      return copy_reference(budget, *value.as_reference());
  }
  return cos::Object::null();
}

// Fields are written as a flat list, each with its whole name in /T and no /Kids. read_fdf_fields
// takes a top-level name as it stands, so the same names come back. The cost is charged before a
// field is written.
Result<void> write_fields(ExportBudget& budget, cos::Bytes& body) {
  append(body, "/Fields [");
  const forms::Form form = forms::read_form(budget.document);
  for (const forms::Field& field : form.fields) {
    if (field.kind == forms::FieldKind::PushButton || field.kind == forms::FieldKind::Signature) continue;
    // Password values never leave the document.
    if (field.kind == forms::FieldKind::Text && (field.flags & forms::flag::Password)) continue;
    // Nor do those of fields marked NoExport.
    if ((field.flags & forms::flag::NoExport) != 0) continue;
    // Only a list with two or more values is written as an array; with one value it gets a plain
    // string like a text field.
    const bool several = field.kind == forms::FieldKind::List && field.values.size() >= 2;
    VEXA_XFDF_CHECK(
        budget.take_values(several ? saturating_add(field.values.size(), kFieldValues) : kFieldValues));
    VEXA_XFDF_CHECK(budget.take_data(
        saturating_add(saturating_mul(kFieldUnitsPerByte, field.name.size()), kFieldTextUnits)));
    // Every value is charged, also where only the first is written below.
    for (const std::string& text : field.values) {
      VEXA_XFDF_CHECK(
          budget.take_data(saturating_add(saturating_mul(kFieldUnitsPerByte, text.size()), kFieldTextUnits)));
    }
    append(body, "<< /T ");
    append(body, fdf_text_string(field.name));
    append(body, " /V ");
    if (field.kind == forms::FieldKind::CheckBox || field.kind == forms::FieldKind::Radio) {
      const std::vector<std::string> texts = field.value_texts();
      // `state` is a view into `texts`, which therefore has to live until the name is written. A
      // button without a value is written as /Off.
      const std::string_view state =
          texts.empty() ? std::string_view("Off") : std::string_view(texts.front());
      // A button's state is a name, not a string. On the way in, fdf_value_texts passes names
      // through forms::encode_name, the counterpart of the decoding here.
      cos::writer::write_object(cos::Object::name(forms::decode_name_escapes(state)), body);
    } else if (several) {
      cos::Array items;
      items.reserve(field.values.size());
      for (const std::string& text : field.values)
        items.push_back(cos::Object::string(cos::encode_text_string(text)));
      cos::writer::write_object(cos::Object::array(std::move(items)), body);
    } else {
      // A field without a value still gets an entry, with an empty string as its /V.
      append(body, fdf_text_string(field.values.empty() ? std::string_view()
                                                        : std::string_view(field.values.front())));
    }
    append(body, " >> ");
  }
  append(body, "] ");
  return {};
}

// One comment chosen for export: its page, its place in the page's /Annots
// and the reference that place holds, if any.
struct FdfComment {
  // Zero-based index in the page walk, also the number written under FDF_PAGE_KEY.
  std::size_t page = 0;
  // Counts every item of /Annots, including those not exported.
  std::size_t position = 0;
  // Empty for a comment written directly in the array, which no reference can reach and so no
  // reply can name.
  std::optional<cos::ObjectId> reference;
};

// Works in passes: choose, number, then copy. All numbers exist before any entry is copied, so a
// comment can refer to one that comes later. `budget.objects` must be empty on entry, because
// chosen comment i is taken to be objects[i] and number i + 2; write_fields keeps to this by
// adding no objects.
Result<void> write_comments(ExportBudget& budget, cos::Bytes& body) {
  const cos::Document& document = budget.document;
  static constexpr std::array<std::string_view, 1> kKeys = {"Annots"};
  const pages::PageList pages = pages::walk_keeping(document, kKeys);

  // Choose: the comments of every page in page and /Annots order.
  std::vector<cos::ObjectPtr> annots(pages.pages.size());
  std::vector<FdfComment> chosen;
  for (std::size_t page = 0; page < pages.pages.size(); ++page) {
    const cos::Object* listed = pages.pages[page].dictionary.get("Annots");
    if (!listed) continue;
    annots[page] = document.resolve(*listed);
    const cos::Array* items = annots[page]->as_array();
    if (!items) continue;
    for (std::size_t position = 0; position < items->size(); ++position) {
      const cos::Object& item = (*items)[position];
      const cos::ObjectPtr resolved = document.resolve(item);
      const cos::Dictionary* dict = dictionary_of(*resolved);
      if (!dict) continue;
      const std::optional<std::string_view> subtype = dict->get_name("Subtype");
      if (!subtype || !is_fdf_comment_subtype(*subtype)) continue;
      // Tested before adding, so exactly FDF_COMMENT_LIMIT comments still pass.
      if (chosen.size() >= FDF_COMMENT_LIMIT) return std::unexpected(limit_error(messages::kLimitComments));
      chosen.push_back({page, position, item.as_reference()});
    }
  }

  // Number: the comments become objects 2, 3, ... in the order chosen.
  for (const FdfComment& comment : chosen) {
    VEXA_XFDF_TRY(number, budget.add_placeholder());
    // The first number stays when one object is listed twice. Listed at the first two places, it
    // is written as objects 2 and 3, and references to it lead to 2.
    if (comment.reference) budget.renumbered.try_emplace(*comment.reference, number);
  }

  // Copy each comment's entries.
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const FdfComment& comment = chosen[i];
    const cos::Array* items =
        comment.page < annots.size() && annots[comment.page] ? annots[comment.page]->as_array() : nullptr;
    if (!items || comment.position >= items->size())
      return std::unexpected(unreadable(messages::kAnnotationSlotMissing));
    const cos::ObjectPtr resolved = document.resolve((*items)[comment.position]);
    const cos::Dictionary* dict = dictionary_of(*resolved);
    if (!dict) return std::unexpected(unreadable(messages::kCommentNotDictionary));
    std::optional<std::uint32_t> reply_target;
    // A reply whose target has no number in the export is written without /IRT and so stands as a
    // comment of its own.
    if (const std::optional<cos::ObjectId> irt = dict->get_reference("IRT")) {
      if (const auto found = budget.renumbered.find(*irt); found != budget.renumbered.end()) {
        reply_target = found->second;
      }
    }
    // The comment's dictionary doesn't go through copy_fdf_value, so the charge for one value is
    // made here by hand.
    VEXA_XFDF_CHECK(budget.take_values(1));
    VEXA_XFDF_CHECK(budget.take_data(kValueUnits));
    cos::Dictionary copy;
    // Two more than the source holds, for /IRT and the page entry set after the loop.
    copy.reserve(dict->size() + 2);
    for (const cos::Dictionary::Entry& entry : dict->entries()) {
      // Skipped before charging, so entries left out cost nothing and the objects they refer to
      // are not queued through them.
      if (std::ranges::find(kCommentKeysLeftOut, entry.key) != kCommentKeysLeftOut.end()) continue;
      // Level 1, because the comment's dictionary counts as level 0.
      VEXA_XFDF_CHECK(copy_fdf_entry(budget, copy, entry.key, entry.value, 1));
    }
    if (reply_target) copy.set("IRT", cos::Object::reference(*reply_target, 0));
    // The page goes out as a plain number; the source's own /P was left out, since it refers to a
    // page object that isn't exported.
    copy.set(std::string(FDF_PAGE_KEY), cos::Object::integer(static_cast<std::int64_t>(comment.page)));
    if (i >= budget.objects.size()) return std::unexpected(unreadable(messages::kCommentSlotMissing));
    // Fills the null placeholder that the numbering pass set aside.
    budget.objects[i] = cos::Object::dictionary(std::move(copy));
  }

  append(body, "/Annots [");
  // Three comments give "2 0 R 3 0 R 4 0 R ".
  for (std::size_t i = 0; i < chosen.size(); ++i) append(body, fmt::format("{} 0 R ", i + 2));
  append(body, "] ");
  return {};
}

// Copies the objects that copied data referred to, the list growing while
// it is worked through.
Result<void> copy_pending(ExportBudget& budget) {
  const cos::Document& document = budget.document;
  for (std::size_t next = 0; next < budget.pending.size(); ++next) {
    // Copies the pair rather than binding to it: copying an object can append to `pending` and
    // move its elements. The loop goes by index for the same reason.
    const auto [id, position] = budget.pending[next];
    // Stays null when the generation is stale or the object is missing. The slot is still written,
    // so references already given its number lead to an object.
    cos::Object copy;
    if (document.overlay_generation(id.number) == id.generation) {
      std::expected<cos::ObjectPtr, cos::Error> loaded = document.load_object(id.number);
      if (!loaded && loaded.error().kind != cos::ErrorKind::Missing) {
        return std::unexpected(ExchangeError::from_cos(loaded.error()));
      }
      if (loaded) {
        const cos::Object& source = **loaded;
        if (const cos::Stream* stream = source.as_stream()) {
          // Stream data costs one unit per byte as held. It is passed on unchanged beside its
          // copied dictionary, whose entries describe how it is encoded.
          VEXA_XFDF_CHECK(budget.take_data(stream->data.size()));
          VEXA_XFDF_TRY(dict, copy_fdf_dictionary(budget, stream->dict, 1));
          copy = cos::Object::stream(cos::Stream{std::move(dict), stream->data});
        } else {
          // The level starts again at 0, so FDF_NESTING_LIMIT holds for each object separately. A
          // page reached by reference comes back as null from this call.
          VEXA_XFDF_TRY(value, copy_fdf_value(budget, source, 0));
          copy = std::move(value);
        }
      }
    }
    if (position >= budget.objects.size()) return std::unexpected(unreadable(messages::kObjectSlotMissing));
    budget.objects[position] = std::move(copy);
  }
  return {};
}

// Lays out header, object 1, the further objects, the cross-reference table and the trailer. Each
// offset is noted just before its object's first byte, so offsets[i] belongs to object i + 1; any
// text added in between has to keep that order.
std::string assemble_file(const cos::Bytes& body, const std::vector<cos::Object>& objects) {
  cos::Bytes out;
  out.reserve(body.size() + 64 * objects.size() + 256);
  append(out, kHeader);
  std::vector<std::size_t> offsets;
  offsets.reserve(objects.size() + 1);
  offsets.push_back(out.size());
  append(out, "1 0 obj\n");
  out.insert(out.end(), body.begin(), body.end());
  append(out, "\nendobj\n");
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    append(out, fmt::format("{} 0 obj\n", i + 2));
    cos::writer::write_object(objects[i], out);
    append(out, "\nendobj\n");
  }
  const std::size_t xref = out.size();
  // The count covers the free entry 0 and object 1 besides the further objects: three of those
  // give "0 5" for numbers 0 to 4.
  append(out, fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 2));
  // PDF wants cross-reference entries of exactly 20 bytes. Ten digits, five digits, the letter,
  // two separating spaces and the closing space with line feed make up that length.
  for (std::size_t offset : offsets) append(out, fmt::format("{:010} 00000 n \n", offset));
  // startxref gives the position of the word "xref", noted before the table was appended.
  append(out, fmt::format("trailer\n<< /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", xref));
  return std::string(out.begin(), out.end());
}

// ---- Reading -----------------------------------------------------------------

Result<void> take_read_values(ReadBudget& budget, std::uint64_t count) {
  // The last unit may be spent; only asking for more than is left fails. The caller's budget is
  // reduced in place, so all reads that share it draw on one balance.
  if (budget.values_left < count) return std::unexpected(read_budget_error());
  budget.values_left -= count;
  return {};
}

Result<void> take_read_text(ReadBudget& budget, std::uint64_t bytes) {
  if (budget.text_bytes_left < bytes) return std::unexpected(read_budget_error());
  budget.text_bytes_left -= bytes;
  return {};
}

// A path holds only the references now being followed, so an object may appear in several branches
// but not inside itself. The depth limits keep it short enough for a linear search.
bool on_path(const std::vector<cos::ObjectId>& path, cos::ObjectId id) {
  return std::ranges::find(path, id) != path.end();
}

// The value texts of a field node's /V.
Result<std::vector<std::string>> fdf_value_texts(const cos::Document& fdf, const cos::Object& value,
                                                 ReadBudget& budget) {
  // A string or name gives one text and an array gives one for each of its strings, other items
  // being passed over. Any other value gives no texts, which is not an error.
  std::vector<std::string> texts;
  const cos::ObjectPtr resolved = fdf.resolve(value);
  if (const cos::StringValue* text = resolved->as_string()) {
    texts.push_back(cos::decode_text_string(text->bytes));
  } else if (const std::optional<std::string_view> name = resolved->as_name()) {
    texts.push_back(forms::encode_name(*name));
  } else if (const cos::Array* items = resolved->as_array()) {
    // Items are paid for before they are resolved, and the texts kept are paid for again below: an
    // array of three strings takes 3 + 3 = 6 values.
    VEXA_XFDF_CHECK(take_read_values(budget, items->size()));
    for (const cos::Object& item : *items) {
      const cos::ObjectPtr element = fdf.resolve(item);
      if (const cos::StringValue* text = element->as_string())
        texts.push_back(cos::decode_text_string(text->bytes));
    }
  }
  // Text is charged by its decoded length, not by the bytes stored in the file.
  std::uint64_t bytes = 0;
  for (const std::string& text : texts) bytes = saturating_add(bytes, text.size());
  VEXA_XFDF_CHECK(take_read_values(budget, texts.size()));
  VEXA_XFDF_CHECK(take_read_text(budget, bytes));
  return texts;
}

}  // namespace

// A subtype counts as a comment exactly when element_for_subtype has an element for it, so
// extending that mapping also widens the FDF export.
bool is_fdf_comment_subtype(std::string_view subtype) { return element_for_subtype(subtype).has_value(); }

// A list of what is kept, so an unknown key is refused. Private keys pass here, but
// read_fdf_annotation goes on to drop those whose value isn't plain.
bool is_imported_annotation_key(std::string_view key) {
  if (is_private_annotation_key(key)) return true;
  return std::ranges::find(kImportedAnnotationKeys, key) != std::end(kImportedAnnotationKeys);
}

// The shift by 20 turns bytes into MiB for the message: 67108864 would be shown as 64.
ExchangeError read_budget_error() {
  return ExchangeError::unreadable(messages::read_budget(READ_VALUE_LIMIT, READ_TEXT_LIMIT >> 20));
}

// Gives the string in written form, delimiters included, ready to append to a body. The same
// encoder and writer serve the array values in write_fields.
std::string fdf_text_string(std::string_view text) {
  cos::Bytes out;
  cos::writer::write_object(cos::Object::string(cos::encode_text_string(text)), out);
  return std::string(out.begin(), out.end());
}

// The body is built first and only refers to the further objects by number; they are completed
// afterwards and joined to it by assemble_file. Any failure returns before that, so no partial
// file comes out.
Result<std::string> export_fdf(const cos::Document& document, bool include_comments, bool include_fields,
                               std::string_view file_name) {
  // An overlong name is reported as the data limit, the same one the charge below can reach.
  if (file_name.size() > FDF_FILE_NAME_LIMIT) return std::unexpected(limit_error(messages::kLimitData));
  ExportBudget budget(document);
  VEXA_XFDF_CHECK(budget.take_data(saturating_mul(kFileNameUnitsPerByte, file_name.size())));
  cos::Bytes body;
  append(body, "<< /FDF << ");
  // With both switches off the file still has its /FDF dictionary, holding only /F.
  if (include_fields) VEXA_XFDF_CHECK(write_fields(budget, body));
  if (include_comments) VEXA_XFDF_CHECK(write_comments(budget, body));
  append(body, "/F ");
  append(body, fdf_text_string(file_name));
  append(body, " >> >>");
  // Has to follow write_comments, which fills the pending list, and precede assemble_file, which
  // would otherwise write null placeholders. Without comments the list is empty.
  VEXA_XFDF_CHECK(copy_pending(budget));
  return assemble_file(body, budget.objects);
}

// A failure to open becomes Unreadable rather than Cos, so its message says that the file can't be
// read.
Result<cos::Document> open_fdf(std::string_view bytes) {
  std::expected<cos::Document, cos::Error> opened =
      cos::Document::open(cos::ByteBuffer::make(bytes.begin(), bytes.end()), FDF_DECODE_LIMIT);
  if (!opened) return std::unexpected(ExchangeError::unreadable(opened.error().fmt()));
  return std::move(*opened);
}

// A trailer without a /Root reference makes the file unreadable. A root that leads to no /FDF
// dictionary, as in an ordinary PDF, means it isn't form data.
Result<cos::Dictionary> read_fdf_dictionary(const cos::Document& fdf) {
  const std::optional<cos::ObjectId> root = fdf.trailer.get_reference("Root");
  if (!root) return std::unexpected(unreadable(messages::kNoRoot));
  const cos::ObjectPtr catalog = fdf.get_object(root->number, root->generation);
  const cos::Dictionary* catalog_dict = dictionary_of(*catalog);
  if (!catalog_dict) return std::unexpected(ExchangeError::not_form_data());
  const cos::Object* entry = catalog_dict->get("FDF");
  if (!entry) return std::unexpected(ExchangeError::not_form_data());
  std::optional<cos::Dictionary> dict = fdf.resolve_dictionary(*entry);
  if (!dict) return std::unexpected(ExchangeError::not_form_data());
  return std::move(*dict);
}

// Goes depth first and adds a node's own value before those of its kids. A node "a" with a kid "b"
// gives "a" and then "a.b", each only if it has a /V.
Result<void> read_fdf_fields(const cos::Document& fdf, std::span<const cos::Object> nodes,
                             std::string_view parent_name, std::size_t level,
                             std::vector<cos::ObjectId>& path, ReadBudget& budget,
                             std::vector<DataField>& out) {
  // Deeper nodes are passed over without an error. The top nodes are level 0, so the level equal
  // to FDF_FIELD_LEVELS is still read.
  if (level > FDF_FIELD_LEVELS) return {};
  for (const cos::Object& node : nodes) {
    // Charged before any test, so nodes that end up skipped also use up the budget. This bounds
    // the work when many nodes share the same kids.
    VEXA_XFDF_CHECK(take_read_values(budget, 1));
    const std::optional<cos::ObjectId> id = node.as_reference();
    // A node that is its own ancestor is skipped, which ends loops through /Kids.
    if (id && on_path(path, *id)) continue;
    // Keeps a referenced node alive while `dict` points into it, through the recursion into its
    // kids as well.
    const cos::ObjectPtr fetched = id ? fdf.get_object(id->number, id->generation) : cos::ObjectPtr();
    const cos::Dictionary* dict = dictionary_of(id ? *fetched : node);
    if (!dict) continue;
    const cos::Object* title = dict->get("T");
    // A node without a string in /T is skipped together with its kids, since their names could not
    // be built.
    if (!title) continue;
    const cos::ObjectPtr title_value = fdf.resolve(*title);
    const cos::StringValue* title_string = title_value->as_string();
    if (!title_string) continue;
    const std::string part = cos::decode_text_string(title_string->bytes);
    // An empty parent name adds no leading dot.
    std::string name = parent_name.empty() ? part : fmt::format("{}.{}", parent_name, part);
    // The full name is charged, parent parts included, so a long parent name counts again for
    // every kid.
    VEXA_XFDF_CHECK(take_read_text(budget, name.size()));
    if (const cos::Object* value = dict->get("V")) {
      VEXA_XFDF_TRY(texts, fdf_value_texts(fdf, *value, budget));
      // `name` is copied here because the kids below still need it as their parent name.
      out.push_back({name, std::move(texts)});
    }
    if (const cos::Object* kids = dict->get("Kids")) {
      const cos::ObjectPtr kids_value = fdf.resolve(*kids);
      if (const cos::Array* items = kids_value->as_array()) {
        if (id) path.push_back(*id);
        // The result is held back until the path has been popped, so the path is restored on
        // failure too. Only references are pushed, as a direct node can't contain itself.
        Result<void> read = read_fdf_fields(fdf, *items, name, level + 1, path, budget, out);
        if (id) path.pop_back();
        VEXA_XFDF_CHECK(std::move(read));
      }
    }
  }
  return {};
}

Result<std::vector<DataField>> read_fdf_records(const cos::Document& fdf, const cos::Dictionary& root,
                                                ReadBudget& budget) {
  std::vector<DataField> records;
  const cos::Object* fields = root.get("Fields");
  // A missing or non-array /Fields gives an empty list, not an error: an FDF file may carry
  // comments alone.
  if (!fields) return records;
  const cos::ObjectPtr nodes = fdf.resolve(*fields);
  const cos::Array* items = nodes->as_array();
  if (!items) return records;
  std::vector<cos::ObjectId> path;
  VEXA_XFDF_CHECK(read_fdf_fields(fdf, *items, "", 0, path, budget, records));
  return records;
}

// Puts the target in place of each reference, so the result holds no links into `fdf`. An object
// referred to twice is copied and charged twice, which lets the budget bound how far shared
// objects can expand.
Result<cos::Object> resolve_fdf_value(const cos::Document& fdf, const cos::Object& value, std::size_t level,
                                      std::vector<cos::ObjectId>& path, ReadBudget& budget) {
  VEXA_XFDF_CHECK(take_read_values(budget, 1));
  // Too deep a value reads as null and the rest is kept. Following a reference counts as a level
  // too, so chains of references also end here.
  if (level > FDF_VALUE_DEPTH) return cos::Object::null();
  switch (value.kind()) {
    case cos::Kind::Null:
    case cos::Kind::Boolean:
    case cos::Kind::Integer:
    case cos::Kind::Real:
      return value;
    case cos::Kind::String:
      VEXA_XFDF_CHECK(take_read_text(budget, value.as_string()->bytes.size()));
      return value;
    case cos::Kind::Name:
      VEXA_XFDF_CHECK(take_read_text(budget, value.as_name()->size()));
      return value;
    case cos::Kind::Array: {
      cos::Array out;
      out.reserve(value.as_array()->size());
      for (const cos::Object& item : *value.as_array()) {
        VEXA_XFDF_TRY(resolved, resolve_fdf_value(fdf, item, level + 1, path, budget));
        out.push_back(std::move(resolved));
      }
      return cos::Object::array(std::move(out));
    }
    case cos::Kind::Dictionary: {
      cos::Dictionary out;
      out.reserve(value.as_dictionary()->size());
      for (const cos::Dictionary::Entry& entry : value.as_dictionary()->entries()) {
        VEXA_XFDF_TRY(resolved, resolve_fdf_value(fdf, entry.value, level + 1, path, budget));
        out.set(entry.key, std::move(resolved));
      }
      return cos::Object::dictionary(std::move(out));
    }
    case cos::Kind::Stream:
      return cos::Object::null();
    case cos::Kind::Reference: {
      const cos::ObjectId id = *value.as_reference();
      // A reference back to an object being resolved becomes null: if object 5 holds an array with
      // a reference to 5, that item reads as null.
      if (on_path(path, id)) return cos::Object::null();
      path.push_back(id);
      const cos::ObjectPtr target = fdf.get_object(id.number, id.generation);
      Result<cos::Object> resolved = resolve_fdf_value(fdf, *target, level + 1, path, budget);
      // Popped before the result is returned, whether or not it is an error, so siblings may refer
      // to the same object.
      path.pop_back();
      return resolved;
    }
  }
  return cos::Object::null();
}

// Anything that doesn't resolve to a boolean counts as false.
bool read_bool(const cos::Document& document, const cos::Object& value) {
  return document.resolve(value)->as_bool().value_or(false);
}

// An element that isn't a dictionary gives an empty optional, which callers can tell from an error
// such as an exhausted budget.
Result<std::optional<FdfAnnotation>> read_fdf_annotation(const cos::Document& fdf, const cos::Object& element,
                                                         ReadBudget& budget) {
  const cos::ObjectPtr resolved = fdf.resolve(element);
  const cos::Dictionary* dict = dictionary_of(*resolved);
  if (!dict) return std::optional<FdfAnnotation>();
  FdfAnnotation annotation;
  annotation.id = element.as_reference();
  std::vector<cos::ObjectId> path;
  // With the comment's own id on the path, an entry that refers back to the comment reads as null
  // instead of nesting a copy of it.
  if (annotation.id) path.push_back(*annotation.id);
  // The dictionary itself counts as the value at level 0; its entries are
  // read one level below it.
  VEXA_XFDF_CHECK(take_read_values(budget, 1));
  annotation.dictionary.reserve(dict->size());
  for (const cos::Dictionary::Entry& entry : dict->entries()) {
    if (entry.key == "IRT") {
      // Kept as written, not resolved: resolving would put a copy of the other comment here and
      // lose the reference that identifies it.
      annotation.in_reply_to = entry.value;
      continue;
    }
    if (entry.key == "Popup") {
      // A /Popup that isn't a dictionary is ignored and the comment is still read.
      if (std::optional<cos::Dictionary> popup = fdf.resolve_dictionary(entry.value)) {
        annotation.popup = std::move(*popup);
      }
      continue;
    }
    // Actions, scripts and everything else that an imported comment may
    // not carry stay in the file, unread.
    if (!is_imported_annotation_key(entry.key)) continue;
    const bool is_private = is_private_annotation_key(entry.key);
    VEXA_XFDF_TRY(value, resolve_fdf_value(fdf, entry.value, 1, path, budget));
    // Drops only this entry, not the comment. The test needs the resolved value, so what was read
    // for it stays charged.
    if (is_private && !is_plain_value(value, 0)) continue;
    annotation.dictionary.set(entry.key, std::move(value));
  }
  return std::optional<FdfAnnotation>(std::move(annotation));
}

}  // namespace vexa::xfdf
