/*
 * Turns the annotations of a document's pages into flat comment records and links each reply to
 * the place where its target is listed. A Reader handles one page at a time: it follows the
 * /Annots entries, keeps the comment subtypes, reads their fields and sorts them from the top
 * down. Reply targets stay object ids at that stage, because the annotation replied to may be
 * listed on a page not yet read. join_page_comments therefore runs last, over all pages in page
 * order, and turns those ids into page and index. The free functions at the end are the entry
 * points, and the helpers before Reader decode single values.
 */
#include "annot/reading.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <string_view>
#include <optional>
#include <unordered_map>

#include "annot/arrays.hpp"
#include "annot/lookup.hpp"
#include "annot/pages.hpp"
#include "annot/readers.hpp"
#include "cos/utf8.hpp"

namespace vexa::annot {
namespace {

// The most objects followed from an /Annots reference to the annotation:
// a reference to a reference is followed this far, no further.
constexpr int kMaxFinalIdFetches = 8;

// Masks for /F: bit positions 8 and 5 when the lowest bit is counted as 1.
constexpr std::int64_t kLockedFlag = 128;
constexpr std::int64_t kNoRotateFlag = 16;

// A decimal number token as a float; 0 when it is not one.
float token_number(std::string_view token) {
  // std::from_chars takes no leading plus, so "+0.5" loses it here. "+-1" keeps its plus, fails to
  // parse and so counts as 0 instead of -1.
  if (token.size() > 1 && token.front() == '+' && token[1] != '-') token.remove_prefix(1);
  float value = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  // The whole token has to be used up: "1.5x" gives 0, not 1.5. A number out of float range gives
  // 0 as well.
  return error == std::errc() && end == token.data() + token.size() ? value : 0.0f;
}

// The tokens of a text split at Unicode white space.
std::vector<std::string_view> split_white_space(std::string_view text) {
  // The tokens are views into `text`, so they must not outlive the string it refers to.
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    bool valid;
    const std::size_t length = cos::decode_utf8(text, i, cp, valid);
    if (valid && cos::is_white_space(cp)) {
      // Neighbouring white space adds no empty token: " 1  0" gives "1" and "0". Bytes that are
      // not valid UTF-8 never split and stay in their token.
      if (i > start) tokens.push_back(text.substr(start, i - start));
      start = i + length;
    }
    i += length;
  }
  if (start < text.size()) tokens.push_back(text.substr(start));
  return tokens;
}

// The text colour of a FreeText's /DA: the three operands before the first
// "rg", when there are three.
std::optional<std::array<float, 3>> da_rgb(std::string_view da) {
  const std::vector<std::string_view> tokens = split_white_space(da);
  const auto rg = std::find(tokens.begin(), tokens.end(), "rg");
  // The distance check also keeps rg[-3] below from reaching before the first token. In "/Helv 12
  // Tf 1 0 0 rg" the operator is token 6, so tokens 3 to 5 give (1, 0, 0). A later "rg" is not
  // tried when the first has too few operands.
  if (rg == tokens.end() || rg - tokens.begin() < 3) return std::nullopt;
  return std::array<float, 3>{token_number(rg[-3]), token_number(rg[-2]), token_number(rg[-1])};
}

// Turns CR LF and a lone CR into LF: "a\r\nb\rc" becomes "a\nb\nc". The LF of a pair is skipped,
// so that the pair does not count as two breaks.
std::string normalise_line_breaks(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// /F for the Locked test: an integer, or a finite real without fraction.
std::int64_t flags_exact(const cos::Object* value) { return value ? value->as_integral().value_or(0) : 0; }

// /F for the NoRotate test: an integer, or a real truncated toward zero
// (not-a-number 0, saturating at the ends of the range).
std::int64_t flags_truncated(const cos::Object* value) {
  if (!value) return 0;
  if (const std::optional<std::int64_t> integer = value->as_integer()) return *integer;
  const std::optional<double> real = value->as_real();
  if (!real || std::isnan(*real)) return 0;
  // The bound is 2^63, one above INT64_MAX and exact as a double. Converting a value outside the
  // range to int64 is undefined in C++, so both ends are caught before the cast.
  if (*real >= 9223372036854775808.0) return INT64_MAX;
  if (*real <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<std::int64_t>(*real);
}

// IEEE 754 total order of single-precision values, as a signed key.
std::int32_t total_order_key(float value) {
  // For a negative value the shifts give 0x7FFFFFFF, and the exclusive or flips every bit but the
  // sign, so that larger magnitudes get smaller keys. -0.0 becomes -1, just below the 0 of +0.0.
  // Even NaN gets a fixed place, which the sorts need: a plain float comparison with NaN is no
  // valid sort order.
  std::int32_t bits = std::bit_cast<std::int32_t>(value);
  bits ^= static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
  return bits;
}

// Reads pages from one document. It holds only a reference, so the document must outlive it, and
// it keeps no state between pages.
class Reader {
 public:
  explicit Reader(const cos::Document& document) : document_(document) {}

  // The comments of one page (at `position` in the page order), sorted
  // from the top of the page down, with the objects the page lists.
  PageComments page(cos::ObjectId page, std::uint64_t position) const {
    PageComments out;
    const std::vector<cos::Object> annots = page_annots(document_, page);
    out.listed.reserve(annots.size());
    for (const cos::Object& entry : annots) {
      const std::optional<cos::ObjectId> id = entry.as_reference();
      // A direct dictionary still takes a slot, so that positions in `listed` match
      // CommentInfo::index.
      out.listed.push_back(id ? std::optional<cos::ObjectId>(final_id(*id)) : std::nullopt);
    }
    std::vector<CommentInfo> comments;
    std::vector<std::optional<cos::ObjectId>> replies;
    // The index counts skipped entries too. If /Annots holds a link and then a note, the note gets
    // index 1.
    for (std::uint64_t index = 0; index < annots.size(); ++index) {
      const cos::ObjectPtr object = annotation(annots[index]);
      const cos::Dictionary* dict = object ? dictionary_of(*object) : nullptr;
      if (!dict) continue;
      // Fresh for each entry, since read() sets it only when /IRT is a reference.
      std::optional<cos::ObjectId> reply;
      if (std::optional<CommentInfo> comment = read(*dict, reply)) {
        comment->page = position;
        comment->index = index;
        comments.push_back(std::move(*comment));
        replies.push_back(reply);
      }
    }
    // From the top of the page down, /Annots order among equal tops.
    std::vector<std::size_t> order(comments.size());
    // Positions are sorted instead of the records, so that `comments` and `replies` can be put in
    // the same order afterwards and stay parallel.
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      // rect[3] is the top edge, as read() stores the corners smallest first. Comments without a
      // usable /Rect have 0 there.
      return total_order_key(comments[a].rect[3]) > total_order_key(comments[b].rect[3]);
    });
    out.comments.reserve(order.size());
    out.reply_ids.reserve(order.size());
    for (const std::size_t i : order) {
      out.comments.push_back(std::move(comments[i]));
      out.reply_ids.push_back(replies[i]);
    }
    return out;
  }

 private:
  // The object a reference finally names, following references to
  // references a bounded number of times.
  cos::ObjectId final_id(cos::ObjectId id) const {
    // If object 5 is a reference to 7 and 7 is a dictionary, 5 gives 7. An object that can't be
    // fetched ends the walk with its own id, and the bound ends a cycle of references.
    for (int fetched = 1; fetched <= kMaxFinalIdFetches; ++fetched) {
      const cos::ObjectPtr object = document_.get_object(id.number, id.generation);
      const std::optional<cos::ObjectId> next = object ? object->as_reference() : std::nullopt;
      if (!next) break;
      id = *next;
    }
    return id;
  }

  // The annotation an /Annots entry (or an /IRT value) stands for.
  cos::ObjectPtr annotation(const cos::Object& entry) const {
    if (const std::optional<cos::ObjectId> id = entry.as_reference()) {
      const cos::ObjectId target = final_id(*id);
      return document_.get_object(target.number, target.generation);
    }
    return document_.resolve(entry);
  }

  // `reply` receives the object /IRT finally names, when /IRT is a reference.
  std::optional<CommentInfo> read(const cos::Dictionary& dict, std::optional<cos::ObjectId>& reply) const {
    const std::optional<std::string_view> subtype = dict.get_name("Subtype");
    if (!subtype) return std::nullopt;
    CommentInfo info;
    info.subtype = cos::utf8_lossy(*subtype);
    // Left out before any other key is read, so links and widgets cost little.
    if (!is_comment_subtype(info.subtype)) return std::nullopt;

    // The corners may come in any order: [10 20 0 5] is stored as (0, 5, 10, 20).
    if (const std::vector<float> rect = reference_array(dict, document_, "Rect"); rect.size() == 4) {
      info.rect = {std::fmin(rect[0], rect[2]), std::fmin(rect[1], rect[3]), std::fmax(rect[0], rect[2]),
                   std::fmax(rect[1], rect[3])};
    }
    // Arrays of any other length, such as one grey or four CMYK numbers, leave the colour unset.
    if (const std::vector<float> c = reference_array(dict, document_, "C"); c.size() == 3) {
      info.colour = std::array<float, 3>{c[0], c[1], c[2]};
    }
    const std::vector<float> quads = reference_array(dict, document_, "QuadPoints");
    // Only whole groups of eight count: 20 numbers give two quads and the last four are dropped.
    for (std::size_t i = 0; i + 8 <= quads.size(); i += 8) {
      std::array<float, 8> quad;
      std::copy_n(quads.begin() + static_cast<std::ptrdiff_t>(i), 8, quad.begin());
      info.quad_points.push_back(quad);
    }
    if (info.subtype == "PolyLine" || info.subtype == "Polygon") {
      const std::vector<float> vertices = reference_array(dict, document_, "Vertices");
      for (std::size_t i = 0; i + 2 <= vertices.size(); i += 2)
        info.points.emplace_back(vertices[i], vertices[i + 1]);
    } else if (info.subtype == "Line") {
      if (const std::vector<float> l = reference_array(dict, document_, "L"); l.size() == 4) {
        info.points = {{l[0], l[1]}, {l[2], l[3]}};
      }
    }
    // Comes after /C so that the text colour replaces it. Without a usable "rg" the colour from /C
    // stays.
    if (info.subtype == "FreeText") {
      if (const std::optional<std::string> da = read_text(document_, dict, "DA")) {
        if (const std::optional<std::array<float, 3>> rgb = da_rgb(*da)) info.colour = rgb;
      }
    }

    if (const cos::Object* irt = dict.get("IRT")) {
      // Only a reference gives an id that join_page_comments can look up. A direct dictionary in
      // /IRT can still supply the name below.
      if (const std::optional<cos::ObjectId> id = irt->as_reference()) reply = final_id(*id);
      const cos::ObjectPtr target = annotation(*irt);
      if (const cos::Dictionary* replied = target ? dictionary_of(*target) : nullptr) {
        info.reply_to_name = read_text(document_, *replied, "NM");
      }
    }

    info.author = read_text(document_, dict, "T");
    if (std::optional<std::string> contents = read_text(document_, dict, "Contents")) {
      info.contents = normalise_line_breaks(std::move(*contents));
    }
    info.modified = read_text(document_, dict, "M");
    info.name = read_text(document_, dict, "NM");
    info.state = read_text(document_, dict, "State");
    // A missing /RT compares unequal to the name, so the flag is then false.
    info.reply_group = dict.get_name("RT") == "Group";
    if (const cos::ObjectPtr intent = resolved(document_, dict, "IT")) {
      if (const std::optional<std::string_view> name = intent->as_name())
        info.intent = cos::utf8_lossy(*name);
    }
    const cos::ObjectPtr flags = resolved(document_, dict, "F");
    // The two tests read reals differently: 128.5 does not lock, as it has a fraction, while 16.5
    // is cut to 16 and sets no_rotate.
    info.locked = (flags_exact(flags.get()) & kLockedFlag) != 0;
    const std::int64_t truncated = flags_truncated(flags.get());
    // Only values that fit in 32 unsigned bits count. -1 has every bit set, yet gives no
    // no_rotate.
    info.no_rotate = truncated >= 0 && truncated <= 4'294'967'295 && (truncated & kNoRotateFlag) != 0;
    info.fill_sign = is_fill_sign(document_, dict);
    return info;
  }

  const cos::Document& document_;
};

}  // namespace

// Works in three passes: collect the ids that replies name, find where each is first listed, then
// copy the comments out with reply_to filled in.
std::vector<CommentInfo> join_page_comments(std::span<const PageComments> pages) {
  // Where each annotation a reply names is first listed: only those are
  // looked for, so that pages of links and widgets cost no map entry.
  std::unordered_map<cos::ObjectId, std::optional<CommentPlace>, cos::ObjectIdHash> places;
  std::size_t total = 0;
  for (const PageComments& page : pages) {
    total += page.comments.size();
    for (const auto& reply : page.reply_ids) {
      // An empty value means wanted but not yet found. Several replies to one annotation share the
      // entry.
      if (reply) places.try_emplace(*reply);
    }
  }
  if (!places.empty()) {
    for (std::uint64_t page = 0; page < pages.size(); ++page) {
      const auto& listed = pages[page].listed;
      for (std::uint64_t index = 0; index < listed.size(); ++index) {
        if (!listed[index]) continue;
        // The first place found is kept: an annotation listed at page 0, index 2 and again on page
        // 3 resolves to page 0, index 2.
        if (auto found = places.find(*listed[index]); found != places.end() && !found->second)
          found->second = CommentPlace{page, index};
      }
    }
  }
  std::vector<CommentInfo> comments;
  comments.reserve(total);
  for (const PageComments& page : pages) {
    for (std::size_t i = 0; i < page.comments.size(); ++i) {
      CommentInfo comment = page.comments[i];
      if (const auto& reply = page.reply_ids[i]) {
        // A target that no page lists leaves reply_to unset; reply_to_name may still name it.
        if (auto found = places.find(*reply); found != places.end() && found->second)
          comment.reply_to = *found->second;
      }
      comments.push_back(std::move(comment));
    }
  }
  return comments;
}

PageComments read_page_comments(const cos::Document& document, cos::ObjectId page, std::uint64_t position) {
  return Reader(document).page(page, position);
}

std::vector<CommentInfo> read_comments(const cos::Document& document) {
  const auto pages = page_ids(document);
  if (!pages) return {};
  std::vector<PageComments> read;
  read.reserve(pages->size());
  const Reader reader(document);
  // The loop position becomes CommentInfo::page, and join_page_comments counts pages the same way,
  // so `read` has to stay in page order.
  for (std::uint64_t page = 0; page < pages->size(); ++page) read.push_back(reader.page((*pages)[page], page));
  return join_page_comments(read);
}

// Reordering leaves reply_to valid, since it names a place in /Annots and not a position in this
// list.
void sort_listed_comments(std::vector<CommentInfo>& comments) {
  if (comments.size() < 2) return;
  std::stable_sort(comments.begin(), comments.end(), [](const CommentInfo& a, const CommentInfo& b) {
    if (a.page != b.page) return a.page < b.page;
    return total_order_key(a.rect[3]) > total_order_key(b.rect[3]);
  });
}

cos::Object line_ending_object(LineEnding start, LineEnding end) {
  cos::Array names;
  names.push_back(cos::Object::name(line_ending_name(start)));
  names.push_back(cos::Object::name(line_ending_name(end)));
  return cos::Object::array(std::move(names));
}

}  // namespace vexa::annot
