// Placing the program's own content streams on a page.
//
// Everything the program draws onto an existing page is a content stream
// object of its own in the page's /Contents array, tagged in its stream
// dictionary with /SVMark and its kind. Before the first stream goes on top
// of a page whose own content may leave the graphics state changed (an
// unbalanced q, open marked content, a clip, a comment running to the end),
// the page's own content is wrapped once: "q %VEXA\n" in front of it and a
// closing stream behind it that closes what the content left open and then
// restores the state. Content that stops mid-way (in an unterminated
// string, array or dictionary, or in an inline image without its end) would
// take in everything drawn after it; the closing stream then first closes
// that, so that the marks draw. Marks placed on top follow; backgrounds and
// watermarks placed behind precede. Marks can later be listed, replaced or
// removed without touching the page's own streams.
//
// The layout of /Contents after placements:
//   behind marks (Background streams in placement order, then Watermark
//   streams placed behind, newest first), the opening wrapper, the page's
//   own streams, the closing wrapper, then the marks placed on top.
// The HeaderFooter stream that shrinks the page's content sits right after
// the opening wrapper. Wrapper pairs may nest when later content has to be
// wrapped again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/content.hpp"
#include "content/matrix.hpp"
#include "cos/document.hpp"
#include "cos/object.hpp"
#include "edit/error.hpp"
#include "edit/page_content.hpp"
#include "pages/page_tree.hpp"

namespace vexa::edit {

// The entries of the page's /Contents in order (not resolved). A direct
// stream is first stored as an indirect object of its own and listed by
// reference (any other direct value is listed as it is); a shared /Contents
// array object is never changed. A page object that is neither a dictionary
// nor a stream has no entries.
std::expected<std::vector<cos::Object>, Error> page_content_streams(cos::Document& document,
                                                                    cos::ObjectId page);

// Stores `entries` as the page's /Contents, a direct array, in a copy of the
// page object, and writes the page object back; entries that are not
// content streams are left out first (keep_content_streams). A page object
// that is not a dictionary (or a stream) fails with NotDictionary naming the
// page.
std::expected<void, Error> set_page_contents_list(cos::Document& document, cos::ObjectId page,
                                                  std::vector<cos::Object> entries);

namespace place {

// The stream dictionary key that tags the program's own streams.
inline constexpr std::string_view kMarkKey = "SVMark";

// Mark kinds.
inline constexpr std::string_view kWrap = "Wrap";
inline constexpr std::string_view kHeaderFooter = "HeaderFooter";
inline constexpr std::string_view kWatermark = "Watermark";
inline constexpr std::string_view kBackground = "Background";
inline constexpr std::string_view kAdded = "Added";
inline constexpr std::string_view kEdited = "Edited";
inline constexpr std::string_view kFlattened = "Flattened";
inline constexpr std::string_view kOcr = "OCR";
inline constexpr std::string_view kRedaction = "Redaction";

// The data of an opening wrapper.
inline constexpr std::string_view kOpeningWrapper = "q %VEXA\n";
// The pieces of a closing wrapper: the tokens that close what the content
// left open mid-way (between kCloseTail and kCloseTailEnd), one piece per
// open marked-content sequence, one per open q, then the final restore.
inline constexpr std::string_view kCloseTail = "\n";
inline constexpr std::string_view kCloseTailEnd = " %VEXA\n";
inline constexpr std::string_view kCloseMarked = "\nEMC";
inline constexpr std::string_view kCloseSave = "\nQ";
inline constexpr std::string_view kCloseWrapper = "\nQ %VEXA\n";

// Limits of the wrap plan. Past the first four the content is not analysed
// and the plan falls back to wrapping everything.
inline constexpr std::size_t kMaxContentStreams = 100'000;
inline constexpr std::uint64_t kMaxDecodedContent = 134'217'728;
inline constexpr std::size_t kMaxOperations = 1'000'000;
inline constexpr std::size_t kMaxSaveDepth = 10'000;
inline constexpr std::size_t kMaxMarkedDepth = 10'000;

inline constexpr std::string_view kTooDeepMessage = msg::kMarkedContentTooDeep;

// Whether and where a page's content must be wrapped.
struct WrapPlan {
  enum class Kind : std::uint8_t {
    // Only complete top-level q ... Q groups, ending outside any comment.
    Contained,
    // Sound q/Q pairing, but drawing outside a group, marked content left
    // open, or the last stream ends inside a comment.
    Loose,
    // Broken pairing, an open text object or path, or not analysed.
    Unbalanced,
    // More than kMaxMarkedDepth nested marked-content sequences.
    TooDeep,
  };
  Kind kind = Kind::Contained;
  // Contained, Loose: the /Contents index where an opening wrapper goes.
  std::size_t first_loose = 0;
  // Contained, Loose: (opening wrapper, closing wrapper) indexes in
  // /Contents, in the order the closing wrappers are met.
  std::vector<std::pair<std::size_t, std::size_t>> wrapper_pairs;
  // Unbalanced: the q left open (0 when the pairing is broken or the
  // content was not analysed).
  std::uint64_t open_saves = 0;
  // Loose, Unbalanced: the marked-content sequences left open.
  std::uint64_t open_marked = 0;
  // Loose, Unbalanced: the tokens that close what the content leaves open
  // at its end (content::open_tail); content that leaves something open is
  // never Contained. Analysed as if these followed it.
  cos::Bytes tail;
  // The tail may not close it (content::OpenTail::uncertain).
  bool tail_uncertain = false;
  // Some readers stop drawing the content before its end: an operator
  // is given fewer operands than it takes, or a Q has no q to restore (it
  // takes the opening wrapper's, and the closing wrapper's Q then stops
  // them). Not worked out for content that is not analysed.
  bool stops_early = false;

  friend bool operator==(const WrapPlan&, const WrapPlan&) = default;
};

// The /SVMark name of the object's dictionary (a reference is followed; a
// stream's dictionary is used), or none.
std::optional<std::string> mark_of_stream(const cos::Document& document, const cos::Object& object);
// The object is marked Wrap.
bool is_wrap_stream(const cos::Document& document, const cos::Object& object);
// The decoded data is a closing wrapper: either one or more "\nEMC", any
// number of "\nQ" and "\nQ %VEXA\n"; or any number of "\nQ" and then
// "\nQ %VEXA\n" or "Q %VEXA\n"; or either of these in the long form after a
// tail piece: "\n", closing tokens (bytes of ")]>~ \n", NUL, "null", "ID",
// "EI") and " %VEXA\n". Nothing else.
bool is_closing_wrapper(cos::BytesView data);

// Works out the wrap plan of a /Contents list. Changes nothing.
WrapPlan wrap_page_content(const cos::Document& document, std::span<const cos::Object> contents);

// The check every placement on top runs first: fails only when the page's
// marked content is nested too deeply. Adds nothing to the document.
std::expected<void, Error> prepare_page(const cos::Document& document, const pages::PageEntry& page);

// Adds a Flate-compressed mark stream of `kind` holding `content` on top of
// the page (wrapping the page's content first when it needs it), or behind
// it (after earlier backgrounds, before earlier behind watermarks). Entries
// of /Contents that are not streams are left out (keep_content_streams).
// When the page's content ends in an inline image that the closing wrapper
// cannot close, or some readers stop drawing it early (WrapPlan::stops_early),
// the mark is placed and the document gets a warning that it may not show.
std::expected<cos::ObjectId, Error> place_on_top(cos::Document& document, const pages::PageEntry& page,
                                                 std::string_view kind, cos::BytesView content, bool behind);

// Puts a HeaderFooter stream holding `content` right after the page's first
// Wrap stream (its outermost opening wrapper), so that it applies to the
// page's own content only. A page without a wrapper is left unchanged.
std::expected<void, Error> place_inside_wrap(cos::Document& document, cos::ObjectId page,
                                             cos::BytesView content);

// The dictionary of a new mark stream: the single entry /SVMark kind.
cos::Dictionary mark_dictionary(std::string_view kind);

// --- Listing, replacing and removing marks ----------------------------

// One mark stream of a page.
struct PageMark {
  // Its position in the page's /Contents.
  std::size_t index = 0;
  cos::ObjectId id;
  // Its /SVMark kind.
  std::string kind;

  friend bool operator==(const PageMark&, const PageMark&) = default;
};

// The page's mark streams in /Contents order: every entry that refers to a
// stream tagged with a kind other than Wrap. Changes nothing.
std::expected<std::vector<PageMark>, Error> list_marks(const cos::Document& document, cos::ObjectId page);

// Gives the mark stream `mark` new Flate-compressed content, keeping its
// dictionary (its kind included) and its place on every page that uses it.
// Anything but a stream tagged with a kind other than Wrap is refused.
std::expected<void, Error> replace_mark(cos::Document& document, cos::ObjectId mark, cos::BytesView content);

// Drops every /Contents entry of the page tagged `kind`, then the wrapper
// pairs that no longer have anything after them, and writes /Contents back
// when something was dropped. The page's own streams stay as they are.
// Returns the number of entries dropped, wrappers included.
std::expected<std::size_t, Error> remove_marks_of_kind(cos::Document& document, cos::ObjectId page,
                                                       std::string_view kind);

// --- Mark resources ---------------------------------------------------

// A font resource a mark asks for: its name in the mark's content and the
// standard font it stands for.
struct FontRequest {
  std::string name;
  std::string base_font;
};

// The standard fonts marks may use, in the order they are installed.
inline constexpr std::string_view kHelvetica = "SVHelv";
inline constexpr std::string_view kTimes = "SVTimes";
inline constexpr std::string_view kCourier = "SVCour";

// The resource names a mark's content must use: the names it asked for,
// mapped to the names they were installed under. A page that already uses
// a requested name for something else keeps its own resource, and the mark
// gets a free name (the requested one with a numeric suffix) instead.
struct ResourceNames {
  std::map<std::string, std::string, std::less<>> names;
  // The name that `requested` was installed under (itself when not renamed).
  std::string_view operator[](std::string_view requested) const;
  // True when some resource was installed under another name.
  bool renamed() const;
};

// The name of the opacity resource for `opacity`: "SVGS" and
// round(opacity x 100), half away from zero, NaN 0, saturated.
std::string opacity_resource_name(double opacity);

// Installs the page's mark fonts (SVHelv always; SVTimes and SVCour when the
// content names them after a slash) and, with an opacity, the opacity
// resource. The page's resources become a direct private copy.
std::expected<ResourceNames, Error> standard_font_resource(cos::Document& document,
                                                           const pages::PageEntry& page,
                                                           std::optional<double> opacity,
                                                           std::optional<cos::BytesView> content);

// Installs the given standard fonts and, with an opacity, the opacity
// resource. An entry of the same name that holds exactly the same value is
// reused; one that holds anything else is kept, and the request is
// installed under a free name.
std::expected<ResourceNames, Error> add_mark_resources(cos::Document& document, const pages::PageEntry& page,
                                                       std::optional<double> opacity,
                                                       std::span<const FontRequest> fonts);

// The content with every name token /old of the map replaced by /new (a
// token ends at white space, a delimiter or the end). Bytes inside strings
// and comments are left alone.
cos::Bytes rename_resources(cos::BytesView content, const ResourceNames& names);

// Installs `value` in the page's resource `category` ("XObject", "Font",
// ...) under `name`, or under a free name when the page holds something
// else there (the same rule as add_mark_resources). Returns the name used.
std::expected<std::string, Error> add_page_resource(cos::Document& document, const pages::PageEntry& page,
                                                    std::string_view category, const std::string& name,
                                                    const cos::Object& value);

// Places text drawn with the standard mark fonts (and fonts the caller
// installed beforehand) on top of page `page_index` as a mark of `kind`.
// Names of the standard fonts that the page already uses for resources of
// its own are replaced in the text by the free names the fonts got.
std::expected<cos::ObjectId, Error> place_fallback_text(cos::Document& document, std::size_t page_index,
                                                        std::string_view kind, cos::BytesView content);
// The same for a page already found in the page list (its entry as listed
// before the call), for callers placing text on many pages.
std::expected<cos::ObjectId, Error> place_fallback_text(cos::Document& document, const pages::PageEntry& page,
                                                        std::string_view kind, cos::BytesView content);

}  // namespace place

namespace marks {

// Kind indexes of pagination artifact units.
inline constexpr std::uint8_t kUnitHeaderFooter = 0;
inline constexpr std::uint8_t kUnitWatermark = 1;
inline constexpr std::uint8_t kUnitBackground = 2;

// The opening of a pagination artifact unit:
// "q\n/Artifact <</Type /Pagination /Subtype /{subtype} /SVMark /{kind}>> BDC\n{a} {b} {c} {d} {e} {f} cm\n".
// Units end with "EMC\nQ\n". A kind index past 2 reads as 2.
std::string begin_pagination_artifact(std::uint8_t kind, std::string_view subtype,
                                      const std::array<double, 6>& matrix);

}  // namespace marks

namespace images {

// Whether operations[start..] draw an image over `rect`: an inline image or
// a shading always counts; `Do` counts when a listed placement drawn at or
// after `start` overlaps the rectangle, or when the page's images cannot be
// listed. False when disabled or start is past the operations.
bool range_draws_images(const cos::Document& document, std::size_t page_index, bool enabled,
                        const content::Rect& rect, std::span<const content::Operation> operations,
                        std::size_t start);

}  // namespace images

}  // namespace vexa::edit
