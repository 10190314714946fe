/*
 * Reads link annotations out of a PDF document's /Annots arrays and writes new, changed or
 * shortened arrays back. Listing walks the pages once, turning each link dictionary into a
 * LinkInfo whose (page, index) pair is what link_at later uses to find the same entry for editing
 * or deleting, so indexes go stale once an array changes. Writing funnels through check_area,
 * web_address_for_link, set_border and set_target, which hold the rules for what may be stored.
 * Adding and bulk removal work on a trial copy of the document and move it over the caller's only
 * at the end, while edit_link prepares a separate dictionary and stores it in one replacement.
 */
#include "annot/links/links.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "annot/arrays.hpp"
#include "annot/pages.hpp"
#include "cos/utf8.hpp"

namespace vexa::annot::links {
namespace {

// Lets object ids key the hash containers below. The number is widened to 64 bits before the
// shift, so its high bits are not lost when the generation is put beneath it.
struct IdHash {
  std::size_t operator()(const cos::ObjectId& id) const noexcept {
    return std::hash<std::uint64_t>{}((std::uint64_t{id.number} << 16) | id.generation);
  }
};

// A one-letter name stored directly under the key.
std::optional<char> letter_name(const cos::Dictionary& dict, std::string_view key) {
  // A longer name gives nothing rather than its first letter, so a /S of "Dashed" is not taken for
  // "D".
  const std::optional<std::string_view> name = dict.get_name(key);
  if (!name || name->size() != 1) return std::nullopt;
  return (*name)[0];
}

// One listing pass over a document. The set of listed objects and the address budget build up
// during run() and are not reset, so a Lister serves one run; it holds the document by reference,
// which must outlive it.
class Lister {
 public:
  explicit Lister(const cos::Document& document) : document_(document) {}

  std::vector<LinkInfo> run() {
    const auto ids = page_ids(document_);
    if (!ids) return {};
    page_numbers_.reserve(ids->size());
    // The whole map is filled before any link is read, because a link on page 0 may lead to a
    // later page. emplace keeps the first entry, so a page object that occurs twice in the tree is
    // reported under its lowest number.
    for (std::uint64_t page = 0; page < ids->size(); ++page) page_numbers_.emplace((*ids)[page], page);

    std::vector<LinkInfo> links;
    for (std::uint64_t page = 0; page < ids->size(); ++page) {
      const std::vector<cos::Object> annots = page_annots(document_, (*ids)[page]);
      // The index counts entries of every kind, also those skipped below, so that it can be handed
      // to link_at unchanged. In an array holding a note, a link and a link, the links get indexes
      // 1 and 2.
      for (std::uint64_t index = 0; index < annots.size(); ++index) {
        const cos::Object& entry = annots[index];
        const std::optional<cos::ObjectId> id = entry.as_reference();
        // insert reports false for an object seen earlier, on this page or a previous one, so a
        // shared link shows up at its first place only. Inline dictionaries have no id and cannot
        // be matched this way.
        if (id && !listed_.insert(*id).second) continue;
        const cos::ObjectPtr resolved = document_.resolve(entry);
        const cos::Dictionary* dict = resolved ? dictionary_of(*resolved) : nullptr;
        if (!dict) continue;
        const cos::Object* subtype = dict->get("Subtype");
        if (!subtype || !subtype->is_name("Link")) continue;
        // read_link knows only the dictionary; the position and id are filled in here. A link
        // without a usable /Rect is dropped, but its index stays used.
        if (std::optional<LinkInfo> link = read_link(*dict)) {
          link->page = page;
          link->index = index;
          link->id = id;
          links.push_back(std::move(*link));
        }
      }
    }
    return links;
  }

 private:
  std::optional<LinkInfo> read_link(const cos::Dictionary& dict) {
    const std::vector<double> rect = number_list(document_, dict.get("Rect"));
    // Without exactly four numbers there is no area to report, and the whole link is left out.
    // Corners may come in either order: 100 700 50 720 is listed as 50, 700, 100, 720.
    if (rect.size() != 4) return std::nullopt;
    LinkInfo link;
    // fmin and fmax take the other coordinate when one is not a number.
    link.rect = {std::fmin(rect[0], rect[2]), std::fmin(rect[1], rect[3]), std::fmax(rect[0], rect[2]),
                 std::fmax(rect[1], rect[3])};
    link.target = target_of(dict);
    read_border(dict, link);
    // Only a three-number colour is taken over. An absent /C, or one with another count of
    // numbers, leaves the LinkInfo default of 0, 0, 1.
    if (const std::vector<double> colour = number_list(document_, dict.get("C")); colour.size() == 3) {
      link.colour = {colour[0], colour[1], colour[2]};
    }
    // A missing /H is read as 'I', and an unknown letter ends in the default branch, so both are
    // listed as Invert.
    switch (letter_name(dict, "H").value_or('I')) {
      case 'N':
        link.highlight = LinkHighlight::None;
        break;
      case 'O':
        link.highlight = LinkHighlight::Outline;
        break;
      case 'P':
        link.highlight = LinkHighlight::Inset;
        break;
      default:
        link.highlight = LinkHighlight::Invert;
    }
    return link;
  }

  // A destination's page: the page its first element names, or the page
  // number it holds; anything else counts as a named destination.
  ListedTarget destination(const cos::Object* value) const {
    // Each failed step falls through to the answer at the end: no value, a value that is not an
    // array, an empty array, or a reference to an object that is not one of the document's pages.
    if (value) {
      const cos::ObjectPtr resolved = document_.resolve(*value);
      const cos::Array* array = resolved ? resolved->as_array() : nullptr;
      if (array && !array->empty()) {
        const cos::Object& first = array->front();
        if (const std::optional<cos::ObjectId> page = first.as_reference()) {
          if (auto found = page_numbers_.find(*page); found != page_numbers_.end()) {
            return ListedTarget::to_page(found->second);
          }
        } else if (const std::optional<std::int64_t> number = first.as_integer(); number && *number >= 0) {
          // The number is passed on as the file gives it and is not compared with the page count,
          // so a user of the listing has to check it before opening that page. A negative number
          // never gets here, which keeps the cast from wrapping.
          return ListedTarget::to_page(static_cast<std::uint64_t>(*number));
        }
      }
    }
    return ListedTarget::other("named destination");
  }

  ListedTarget target_of(const cos::Dictionary& dict) {
    // /Dest wins over /A: when the key is there the action is not looked at, even if the
    // destination turns out unreadable. set_target removes the other key for this reason.
    if (const cos::Object* dest = dict.get("Dest")) return destination(dest);
    const cos::Object* action_value = dict.get("A");
    const cos::ObjectPtr action_object = action_value ? document_.resolve(*action_value) : nullptr;
    const cos::Dictionary* action = action_object ? action_object->as_dictionary() : nullptr;
    const std::optional<std::string_view> type = action ? action->get_name("S") : std::nullopt;
    if (!type) return ListedTarget::other("no action");
    // A GoTo action without /D passes null, which destination() reports as a named destination.
    // Types other than GoTo and URI are listed under their own name.
    if (*type == "GoTo") return destination(action->get("D"));
    if (*type != "URI") return ListedTarget::other(std::string(*type));

    std::string_view raw;
    const cos::Object* uri_value = action->get("URI");
    const cos::ObjectPtr uri = uri_value ? document_.resolve(*uri_value) : nullptr;
    // When /URI is missing or not a string, raw stays empty and the link is still listed as a web
    // address, with nothing charged to the budget.
    if (const cos::StringValue* string = uri ? uri->as_string() : nullptr) raw = string->bytes;
    // The raw size is tested first so that an oversized string is not even decoded. Decoding can
    // change the length, so the result is measured again before it is charged.
    if (raw.size() > budget_) return ListedTarget::other("web address too long");
    std::string address = cos::utf8_lossy(raw);
    if (address.size() > budget_) return ListedTarget::other("web address too long");
    // The budget is shared by all links of the run. An address that does not fit costs nothing, so
    // a shorter one later in the document can still be listed in full.
    budget_ -= address.size();
    return ListedTarget::web_address(std::move(address));
  }

  // A /BS dictionary takes precedence, and /Border is consulted only when there is none. With
  // neither, the width is 1 and the border counts as visible.
  void read_border(const cos::Dictionary& dict, LinkInfo& link) const {
    double width = 1;
    const cos::Object* bs_value = dict.get("BS");
    const cos::ObjectPtr bs_object = bs_value ? document_.resolve(*bs_value) : nullptr;
    if (const cos::Dictionary* bs = bs_object ? bs_object->as_dictionary() : nullptr) {
      const cos::Object* w = bs->get("W");
      width = w && w->is_number() ? *w->as_number() : 1;
      const std::optional<char> style = letter_name(*bs, "S");
      // An absent style compares unequal to both letters, which leaves a solid border.
      link.dashed = style == 'D';
      link.underline = style == 'U';
    } else {
      const std::vector<double> border = number_list(document_, dict.get("Border"));
      // The width is the third number of /Border, so a shorter array keeps the default of 1.
      if (border.size() > 2) width = border[2];
    }
    // Zero, negative and not-a-number widths all fail this comparison and mean no border. The
    // width is then reported as 1, which gives an editor a usable value when the border is
    // switched on again.
    link.visible = width > 0;
    link.width = width > 0 ? width : 1;
  }

  const cos::Document& document_;
  std::unordered_map<cos::ObjectId, std::uint64_t, IdHash> page_numbers_;
  std::unordered_set<cos::ObjectId, IdHash> listed_;
  std::uint64_t budget_ = kWebAddressBudget;
};

constexpr std::string_view kHexDigits = "0123456789ABCDEF";

// Written out instead of using isspace, which depends on the locale and is undefined for negative
// char values.
bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_ascii_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (lower(text[i]) != prefix[i]) return false;
  return true;
}

// The scheme of a URI ([A-Za-z][A-Za-z0-9+.-]* before the first ':'),
// folded to lower case; empty when the text has none.
std::string scheme_of(std::string_view address) {
  const std::size_t colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = address[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && (i == 0 || !other)) return {};
    scheme.push_back(lower(c));
  }
  return scheme;
}

Error web_only() { return Error::invalid("a link can only open an http, https or mailto address"); }

cos::Object reals(std::span<const double> numbers) {
  cos::Array array;
  array.reserve(numbers.size());
  for (const double n : numbers) array.push_back(cos::Object::real(n));
  return cos::Object::array(std::move(array));
}

// Not-a-number is caught first because std::clamp would hand it back unchanged, its comparisons
// both being false.
double clamp_unit(double value) { return std::isnan(value) ? 0 : std::clamp(value, 0.0, 1.0); }

// Writes /Rect, /P and /F of a new link or /BS, /C and /H of any link.
void set_border(cos::Dictionary& dict, const LinkStyle& style) {
  double width = 0;
  // A hidden border is stored as width 0, which read_border turns back into visible = false. A
  // visible one never goes below 0.5, so it cannot vanish through rounding down to zero: 0.1
  // becomes 0.5 and 40 becomes 12.
  if (style.visible) width = std::isnan(style.width) ? 0.5 : std::clamp(style.width, 0.5, 12.0);
  cos::Dictionary bs;
  bs.set("W", cos::Object::real(width));
  // A border has one style letter, so dashed wins when both flags are set and the underline is not
  // stored.
  bs.set("S", cos::Object::name(style.dashed ? "D" : style.underline ? "U" : "S"));
  if (style.dashed) bs.set("D", cos::Object::array({cos::Object::integer(3)}));
  // The older /Border entry is dropped so that it cannot disagree with the /BS written next.
  dict.remove("Border");
  dict.set("BS", cos::Object::dictionary(std::move(bs)));
  const std::array<double, 3> colour{clamp_unit(style.colour[0]), clamp_unit(style.colour[1]),
                                     clamp_unit(style.colour[2])};
  dict.set("C", reals(colour));
  static constexpr std::string_view kHighlights[] = {"N", "I", "O", "P"};
  const auto h = static_cast<std::size_t>(style.highlight);
  // The table follows the numeric order of LinkHighlight, so the two must change together. A value
  // outside the enumeration falls back to "I" instead of reading past the table.
  dict.set("H", cos::Object::name(kHighlights[h < 4 ? h : 1]));
}

// Writes the target into a link dictionary; a None target leaves it alone.
// `pages` are the document's page ids.
std::expected<void, Error> set_target(cos::Dictionary& dict, const LinkTarget& target,
                                      std::span<const cos::ObjectId> pages, SchemePolicy policy) {
  // Each case does its check before touching the dictionary, so a refused target leaves it as it
  // was. Page and web targets remove each other's key, since a leftover /Dest would hide a new /A
  // when the link is read.
  switch (target.kind) {
    case LinkTarget::Kind::None:
      return {};
    case LinkTarget::Kind::Page: {
      if (target.page >= pages.size()) return std::unexpected(Error::page_missing(target.page));
      dict.remove("A");
      dict.set("Dest",
               cos::Object::array({cos::Object::reference(pages[target.page]), cos::Object::name("Fit")}));
      return {};
    }
    case LinkTarget::Kind::WebAddress: {
      auto address = web_address_for_link(target.address, policy);
      if (!address) return std::unexpected(address.error());
      cos::Dictionary action;
      action.set("S", cos::Object::name("URI"));
      action.set("URI", cos::Object::string(std::move(*address)));
      dict.remove("Dest");
      dict.set("A", cos::Object::dictionary(std::move(action)));
      return {};
    }
  }
  return {};
}

// Builds and stores a new link on the page; answers a reference to it.
std::expected<cos::Object, Error> new_link(cos::Document& document, cos::ObjectId page, const LinkRect& rect,
                                           const LinkTarget& target, const LinkStyle& style,
                                           std::span<const cos::ObjectId> pages, SchemePolicy policy) {
  const auto area = check_area(rect);
  if (!area) return std::unexpected(area.error());
  // set_target accepts None and writes nothing, which is right for an edit but would create a link
  // leading nowhere here.
  if (target.kind == LinkTarget::Kind::None)
    return std::unexpected(Error::invalid("choose a page or a web address"));
  cos::Dictionary dict;
  dict.set("Type", cos::Object::name("Annot"));
  dict.set("Subtype", cos::Object::name("Link"));
  dict.set("Rect", reals(*area));
  dict.set("P", cos::Object::reference(page));
  dict.set("F", cos::Object::integer(4));
  set_border(dict, style);
  if (auto written = set_target(dict, target, pages, policy); !written)
    return std::unexpected(written.error());
  // Adding the object comes last because it is the one step that changes the document; the checks
  // above return before it.
  return cos::Object::reference(document.add_dictionary(std::move(dict)));
}

// What link_at found. The ids of all pages come along so that edit_link can resolve a page target
// without walking the page tree again.
struct LinkAt {
  cos::ObjectId page;
  cos::ObjectId link;
  std::vector<cos::ObjectId> pages;
};

// The page and the link object at (page, index).
std::expected<LinkAt, Error> link_at(const cos::Document& document, std::uint64_t page, std::uint64_t index) {
  auto ids = page_ids(document);
  if (!ids) return std::unexpected(ids.error());
  if (page >= ids->size()) return std::unexpected(Error::page_missing(page));
  const cos::ObjectId page_id = (*ids)[page];
  const std::vector<cos::Object> annots = page_annots(document, page_id);
  if (index >= annots.size()) return std::unexpected(Error::comment_missing(page, index));
  const std::optional<cos::ObjectId> id = annots[index].as_reference();
  // Editing replaces a numbered object, and a dictionary written inside /Annots has no number to
  // replace. delete_link shares this limit; remove_links does not.
  if (!id) return std::unexpected(Error::invalid("an inline link can't be edited"));
  const cos::ObjectPtr object = document.get_object(id->number, id->generation);
  const cos::Dictionary* dict = object ? dictionary_of(*object) : nullptr;
  const cos::Object* subtype = dict ? dict->get("Subtype") : nullptr;
  // A missing object, one without a dictionary and an annotation of another type all end here, so
  // a stale index cannot change a note or a form field.
  if (!subtype || !subtype->is_name("Link"))
    return std::unexpected(Error::invalid("that annotation isn't a link"));
  // The id list is moved out, which is fine only because page_id was copied from it earlier.
  return LinkAt{page_id, *id, std::move(*ids)};
}

// Handles references and inline dictionaries alike. An entry that cannot be resolved is not a
// link, so remove_links leaves it in place.
bool is_link(const cos::Document& document, const cos::Object& entry) {
  const cos::ObjectPtr resolved = document.resolve(entry);
  const cos::Dictionary* dict = resolved ? dictionary_of(*resolved) : nullptr;
  const cos::Object* subtype = dict ? dict->get("Subtype") : nullptr;
  return subtype && subtype->is_name("Link");
}

}  // namespace

std::expected<LinkRect, Error> check_area(const LinkRect& rect) {
  for (const double v : rect)
    if (!std::isfinite(v))
      return std::unexpected(Error::invalid("the link area must have finite coordinates"));
  const LinkRect area{std::min(rect[0], rect[2]), std::min(rect[1], rect[3]), std::max(rect[0], rect[2]),
                      std::max(rect[1], rect[3])};
  const double width = area[2] - area[0];
  const double height = area[3] - area[1];
  // Finite corners can still be too far apart: from -1e308 to 1e308 the difference overflows to
  // infinity, so the size is tested too. A side of exactly 2 passes.
  if (!std::isfinite(width) || !std::isfinite(height) || width < 2 || height < 2)
    return std::unexpected(Error::invalid("the link area is too small or too large"));
  return area;
}

std::string encode_web_address(std::string_view address) {
  while (!address.empty() && ascii_space(address.front())) address.remove_prefix(1);
  while (!address.empty() && ascii_space(address.back())) address.remove_suffix(1);
  std::string out;
  out.reserve(address.size());
  for (const char c : address) {
    // char may be signed, and a byte such as 0xC3 would then be negative, failing the range test
    // correctly but giving a negative index into the hex digits.
    const auto byte = static_cast<unsigned char>(c);
    // The percent sign lies inside this range and is copied, so "%20" stays "%20" and encoding
    // twice changes nothing. A space becomes %20, and the UTF-8 bytes of é become %C3%A9.
    if (byte >= 33 && byte <= 126) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHexDigits[byte >> 4]);
      out.push_back(kHexDigits[byte & 15]);
    }
  }
  return out;
}

std::expected<std::string, Error> web_address_for_link(std::string_view address, SchemePolicy policy) {
  std::string encoded = encode_web_address(address);
  if (encoded.empty()) return std::unexpected(Error::invalid("type the web address first"));
  // Any skips every check on the scheme and adds no prefix; only the trimming, the encoding and
  // the test for emptiness still apply.
  if (policy == SchemePolicy::Any) return encoded;
  const std::string scheme = scheme_of(encoded);
  if (scheme.empty()) {
    if (!starts_with_ascii_case(encoded, "www.") || encoded.size() <= 4) return std::unexpected(web_only());
    return "http://" + encoded;
  }
  const std::string_view rest = std::string_view(encoded).substr(scheme.size() + 1);
  if (scheme == "http" || scheme == "https") {
    // A host must follow: "http:foo" and "http:///x" name no web page.
    if (rest.size() < 3 || !rest.starts_with("//") || rest[2] == '/') return std::unexpected(web_only());
    return encoded;
  }
  if (scheme == "mailto" && !rest.empty()) return encoded;
  return std::unexpected(web_only());
}

std::expected<std::uint64_t, Error> add_link(cos::Document& document, std::uint64_t page,
                                             const LinkRect& rect, const LinkTarget& target,
                                             const LinkStyle& style, SchemePolicy policy) {
  const auto ids = page_ids(document);
  if (!ids) return std::unexpected(ids.error());
  if (page >= ids->size()) return std::unexpected(Error::page_missing(page));
  const cos::ObjectId page_id = (*ids)[page];
  std::vector<cos::Object> annots = page_annots(document, page_id);
  // The link object is stored only once every check has passed, so a
  // refused request adds nothing to the file.
  cos::Document trial = document;
  auto link = new_link(trial, page_id, rect, target, style, *ids, policy);
  if (!link) return std::unexpected(link.error());
  // The new entry goes at the end, so the old count is its index and the indexes of existing
  // entries stay valid.
  const std::uint64_t index = annots.size();
  annots.push_back(std::move(*link));
  if (auto stored = set_page_annots(trial, page_id, std::move(annots)); !stored)
    return std::unexpected(stored.error());
  // Nothing can fail after this point; each earlier return throws the trial copy away and leaves
  // the caller's document untouched.
  document = std::move(trial);
  return index;
}

std::expected<void, Error> edit_link(cos::Document& document, std::uint64_t page, std::uint64_t index,
                                     const std::optional<LinkRect>& rect,
                                     const std::optional<LinkTarget>& target,
                                     const std::optional<LinkStyle>& style, SchemePolicy policy) {
  auto found = link_at(document, page, index);
  if (!found) return std::unexpected(found.error());
  // Changes gather in this separate dictionary and reach the document only through replace_object
  // at the end, so a refused area or target has no effect and no trial copy is needed.
  cos::Dictionary dict = load_dict(document, found->link);
  if (rect) {
    const auto area = check_area(*rect);
    if (!area) return std::unexpected(area.error());
    dict.set("Rect", reals(*area));
  }
  if (style) set_border(dict, *style);
  if (target) {
    if (auto written = set_target(dict, *target, found->pages, policy); !written)
      return std::unexpected(written.error());
  }
  // A link stored as a stream keeps its data: only its dictionary changes.
  const cos::ObjectPtr old = document.get_object(found->link.number, found->link.generation);
  cos::Object updated;
  if (const cos::Stream* stream = old ? old->as_stream() : nullptr) {
    cos::Stream copy = *stream;
    copy.dict = std::move(dict);
    updated = cos::Object::stream(std::move(copy));
  } else {
    updated = cos::Object::dictionary(std::move(dict));
  }
  // The object keeps its number and generation, so the entry in /Annots and other references to
  // the link go on working.
  auto stored = document.replace_object(found->link.number, found->link.generation, std::move(updated));
  if (!stored) return std::unexpected(Error::cos(stored.error()));
  return {};
}

std::expected<void, Error> delete_link(cos::Document& document, std::uint64_t page, std::uint64_t index) {
  auto found = link_at(document, page, index);
  if (!found) return std::unexpected(found.error());
  std::vector<cos::Object> annots = page_annots(document, found->page);
  // link_at has already checked the index against this page's array, so the iterator is in range.
  // Entries after the removed one move down by one, and callers deleting several links should go
  // from the highest index to the lowest.
  annots.erase(annots.begin() + static_cast<std::ptrdiff_t>(index));
  return set_page_annots(document, found->page, std::move(annots));
}

std::expected<std::uint64_t, Error> remove_links(cos::Document& document,
                                                 std::optional<std::span<const std::uint64_t>> pages) {
  const auto ids = page_ids(document);
  if (!ids) return std::unexpected(ids.error());
  // No list means every page starts chosen, whereas a list that is given but empty chooses none.
  // Page numbers past the end are ignored, and repeated ones do no harm.
  std::vector<bool> chosen(ids->size(), !pages.has_value());
  if (pages) {
    for (const std::uint64_t page : *pages)
      if (page < chosen.size()) chosen[page] = true;
  }
  cos::Document trial = document;
  std::uint64_t removed = 0;
  for (std::size_t page = 0; page < ids->size(); ++page) {
    if (!chosen[page]) continue;
    std::vector<cos::Object> annots = page_annots(trial, (*ids)[page]);
    // The result is the leftover tail after the surviving entries, not the survivors: for a link,
    // a note and a link, the note moves to the front and the tail has size 2, the number removed.
    const auto kept =
        std::ranges::remove_if(annots, [&](const cos::Object& entry) { return is_link(trial, entry); });
    const auto count = static_cast<std::uint64_t>(kept.size());
    // A page without links is not written back, so its /Annots stays exactly as it was.
    if (count == 0) continue;
    annots.erase(kept.begin(), kept.end());
    if (auto stored = set_page_annots(trial, (*ids)[page], std::move(annots)); !stored)
      return std::unexpected(stored.error());
    removed += count;
  }
  if (removed > 0) document = std::move(trial);
  return removed;
}

std::expected<std::uint64_t, Error> add_url_links(cos::Document& document, std::span<const UrlLinks> items,
                                                  const LinkStyle& style, SchemePolicy policy) {
  const auto ids = page_ids(document);
  if (!ids) return std::unexpected(ids.error());
  // This pass checks pages, addresses and areas before the document is copied. An item without
  // rectangles makes no link, but a bad page or address in it still refuses the whole request.
  for (const UrlLinks& item : items) {
    if (item.page >= ids->size()) return std::unexpected(Error::page_missing(item.page));
    if (auto address = web_address_for_link(item.web_address, policy); !address)
      return std::unexpected(address.error());
    for (const LinkRect& rect : item.rects)
      if (auto area = check_area(rect); !area) return std::unexpected(area.error());
  }
  cos::Document trial = document;
  // The new links per page, pages in the order they first appear.
  std::vector<std::pair<std::uint64_t, std::vector<cos::Object>>> added;
  std::unordered_map<std::uint64_t, std::size_t> slots;
  std::uint64_t created = 0;
  for (const UrlLinks& item : items) {
    // The slot is the page's position in the added list. For items on pages 4, 2 and 4, the first
    // two take slots 0 and 1, and the third finds slot 0 again, so its links join the first
    // item's.
    const auto [slot, fresh] = slots.try_emplace(item.page, added.size());
    if (fresh) added.emplace_back(item.page, std::vector<cos::Object>{});
    // This reference stays valid because the list grows only above, before it is taken, and not
    // while the rectangles are handled.
    std::vector<cos::Object>& page_links = added[slot->second].second;
    for (const LinkRect& rect : item.rects) {
      auto link = new_link(trial, (*ids)[item.page], rect, LinkTarget::web_address(item.web_address), style,
                           *ids, policy);
      if (!link) return std::unexpected(link.error());
      page_links.push_back(std::move(*link));
      ++created;
    }
  }
  // Grouping lets each page's array be read and written once, however many items name that page.
  // New links follow the existing entries in item order.
  for (auto& [page, links] : added) {
    if (links.empty()) continue;
    std::vector<cos::Object> annots = page_annots(trial, (*ids)[page]);
    annots.insert(annots.end(), std::make_move_iterator(links.begin()), std::make_move_iterator(links.end()));
    if (auto stored = set_page_annots(trial, (*ids)[page], std::move(annots)); !stored)
      return std::unexpected(stored.error());
  }
  document = std::move(trial);
  return created;
}

// Each call gets a fresh Lister, and with it the full address budget and an empty set of listed
// objects.
std::vector<LinkInfo> list_links(const cos::Document& document) { return Lister(document).run(); }

}  // namespace vexa::annot::links
