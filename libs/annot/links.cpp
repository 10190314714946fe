/*
 * Walks the pages in order and turns each Link annotation with a usable rectangle into a LinkInfo.
 * run first numbers the page objects, because a link may lead to a page that is reached later, and
 * then passes each annotation dictionary to read_link, which gets the target from target_of and
 * the border from read_border. The set of listed objects and the remaining byte budget for web
 * addresses are shared by the whole walk, so one Lister serves one listing.
 */
#include "annot/links.hpp"

#include <cmath>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "annot/arrays.hpp"
#include "annot/pages.hpp"
#include "cos/utf8.hpp"

namespace vexa::annot::links {
namespace {

// Packs the object number above the generation: object 5, generation 0 hashes the value 327680,
// generation 1 the value 327681.
struct IdHash {
  std::size_t operator()(const cos::ObjectId& id) const noexcept {
    return std::hash<std::uint64_t>{}((std::uint64_t{id.number} << 16) | id.generation);
  }
};

// A one-letter name stored directly under the key.
std::optional<char> letter_name(const cos::Dictionary& dict, std::string_view key) {
  const std::optional<std::string_view> name = dict.get_name(key);
  // A longer name counts as absent, so callers use their default instead of its first letter.
  if (!name || name->size() != 1) return std::nullopt;
  return (*name)[0];
}

class Lister {
 public:
  explicit Lister(const cos::Document& document) : document_(document) {}

  std::vector<LinkInfo> run() {
    const auto ids = page_ids(document_);
    if (!ids) return {};
    page_numbers_.reserve(ids->size());
    // Must be complete before the first link is read; destination looks pages up here.
    for (std::uint64_t page = 0; page < ids->size(); ++page) page_numbers_.emplace((*ids)[page], page);

    std::vector<LinkInfo> links;
    for (std::uint64_t page = 0; page < ids->size(); ++page) {
      const std::vector<cos::Object> annots = page_annots(document_, (*ids)[page]);
      for (std::uint64_t index = 0; index < annots.size(); ++index) {
        const cos::Object& entry = annots[index];
        const std::optional<cos::ObjectId> id = entry.as_reference();
        // The object is recorded before it is known to be a link, so a repeated reference is
        // skipped unresolved, on later pages too. Dictionaries written inside /Annots have no id
        // and are not compared.
        if (id && !listed_.insert(*id).second) continue;
        const cos::ObjectPtr resolved = document_.resolve(entry);
        const cos::Dictionary* dict = resolved ? dictionary_of(*resolved) : nullptr;
        if (!dict) continue;
        const cos::Object* subtype = dict->get("Subtype");
        if (!subtype || !subtype->is_name("Link")) continue;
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
  // Only the rectangle is required; other entries that are missing or malformed leave defaults.
  // run adds page, index and id.
  std::optional<LinkInfo> read_link(const cos::Dictionary& dict) {
    const std::vector<double> rect = number_list(document_, dict.get("Rect"));
    if (rect.size() != 4) return std::nullopt;
    LinkInfo link;
    // fmin and fmax take the other coordinate when one is not a number.
    link.rect = {std::fmin(rect[0], rect[2]), std::fmin(rect[1], rect[3]), std::fmax(rect[0], rect[2]),
                 std::fmax(rect[1], rect[3])};
    link.target = target_of(dict);
    read_border(dict, link);
    // A colour without exactly three numbers, such as a grey or CMYK one, leaves the default blue.
    if (const std::vector<double> colour = number_list(document_, dict.get("C")); colour.size() == 3) {
      link.colour = {colour[0], colour[1], colour[2]};
    }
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
    if (value) {
      const cos::ObjectPtr resolved = document_.resolve(*value);
      const cos::Array* array = resolved ? resolved->as_array() : nullptr;
      if (array && !array->empty()) {
        const cos::Object& first = array->front();
        // A reference to an object outside the page tree falls through to the named destination
        // below.
        if (const std::optional<cos::ObjectId> page = first.as_reference()) {
          if (auto found = page_numbers_.find(*page); found != page_numbers_.end()) {
            return ListedTarget::to_page(found->second);
          }
        } else if (const std::optional<std::int64_t> number = first.as_integer(); number && *number >= 0) {
          // The number is kept as written, without comparing it with the page count.
          return ListedTarget::to_page(static_cast<std::uint64_t>(*number));
        }
      }
    }
    return ListedTarget::other("named destination");
  }

  ListedTarget target_of(const cos::Dictionary& dict) {
    // When /Dest is present it decides alone and /A is not read.
    if (const cos::Object* dest = dict.get("Dest")) return destination(dest);
    const cos::Object* action_value = dict.get("A");
    const cos::ObjectPtr action_object = action_value ? document_.resolve(*action_value) : nullptr;
    const cos::Dictionary* action = action_object ? action_object->as_dictionary() : nullptr;
    const std::optional<std::string_view> type = action ? action->get_name("S") : std::nullopt;
    if (!type) return ListedTarget::other("no action");
    if (*type == "GoTo") return destination(action->get("D"));
    if (*type != "URI") return ListedTarget::other(std::string(*type));

    std::string_view raw;
    const cos::Object* uri_value = action->get("URI");
    const cos::ObjectPtr uri = uri_value ? document_.resolve(*uri_value) : nullptr;
    if (const cos::StringValue* string = uri ? uri->as_string() : nullptr) raw = string->bytes;
    if (raw.size() > budget_) return ListedTarget::other("web address too long");
    std::string address = cos::utf8_lossy(raw);
    // Checked again because the conversion may change the length; the subtraction below then
    // cannot wrap. A refused address costs nothing: with 10 bytes left, one of 12 is refused and a
    // following one of 8 still fits.
    if (address.size() > budget_) return ListedTarget::other("web address too long");
    budget_ -= address.size();
    return ListedTarget::web_address(std::move(address));
  }

  void read_border(const cos::Dictionary& dict, LinkInfo& link) const {
    double width = 1;
    const cos::Object* bs_value = dict.get("BS");
    const cos::ObjectPtr bs_object = bs_value ? document_.resolve(*bs_value) : nullptr;
    // A /BS dictionary replaces /Border entirely, even when it has no /W; the width is then 1.
    if (const cos::Dictionary* bs = bs_object ? bs_object->as_dictionary() : nullptr) {
      const cos::Object* w = bs->get("W");
      width = w && w->is_number() ? *w->as_number() : 1;
      const std::optional<char> style = letter_name(*bs, "S");
      link.dashed = style == 'D';
      link.underline = style == 'U';
    } else {
      const std::vector<double> border = number_list(document_, dict.get("Border"));
      // The third number is the width: [0 0 2] gives 2, and a shorter array keeps 1.
      if (border.size() > 2) width = border[2];
    }
    link.visible = width > 0;
    link.width = width > 0 ? width : 1;
  }

  const cos::Document& document_;
  std::unordered_map<cos::ObjectId, std::uint64_t, IdHash> page_numbers_;
  std::unordered_set<cos::ObjectId, IdHash> listed_;
  // Bytes still available to all remaining links; it only goes down.
  std::uint64_t budget_ = kWebAddressBudget;
};

}  // namespace

std::vector<LinkInfo> list_links(const cos::Document& document) { return Lister(document).run(); }

}  // namespace vexa::annot::links
