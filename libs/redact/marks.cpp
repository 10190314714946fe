// Reading and removing redaction marks, and the reason-code sets.
#include "redact/marks.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "annot/pages.hpp"
#include "annot/editing/threads.hpp"
#include "redact/utf8_text.hpp"

namespace vexa::redact {

namespace {

// Turns the Redact annotations of each page into marks, deletes them together with what hangs on
// them, and serves fixed sets of reason codes. Reading runs page by page: the areas come from
// /QuadPoints or else /Rect, then the colour, text and font are filled in from the same
// dictionary. Removal starts with a fresh read, so a Redact annotation that could not become a
// mark is not selected. It then gathers replies and pop-ups across the whole document and rewrites
// the affected /Annots lists. The reason codes share no state with the marks.
constexpr std::string_view kRedactSubtype = "Redact";
constexpr std::size_t kQuadNumbers = 8;
// Used when /Q yields no integer; it matches the default in RedactionMark.
constexpr std::uint8_t kDefaultAlignment = 1;
constexpr std::uint8_t kLastAlignment = 2;

// The order matters: join_codes writes codes in the order of these arrays, whatever order the
// caller gives.
constexpr std::array<std::string_view, 16> kFoiaCodes = {
    "(b)(1)(A)", "(b)(1)(B)", "(b)(2)",    "(b)(3)(A)", "(b)(3)(B)", "(b)(4)",    "(b)(5)", "(b)(6)",
    "(b)(7)(A)", "(b)(7)(B)", "(b)(7)(C)", "(b)(7)(D)", "(b)(7)(E)", "(b)(7)(F)", "(b)(8)", "(b)(9)"};
constexpr std::array<std::string_view, 10> kPrivacyActCodes = {
    "(d)(5)", "(j)(1)", "(j)(2)", "(k)(1)", "(k)(2)", "(k)(3)", "(k)(4)", "(k)(5)", "(k)(6)", "(k)(7)"};
// The spans point at the constexpr arrays above, which live as long as the program, so copies of
// an entry stay valid.
const std::array<ReasonCodeSet, 2> kCodeSets = {
    ReasonCodeSet{"foia", msg::kFoiaTitle, kFoiaCodes},
    ReasonCodeSet{"privacy-act", msg::kPrivacyActTitle, kPrivacyActCodes},
};

// The pointer leads into `object`, so the caller must keep that object alive while using it. A
// stream answers with its own dictionary, anything else with null.
const cos::Dictionary* dictionary_of(const cos::Object& object) {
  if (const cos::Dictionary* dict = object.as_dictionary()) return dict;
  if (const cos::Stream* stream = object.as_stream()) return &stream->dict;
  return nullptr;
}

bool is_redact(const cos::Document& document, const cos::Dictionary& annotation) {
  const cos::Object* subtype = annotation.get("Subtype");
  return subtype && document.resolve(*subtype)->is_name(kRedactSubtype);
}

// The complete groups of eight finite numbers of /QuadPoints.
std::vector<Quad> quad_points(const cos::Document& document, const cos::Dictionary& annotation) {
  std::vector<Quad> quads;
  const cos::Object* stored = annotation.get("QuadPoints");
  if (!stored) return quads;
  const cos::ObjectPtr value = document.resolve(*stored);
  const cos::Array* items = value->as_array();
  if (!items) return quads;
  // Non-numbers are dropped before grouping, and an incomplete last group is ignored: 18 numbers
  // give quads from 0 and 8, and the last two are left over because 16 + 8 exceeds 18.
  const std::vector<double> numbers = array_numbers(*items);
  for (std::size_t start = 0; start + kQuadNumbers <= numbers.size(); start += kQuadNumbers) {
    Quad quad;
    std::copy_n(numbers.begin() + static_cast<std::ptrdiff_t>(start), kQuadNumbers, quad.begin());
    // One infinite or NaN number discards its own group only. If no group is left, scan_page falls
    // back to /Rect.
    if (std::all_of(quad.begin(), quad.end(), [](double n) { return std::isfinite(n); })) quads.push_back(quad);
  }
  return quads;
}

std::optional<Rgb> interior_colour(const cos::Document& document, const cos::Dictionary& annotation) {
  const cos::Object* stored = annotation.get("IC");
  if (!stored) return std::nullopt;
  const cos::ObjectPtr value = document.resolve(*stored);
  const cos::Array* items = value->as_array();
  if (!items) return std::nullopt;
  const std::vector<double> n = array_numbers(*items);
  // The count of numbers picks the colour space: grey, RGB or CMYK. Any other count, an empty
  // array included, gives no colour and therefore no box.
  switch (n.size()) {
    case 1:
      return Rgb{n[0], n[0], n[0]};
    case 3:
      return Rgb{n[0], n[1], n[2]};
    case 4:
      // Black scales each channel: 0 1 1 0.5 gives red 1 * 0.5 = 0.5, and green and blue 0 * 0.5 =
      // 0. Nothing is clamped here.
      return Rgb{(1 - n[0]) * (1 - n[3]), (1 - n[1]) * (1 - n[3]), (1 - n[2]) * (1 - n[3])};
    default:
      return std::nullopt;
  }
}

// A decimal real: an optional sign, digits with an optional point, an
// optional exponent; "inf" and "nan" are read as well, and judged by the
// callers.
std::optional<double> parse_real(std::string_view token) {
  // std::from_chars takes a minus but no plus, so one plus is stripped first; the next check turns
  // away a second one.
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  if (token.empty() || token.front() == '+') return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  // The whole token has to be a number: "12pt" stops at "p" and gives none, as does a value out of
  // range for a double.
  if (error != std::errc() || end != token.data() + token.size()) return std::nullopt;
  return value;
}

OverlayFont font_of(std::string_view token) {
  while (!token.empty() && token.front() == '/') token.remove_prefix(1);
  if (token == "TiRo" || token == "Times-Roman" || token == "TimesRoman") return OverlayFont::TimesRoman;
  if (token == "Cour" || token == "Courier") return OverlayFont::Courier;
  return OverlayFont::Helvetica;
}

// Font, size and text colour from a default appearance string.
void read_appearance(std::string_view da, RedactionMark& mark) {
  // The string is decoded before it is split, so that Unicode white space separates tokens as well
  // as ASCII blanks do.
  std::vector<std::string> tokens;
  std::u32string current;
  for (char32_t c : utf8::decode_lenient(da)) {
    if (u_isUWhiteSpace(static_cast<UChar32>(c))) {
      if (!current.empty()) tokens.push_back(utf8::encode(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  // The last token has no white space after it to trigger the push in the loop.
  if (!current.empty()) tokens.push_back(utf8::encode(current));

  // Operands precede their operator, and the index checks keep i - 1 to i - 3 from wrapping below
  // zero. "/Cour 9 Tf 0 0 1 rg" sets Courier and size 9 at token 2, then blue at token 6. A later
  // colour operator replaces an earlier one.
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& op = tokens[i];
    if (op == "g" && i >= 1) {
      if (const auto v = parse_real(tokens[i - 1])) mark.text_colour = {*v, *v, *v};
    } else if (op == "rg" && i >= 3) {
      const auto r = parse_real(tokens[i - 3]), g = parse_real(tokens[i - 2]), b = parse_real(tokens[i - 1]);
      // All three operands must parse, otherwise the colour set so far stays whole.
      if (r && g && b) mark.text_colour = {*r, *g, *b};
    } else if (op == "Tf" && i >= 2) {
      mark.font = font_of(tokens[i - 2]);
      const auto v = parse_real(tokens[i - 1]);
      // Zero means automatic size when the overlay is drawn, so unreadable, NaN and negative sizes
      // end up there. NaN needs its own test because std::max(NaN, 0.0) returns NaN. Infinity
      // passes through.
      mark.font_size = v && !std::isnan(*v) ? std::max(*v, 0.0) : 0.0;
    }
  }
}

// Fills only what the dictionary itself describes; scan_page adds the areas, quads, page and id.
RedactionMark mark_of(const cos::Document& document, const cos::Dictionary& annotation) {
  RedactionMark mark;
  mark.interior = interior_colour(document, annotation);
  if (const cos::Object* stored = annotation.get("OverlayText")) {
    const cos::ObjectPtr value = document.resolve(*stored);
    if (const cos::StringValue* text = value->as_string()) {
      mark.overlay_text = cos::decode_text_string(text->bytes);
    }
  }
  if (const cos::Object* stored = annotation.get("DA")) {
    const cos::ObjectPtr value = document.resolve(*stored);
    if (const cos::StringValue* da = value->as_string()) read_appearance(da->bytes, mark);
  }
  if (const std::optional<std::int64_t> q = annotation.get_integer("Q")) {
    // Clamping comes before narrowing: 256 becomes 2, whereas a cast to eight bits first would
    // make it 0. Negative values become 0.
    mark.alignment = static_cast<std::uint8_t>(std::clamp<std::int64_t>(*q, 0, kLastAlignment));
  } else {
    mark.alignment = kDefaultAlignment;
  }
  const cos::Object* repeat = annotation.get("Repeat");
  mark.repeat = repeat && repeat->as_bool() == std::optional<bool>(true);
  return mark;
}

// Reads the marks of one page's entries into `scan`.
void scan_page(const cos::Document& document, const cos::Dictionary& page, std::size_t index,
               MarkScan& scan) {
  for (const cos::Object& entry : annots_of(document, page)) {
    // Keeps the fetched object alive, since `annotation` points into it until the end of the
    // iteration.
    cos::ObjectPtr held;
    const cos::Dictionary* annotation = nullptr;
    std::optional<cos::ObjectId> id = entry.as_reference();
    if (id) {
      held = document.get_object(id->number, id->generation);
      annotation = dictionary_of(*held);
    } else if (const cos::Dictionary* direct = entry.as_dictionary()) {
      // A direct Redact annotation has no id, so it can never be a mark.
      if (is_redact(document, *direct)) scan.unusable_pages.push_back(index);
      continue;
    }
    if (!annotation || !is_redact(document, *annotation)) continue;

    std::vector<Quad> quads = quad_points(document, *annotation);
    if (quads.empty()) {
      const std::optional<Rect> rect = rect_of(document, annotation->get("Rect"));
      if (!rect) {
        scan.unusable_pages.push_back(index);
        continue;
      }
      quads.push_back(rect_quad(*rect));
    }
    RedactionMark mark = mark_of(document, *annotation);
    // Areas are derived before the quads are moved away, and in the same order, so index i means
    // the same quadrilateral in both lists.
    for (const Quad& quad : quads) mark.areas.push_back(quad_bounds(quad));
    mark.quads = std::move(quads);
    mark.page = index;
    // The id is present here, because direct entries have already left the loop.
    mark.annotation = *id;
    scan.marks.push_back(std::move(mark));
  }
}

std::optional<cos::ObjectId> reference_at(const cos::Dictionary& dict, std::string_view key) {
  const cos::Object* value = dict.get(key);
  return value ? value->as_reference() : std::nullopt;
}

RedactError annot_error(const annot::Error& error) {
  if (error.kind() == annot::Error::Kind::Cos) return RedactError::cos(error.cos_error());
  return RedactError::message(error.fmt());
}

}  // namespace

MarkScan read_marks(const cos::Document& document) {
  MarkScan scan;
  const std::vector<pages::PageEntry> entries = pages::list(document);
  for (std::size_t index = 0; index < entries.size(); ++index) {
    scan_page(document, entries[index].dictionary, index, scan);
  }
  return scan;
}

Quad mark_quad(const RedactionMark& mark, std::size_t index) {
  // An index past both lists gives the corners of an all-zero rectangle instead of an out-of-range
  // read.
  if (index < mark.quads.size()) return mark.quads[index];
  return rect_quad(index < mark.areas.size() ? mark.areas[index] : Rect{});
}

Result<std::uint64_t> remove_marks(cos::Document& document,
                                   std::optional<std::span<const std::size_t>> pages) {
  const MarkScan scan = read_marks(document);
  IdSet selection;
  for (const RedactionMark& mark : scan.marks) {
    // No `pages` selects every mark, but an empty span selects nothing and ends in NoMarks.
    if (!pages || std::find(pages->begin(), pages->end(), mark.page) != pages->end()) {
      selection.insert(mark.annotation);
    }
  }
  if (selection.empty()) return std::unexpected(RedactError::no_marks());

  const std::vector<pages::PageEntry> entries = pages::list(document);
  // Replies (/IRT) and pop-ups (/Parent) by the id they point at.
  std::unordered_map<cos::ObjectId, std::vector<cos::ObjectId>, cos::ObjectIdHash> attached;
  // Entries of every page are indexed, not just of the chosen ones, because a reply or pop-up may
  // be listed on another page than its target.
  for (const cos::Object& entry : all_annotation_entries(document, entries)) {
    const cos::ObjectPtr value = document.resolve(entry);
    const cos::Dictionary* annotation = dictionary_of(*value);
    if (!annotation) continue;
    std::optional<cos::ObjectId> own = entry.as_reference();
    // A direct annotation has no id to follow, so the id of its pop-up stands in for it; with
    // neither, the entry is skipped.
    if (!own) own = reference_at(*annotation, "Popup");
    if (!own) continue;
    for (std::string_view key : {"IRT", "Parent"}) {
      if (const std::optional<cos::ObjectId> target = reference_at(*annotation, key)) {
        attached[*target].push_back(*own);
      }
    }
  }

  annot::Thread visited;
  std::vector<cos::ObjectId> work(selection.begin(), selection.end());
  // Follows links until nothing new turns up. With mark 10, reply 12 (/IRT 10) and pop-up 13
  // (/Parent 12), taking 10 queues 12, and taking 12 queues 13.
  while (!work.empty()) {
    const cos::ObjectId id = work.back();
    work.pop_back();
    // An annotation and its pop-up usually point at each other; without this check the loop would
    // not end.
    if (!visited.insert(id).second) continue;
    if (const auto found = attached.find(id); found != attached.end()) {
      work.insert(work.end(), found->second.begin(), found->second.end());
    }
    const cos::ObjectPtr object = document.get_object(id.number, id.generation);
    if (const cos::Dictionary* dict = object->as_dictionary()) {
      // The forward link also catches a pop-up that has no /Parent or is listed on no page.
      if (const std::optional<cos::ObjectId> popup = reference_at(*dict, "Popup")) work.push_back(*popup);
    }
  }

  // Every change is worked out before anything is stored, so a page that
  // cannot take its new list (a page written directly into /Kids has no id)
  // leaves the document as it was.
  std::vector<std::pair<cos::ObjectId, std::vector<cos::Object>>> updates;
  for (const pages::PageEntry& entry : entries) {
    std::vector<cos::Object> annots = annots_of(document, entry.dictionary);
    const std::size_t before = annots.size();
    std::erase_if(annots, [&](const cos::Object& item) { return annot::thread_members(item, visited); });
    // Pages that lose nothing are not rewritten, and a missing page id matters only where
    // something has to go.
    if (annots.size() == before) continue;
    if (entry.id == cos::ObjectId{})
      return std::unexpected(RedactError::cos(cos::Error::not_dictionary(entry.id)));
    updates.emplace_back(entry.id, std::move(annots));
  }
  for (auto& [page, annots] : updates) {
    if (auto stored = annot::set_page_annots(document, page, std::move(annots)); !stored) {
      return std::unexpected(annot_error(stored.error()));
    }
  }
  // What was removed must not survive in an earlier revision of the file.
  document.needs_full_save = true;
  document.fresh_id = true;
  // Counts the selected marks, not the replies and pop-ups that went with them.
  return static_cast<std::uint64_t>(selection.size());
}

// Returns a copy, which remove_marks edits before storing it. A missing or non-array /Annots reads
// as empty.
std::vector<cos::Object> annots_of(const cos::Document& document, const cos::Dictionary& page) {
  const cos::Object* stored = page.get("Annots");
  if (!stored) return {};
  const cos::ObjectPtr value = document.resolve(*stored);
  const cos::Array* items = value->as_array();
  return items ? *items : std::vector<cos::Object>{};
}

std::optional<Rect> rect_of(const cos::Document& document, const cos::Object* value) {
  if (!value) return std::nullopt;
  const cos::ObjectPtr resolved = document.resolve(*value);
  const cos::Array* items = resolved->as_array();
  if (!items) return std::nullopt;
  std::vector<double> numbers;
  for (const cos::Object& item : *items) {
    // Elements may be references, so each is resolved, unlike in array_numbers. Non-numbers are
    // skipped, and a fifth number rejects the array.
    const cos::ObjectPtr element = document.resolve(item);
    if (!element->is_number()) continue;
    numbers.push_back(*element->as_number());
    if (numbers.size() > 4) return std::nullopt;
  }
  if (numbers.size() != 4) return std::nullopt;
  if (!std::all_of(numbers.begin(), numbers.end(), [](double n) { return std::isfinite(n); })) {
    return std::nullopt;
  }
  // The corners may be stored in either order: 50 80 10 20 becomes 10 20 50 80.
  return Rect{std::min(numbers[0], numbers[2]), std::min(numbers[1], numbers[3]),
              std::max(numbers[0], numbers[2]), std::max(numbers[1], numbers[3])};
}

std::vector<double> array_numbers(std::span<const cos::Object> values) {
  std::vector<double> numbers;
  numbers.reserve(values.size());
  for (const cos::Object& value : values) {
    if (value.is_number()) numbers.push_back(*value.as_number());
  }
  return numbers;
}

std::vector<cos::Object> all_annotation_entries(const cos::Document& document,
                                                std::span<const pages::PageEntry> pages) {
  std::vector<cos::Object> entries;
  for (const pages::PageEntry& page : pages) {
    std::vector<cos::Object> annots = annots_of(document, page.dictionary);
    entries.insert(entries.end(), std::make_move_iterator(annots.begin()),
                   std::make_move_iterator(annots.end()));
  }
  return entries;
}

std::optional<ReasonCodeSet> reason_code_set(std::string_view name) {
  for (const ReasonCodeSet& set : kCodeSets) {
    if (set.name == name) return set;
  }
  return std::nullopt;
}

std::span<const ReasonCodeSet> reason_code_sets() { return kCodeSets; }

std::expected<std::string, std::string> join_codes(const ReasonCodeSet& set,
                                                   std::span<const std::string> codes) {
  // Every code is checked before any text is built, so an unknown one yields an error and no
  // partial text.
  for (const std::string& code : codes) {
    if (std::find(set.codes.begin(), set.codes.end(), code) == set.codes.end()) return std::unexpected(code);
  }
  std::string text;
  // Walking the set instead of the input gives the order and drops duplicates: (b)(6), (b)(4),
  // (b)(6) becomes "(b)(4), (b)(6)". No codes give an empty text.
  for (std::string_view code : set.codes) {
    if (std::find(codes.begin(), codes.end(), code) == codes.end()) continue;
    if (!text.empty()) text += msg::kCodeSeparator;
    text += code;
  }
  return text;
}

}  // namespace vexa::redact
