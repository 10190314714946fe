// The structure report of a document loaded for display: what the document
// holds besides its page contents (information entries, outline, comments,
// form fields, links, layers, fonts, attachments, page transitions), read
// through the object layer and the page tree, never through the renderer.
//
// Nothing here fails on a hostile file: every list stops at a named limit,
// every walk over references keeps a visited set and a depth limit, and the
// problems met become warning texts of the report.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cos/document.hpp"
#include "cos/error.hpp"
#include "cos/object.hpp"
#include "pages/page_tree.hpp"

namespace vexa::render {

// How a destination shows its page. The kinds keep this order: the variant's
// index is the kind number. All numbers are in the user space of the page.
struct DestinationView {
  // The page as it comes, no position given.
  struct Top {
    friend bool operator==(const Top&, const Top&) = default;
  };
  // A point at the top-left of the window and a zoom (absent: unchanged).
  struct Xyz {
    std::optional<float> left;
    std::optional<float> top;
    std::optional<float> zoom;
    friend bool operator==(const Xyz&, const Xyz&) = default;
  };
  // The whole page.
  struct Fit {
    friend bool operator==(const Fit&, const Fit&) = default;
  };
  // The page's width, with an optional top edge.
  struct FitH {
    std::optional<float> top;
    friend bool operator==(const FitH&, const FitH&) = default;
  };
  // The page's height, with an optional left edge.
  struct FitV {
    std::optional<float> left;
    friend bool operator==(const FitV&, const FitV&) = default;
  };
  // A rectangle [left, bottom, right, top] with left <= right, bottom <= top.
  struct FitR {
    std::array<float, 4> rect{};
    friend bool operator==(const FitR&, const FitR&) = default;
  };

  enum class Kind : std::uint8_t { Top, Xyz, Fit, FitH, FitV, FitR };

  std::variant<Top, Xyz, Fit, FitH, FitV, FitR> value;

  Kind kind() const { return static_cast<Kind>(value.index()); }
  friend bool operator==(const DestinationView&, const DestinationView&) = default;
};

// ---- Links ----

// A page of this document.
struct LinkPage {
  std::uint64_t page = 0;  // 0-based, not checked against the page count
  DestinationView view;
  friend bool operator==(const LinkPage&, const LinkPage&) = default;
};

// A web address.
struct LinkUri {
  std::string uri;
  friend bool operator==(const LinkUri&, const LinkUri&) = default;
};

// A change of layer visibility (a SetOCGState action).
struct LinkLayers {
  enum class State : std::uint8_t { On, Off, Toggle };
  struct Change {
    State state = State::On;
    cos::ObjectId layer;
    friend bool operator==(const Change&, const Change&) = default;
  };
  std::vector<Change> changes;
  bool preserve_rb = true;
  friend bool operator==(const LinkLayers&, const LinkLayers&) = default;
};

// Where a link to another file leads in that file.
struct RemoteDestination {
  // The file opens where it opens by itself.
  struct Default {
    friend bool operator==(const Default&, const Default&) = default;
  };
  // A 0-based page of the other file and its view (in that file's space).
  struct Page {
    std::uint64_t page = 0;
    DestinationView view;
    friend bool operator==(const Page&, const Page&) = default;
  };
  // A named destination of the other file.
  struct Named {
    std::string name;
    friend bool operator==(const Named&, const Named&) = default;
  };
  std::variant<Default, Page, Named> value;
  friend bool operator==(const RemoteDestination&, const RemoteDestination&) = default;
};

// Another file: a GoToR (launch false) or a Launch action (launch true).
struct LinkRemote {
  bool launch = false;
  std::string file;  // the file's name as written in the link
  RemoteDestination destination;
  std::optional<bool> new_window;
  friend bool operator==(const LinkRemote&, const LinkRemote&) = default;
};

// Any other action, or none, with a short description such as
// "JavaScript", "Named action NextPage" or "no action".
struct LinkOther {
  std::string description;
  friend bool operator==(const LinkOther&, const LinkOther&) = default;
};

// One link annotation as the report resolved it.
struct LinkRecord {
  std::uint64_t page = 0;   // 0-based page the link lies on
  std::uint64_t index = 0;  // position of the link in the page's /Annots
  // [x0, y0, x1, y1] in user space, ordered (all 0 without a usable /Rect).
  std::array<float, 4> rect{};
  std::variant<LinkPage, LinkUri, LinkLayers, LinkRemote, LinkOther> target;
  friend bool operator==(const LinkRecord&, const LinkRecord&) = default;
};

namespace inspect {

// ---- Limits ----

// Outline items listed at most; more set the truncated flag.
inline constexpr std::size_t kMaxOutlineItems = 100'000;
// Outline levels read at most; deeper items set the truncated flag.
inline constexpr std::size_t kMaxOutlineDepth = 32;
// Entries of each list at most.
inline constexpr std::size_t kMaxAnnotations = 100'000;
inline constexpr std::size_t kMaxLinks = 100'000;
inline constexpr std::size_t kMaxFields = 100'000;
inline constexpr std::size_t kMaxFonts = 10'000;
inline constexpr std::size_t kMaxLayers = 10'000;
inline constexpr std::size_t kMaxAttachments = 10'000;
inline constexpr std::size_t kMaxCustomInfoEntries = 1'000;
// Levels of a form field tree read at most.
inline constexpr std::size_t kMaxFieldDepth = 64;
// Levels of a name tree or number tree read at most, and entries collected.
inline constexpr std::size_t kMaxNameTreeDepth = 32;
inline constexpr std::size_t kMaxNameTreeEntries = 1'000'000;
// Nesting of resources (form XObjects, patterns, Type 3 fonts, appearance
// streams) searched for fonts, and the resource entries looked at in all.
inline constexpr std::size_t kMaxResourceDepth = 32;
inline constexpr std::size_t kMaxFontSearchSteps = 1'000'000;
// Bytes of one text of the report (a title, a comment's contents), and of
// all texts together; longer texts are cut at a character boundary.
inline constexpr std::size_t kMaxTextBytes = 1 << 20;
inline constexpr std::size_t kMaxReportTextBytes = 64 << 20;
// Bytes of a page label's prefix and of its numeral; a letter or roman
// numeral longer than that is written in decimal instead.
inline constexpr std::size_t kMaxLabelPrefixBytes = 256;
inline constexpr std::size_t kMaxLabelNumeralBytes = 64;
// Levels of a value that structure_index describes.
inline constexpr std::size_t kMaxIndexDepth = 100;

// ---- Records ----

// One outline item (bookmark).
struct BookmarkNode {
  // 0-based positions among the siblings, from the outline root.
  std::vector<std::size_t> path;
  std::string title;
  // The 0-based target page, when the item leads to a page of this document.
  std::optional<std::uint64_t> page;
  DestinationView view;
  // /C: red, green and blue as stored (each finite).
  std::optional<std::array<float, 3>> color;
  bool bold = false;
  bool italic = false;
  // The children are shown expanded (/Count above 0).
  bool open = false;
  std::vector<BookmarkNode> children;
  friend bool operator==(const BookmarkNode&, const BookmarkNode&) = default;
};

// One annotation of a page, in page order and /Annots order.
struct AnnotationEntry {
  std::uint64_t page = 0;   // 0-based
  std::uint64_t index = 0;  // position in the page's /Annots
  // The annotation's object, when /Annots refers to it.
  std::optional<cos::ObjectId> id;
  std::string subtype;                  // /Subtype ("" when missing)
  std::optional<std::string> author;    // /T
  std::optional<std::string> contents;  // /Contents
  std::optional<std::string> modified;  // /M in the display form of pdf_date
  std::optional<std::string> name;      // /NM
  // The annotation it replies to (/IRT): its object, and its name as text
  // (that annotation's /NM, or "{number} {generation} R" without one).
  std::optional<cos::ObjectId> in_reply_to_id;
  std::optional<std::string> in_reply_to;
  // Set by comment_counts: the position in the list of the annotation this
  // one replies to, and the number of direct replies to this one.
  std::optional<std::size_t> reply_to;
  std::uint32_t replies = 0;
  // Marks made by a fill-and-sign tool (see is_fill_sign_mark).
  bool fill_sign = false;
  // /F has the NoRotate bit (16).
  bool no_rotate = false;
  // [x0, y0, x1, y1] in user space, ordered (all 0 without a usable /Rect).
  std::array<float, 4> rect{};
  friend bool operator==(const AnnotationEntry&, const AnnotationEntry&) = default;
};

// The kinds of form field, numbered as the reports show them.
enum class FieldKind : std::uint8_t {
  Text = 0,
  CheckBox = 1,
  Radio = 2,
  PushButton = 3,
  Combo = 4,
  List = 5,
  Signature = 6,
  Unknown = 7,
};

// One terminal form field.
struct FieldEntry {
  std::string name;  // fully qualified: the /T of the field and its ancestors joined by "."
  FieldKind kind = FieldKind::Unknown;
  // /V (inherited) as text: a string, a name, a number, or the strings and
  // names of an array joined by ", ".
  std::optional<std::string> value;
  std::optional<std::uint64_t> page;   // 0-based page of its first widget on a page
  std::optional<std::string> tooltip;  // /TU
  bool has_actions = false;            // /A or /AA on the field or one of its widgets
  friend bool operator==(const FieldEntry&, const FieldEntry&) = default;
};

// One optional content group, in /OCProperties /OCGs order.
struct LayerEntry {
  std::string name;
  cos::ObjectId id;
  // Shown now; the view changes it, the report sets it to `initial`.
  bool visible = true;
  // Shown by the default configuration (/D: BaseState, then ON, then OFF).
  bool initial = true;
  friend bool operator==(const LayerEntry&, const LayerEntry&) = default;
};

// One font met in the pages' resources.
struct FontEntry {
  std::string name;  // /BaseFont as written (subset prefix kept)
  // "Type1", "Type1C", "MMType1", "TrueType", "OpenType", "Type3",
  // "Type0/CIDFontType0", "Type0/CIDFontType0C", "Type0/CIDFontType2",
  // "Type0", another /Subtype as written, or "unknown".
  std::string kind;
  bool embedded = false;
  bool subset = false;  // the name starts with six capitals and "+"
  std::optional<std::string> encoding;
  // For a font that is not embedded: the font drawn in its place, and why.
  std::optional<std::string> substitute;
  std::optional<std::string> substitution;
  friend bool operator==(const FontEntry&, const FontEntry&) = default;
};

// One document-level attachment (the /EmbeddedFiles name tree).
struct AttachmentEntry {
  std::optional<std::uint64_t> size;       // /EF /F /Params /Size
  std::string name;                        // the key it is listed under
  std::optional<std::string> description;  // /Desc
  std::optional<std::string> file_name;    // /UF, else /F
  friend bool operator==(const AttachmentEntry&, const AttachmentEntry&) = default;
};

// The transition styles, numbered as the reports show them.
enum class TransitionStyle : std::uint8_t {
  Split = 0,
  Blinds = 1,
  Box = 2,
  Wipe = 3,
  Dissolve = 4,
  Glitter = 5,
  R = 6,
  Fly = 7,
  Push = 8,
  Cover = 9,
  Uncover = 10,
  Fade = 11,
};
// The style number of a /S name that is none of the above.
inline constexpr std::uint8_t kUnknownTransitionStyle = 255;

// The transition of a page that has /Trans or /Dur.
struct TransitionEntry {
  std::uint64_t page = 0;
  std::uint8_t style = static_cast<std::uint8_t>(TransitionStyle::R);
  std::optional<float> display;  // /Dur of the page, in seconds
  // /Di in degrees; absent for /None and for styles without a direction.
  std::optional<std::uint16_t> direction;
  float duration = 1;      // /D
  float scale = 1;         // /SS
  bool horizontal = true;  // /Dm /H
  bool inward = true;      // /M /I
  bool opaque = false;     // /B
  friend bool operator==(const TransitionEntry&, const TransitionEntry&) = default;
};

struct InfoEntry {
  std::string name;
  std::string value;
  friend bool operator==(const InfoEntry&, const InfoEntry&) = default;
};

// The document information dictionary (/Info).
struct DocumentInfo {
  std::optional<std::string> title;
  std::optional<std::string> author;
  std::optional<std::string> subject;
  std::optional<std::string> keywords;
  std::optional<std::string> creator;
  std::optional<std::string> producer;
  // Every other entry with a string, name, number or boolean value, in
  // order, except CreationDate, ModDate and Trapped.
  std::vector<InfoEntry> custom;
  friend bool operator==(const DocumentInfo&, const DocumentInfo&) = default;
};

struct OpenDestination {
  std::uint64_t page = 0;
  DestinationView view;
  friend bool operator==(const OpenDestination&, const OpenDestination&) = default;
};

// The XFA state of a form, numbered as the loaded document keeps it.
enum class XfaKind : std::uint8_t {
  Static = 0,   // XFA with form fields, NeedsRendering not true
  Dynamic = 1,  // XFA that must be laid out: NeedsRendering true, or no form fields
  None = 2,     // no XFA
};

struct StructureReport {
  // The header's version, or the catalog's /Version when that is later.
  std::string version;
  std::uint64_t file_size = 0;
  bool encrypted = false;       // the trailer names /Encrypt
  bool tagged = false;          // /MarkInfo /Marked true, or a /StructTreeRoot
  bool has_javascript = false;  // /Names /JavaScript, or a JavaScript /OpenAction or catalog /AA action
  DocumentInfo info;
  std::optional<OpenDestination> open_destination;
  std::vector<BookmarkNode> outline;
  bool outline_truncated = false;
  std::vector<AnnotationEntry> annotations;
  std::vector<FieldEntry> fields;
  std::vector<LinkRecord> links;
  // How many annotations and links there are: the lists' lengths, or the
  // numbers alone where the report leaves the records out.
  std::size_t annotation_count = 0;
  std::size_t link_count = 0;
  std::vector<LayerEntry> layers;
  std::vector<FontEntry> fonts;
  std::vector<AttachmentEntry> attachments;
  std::vector<TransitionEntry> transitions;
  XfaKind xfa = XfaKind::None;
  // Lower case, no final full stop; each text once.
  std::vector<std::string> warnings;
};

// ---- Reports ----

// Which parts of a report are read: a caller with no use for a part leaves
// it out, and its list stays empty.
struct ReportParts {
  // The fonts of every page (each page's resources and their fonts are
  // loaded for it).
  bool fonts = true;
  // The records of the annotations and the links. Without them only their
  // numbers are kept (annotation_count, link_count); everything they are
  // made from is still read, so the warnings are the same.
  bool annotation_records = true;
};

// The keys of the page dictionaries that a report of these parts reads.
std::span<const std::string_view> page_keys(const ReportParts& parts);

// The whole report. The pages are those of pages::walk; the overload
// without them walks the page tree itself (without reporting the walk's own
// warnings, which belong to the page list). The annotations are listed as
// inspect_annotations lists them and completed with comment_counts. Never
// fails.
StructureReport inspect_structure(const cos::Document& document, std::uint64_t file_size);
StructureReport inspect_structure(const cos::Document& document, std::span<const pages::PageEntry> pages,
                                  std::uint64_t file_size, const ReportParts& parts = {});

// The annotations of all pages, in page order and /Annots order, each
// annotation object once (a repeated reference is skipped), at most
// kMaxAnnotations. Problems are appended to `warnings`. comment_counts is
// not applied.
std::vector<AnnotationEntry> inspect_annotations(const cos::Document& document,
                                                 std::span<const pages::PageEntry> pages,
                                                 std::vector<std::string>& warnings);

// The label of every page from /PageLabels: the prefix /P, then the number
// /St + (page - first page of the range) in the style /S (D decimal, R and r
// roman, A and a letters, none: prefix only). A page that no range covers,
// or a document without labels, gets its 1-based page number. Only the
// labels of the first `listed` pages are made.
std::vector<std::string> page_labels(const cos::Document& document, std::size_t page_count,
                                     std::size_t listed = std::numeric_limits<std::size_t>::max());

// ---- Small services ----

// A destination's view from its fit name and up to four numbers (more are
// ignored; an absent number is nullopt). Numbers are narrowed to single
// precision and kept only when finite; a zoom only when also above 0.
DestinationView destination_view(std::string_view fit, std::span<const std::optional<double>> numbers);

// "YYYY-MM-DD HH:mm" when the text holds, after an optional "D:", at least
// twelve digits; otherwise the text unchanged.
std::string pdf_date(std::string_view text);

// Completes a comment list in place: every entry with in_reply_to_id gets
// reply_to, the position of the first entry with that id (none when no
// entry has it, or when it names itself), and every entry gets replies, the
// number of entries whose reply_to is its position.
void comment_counts(std::vector<AnnotationEntry>& comments);

// Whether an annotation dictionary is a mark of a fill-and-sign tool:
// /SVFillSign true; a Stamp named SVDot, SVLine, SVCheck, SVCross,
// SVTypedSignature, SVCustomInitials or SVCustomSignature; a FreeText with
// /IT /FreeTextTypewriter; an Ink whose /Subj is "Signature".
bool is_fill_sign_mark(const cos::Document& document, const cos::Dictionary& annotation);

// ---- Structure index ----

struct IndexEntry;

// A value as a tree of plain nodes: references stay references (they are
// not followed), a stream is its dictionary, and the key "PieceInfo" is left
// out of dictionaries.
struct IndexNode {
  // The kinds of the object layer, in their order.
  using Kind = cos::Kind;
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  double real = 0;
  std::string text;  // String: the bytes; Name: the bytes after the slash
  cos::ObjectId reference;
  std::vector<IndexNode> items;     // Array
  std::vector<IndexEntry> entries;  // Dictionary, Stream
  friend bool operator==(const IndexNode&, const IndexNode&) = default;
};

struct IndexEntry {
  std::string key;
  IndexNode node;
  friend bool operator==(const IndexEntry&, const IndexEntry&) = default;
};

// The index node of a value at a depth; a depth above kMaxIndexDepth is an
// error, and so is any entry or element that is one.
std::expected<IndexNode, cos::Error> structure_index(const cos::Object& value, std::size_t depth);

// One dictionary entry of a dictionary at `depth`: the key and the node of
// the value at depth + 1. A failure is stored in `error` (replacing what was
// there) and gives nothing.
std::optional<IndexEntry> index_entry(std::optional<cos::Error>& error, std::string_view key,
                                      const cos::Object& value, std::size_t depth);

// ---- Orderings ----

// The IEEE 754 total order of single-precision values as a signed key:
// -NaN, -inf, negatives, -0, +0, positives, +inf, +NaN.
std::int32_t float_order_key(float value);

// A page object and the 0-based page it is.
struct PageReference {
  cos::ObjectId id;
  std::uint64_t page = 0;
  friend bool operator==(const PageReference&, const PageReference&) = default;
};

// Page ascending, then the upper edge rect[3] descending in the total
// order; stable.
void annotation_order(std::vector<AnnotationEntry>& annotations);
// Page ascending; entries of one page in any order.
void page_reference_order(std::vector<PageReference>& references);
// Name ascending, byte by byte; stable.
void font_order(std::vector<FontEntry>& fonts);

}  // namespace inspect
}  // namespace vexa::render
