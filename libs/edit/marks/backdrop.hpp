// Page backdrops: a page's own opaque white fill, or opaque picture,
// covering the whole page as the first thing it paints.
//
// Such a backdrop hides anything placed behind the page's content, so adding
// a background switches a white fill off (its fill operator becomes "n" in a
// new copy of the content stream, with a record of the change under
// /SVBackdrop in that copy's dictionary) and removing the background
// switches it on again when the content has not changed in between. A page
// whose backdrop is a picture (a scan) is never changed.
//
// The inspection is bounded so that pages with very large content stay
// cheap: it looks at most at kMaxBackdropElements /Contents entries, 64 KiB
// of decoded own content, kMaxBackdropOperations operations and
// kMaxBackdropSaves nested q. Nothing here fails: anything unexpected reads
// as "no backdrop".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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
#include "filters/sha256.hpp"
#include "pages/geometry.hpp"
#include "pages/page_tree.hpp"

namespace vexa::edit {

// The stream dictionary key of a backdrop record.
inline constexpr std::string_view kBackdropKey = "SVBackdrop";

inline constexpr std::size_t kMaxBackdropElements = 4096;
inline constexpr std::size_t kMaxBackdropContent = 65'536;
inline constexpr std::size_t kMaxBackdropOperations = 4096;
inline constexpr std::size_t kMaxBackdropSaves = 64;

// What a page paints first, with the numbers doc_backdrops reports.
enum class BackdropKind : std::uint8_t { Fill = 0, Image = 1, None = 2 };

// One of the page's own content streams that the classification read.
struct BackdropStream {
  // Its position in the page's /Contents.
  std::size_t element = 0;
  cos::ObjectId id;
  friend bool operator==(const BackdropStream&, const BackdropStream&) = default;
};

// The result of classify_backdrop. The other members are filled for a fill
// only.
struct BackdropInfo {
  BackdropKind kind = BackdropKind::None;
  // The page's own streams read, in /Contents order (marks left out).
  std::vector<BackdropStream> streams;
  // Their decoded content, each followed by one space.
  cos::Bytes joined;
  // For each stream, the offset in `joined` just past its space.
  std::vector<std::size_t> ends;
  // For each stream, where it starts in `joined`.
  std::vector<std::size_t> starts;
  // The fill operation (with its operands) in `joined`.
  std::size_t start = 0;
  std::size_t end = 0;
};

// Classify the page as if the stream object `id` held `bytes` (already
// decoded).
struct BackdropTrial {
  cos::ObjectId id;
  cos::BytesView bytes;
};

// The graphics state the classification follows.
struct BackdropState {
  bool clip_is_box = true;
  // x0, y0, x1, y1.
  content::Rect clip{-1.7976931348623157e308, -1.7976931348623157e308, 1.7976931348623157e308,
                     1.7976931348623157e308};
  content::Matrix ctm{1, 0, 0, 1, 0, 0};
  // 1 DeviceGray, 3 DeviceRGB, 4 DeviceCMYK, 0 anything else.
  int components = 1;
  bool opaque = true;
  bool no_soft_mask = true;
  bool normal_blending = true;
  bool identity_transfer = true;
  bool fill_is_white = false;
};

// What the page paints first: a white page-sized opaque fill (with where it
// sits), a page-sized opaque picture, or neither.
BackdropInfo classify_backdrop(const cos::Document& document, const pages::PageEntry& page,
                               std::optional<BackdropTrial> trial = std::nullopt);

// The kind of each requested page (0-based), None for an index past the
// last page.
std::vector<BackdropKind> list_backdrops(const cos::Document& document, std::span<const std::size_t> pages);

// The pages (0-based, ascending) that hold a backdrop record but no longer a
// background: their own white backdrop stayed switched off when the
// background was removed.
std::vector<std::size_t> backdrop_records(const cos::Document& document);

using Digest = filters::Sha256Digest;
using filters::sha256;

// The fingerprint of the first `count` operations (all of them when there
// are fewer): SHA-256 over a canonical encoding in which the numbers 1, 1.0
// and 1.000004 read alike and a name differs from a string of its bytes.
Digest backdrop_digest(std::span<const content::Operation> operations, std::size_t count);

// Whether a picture drawn in the unit square under the state, opaque by
// itself when `opaque`, covers the page box to within a point on every side.
bool covers_page(const BackdropState& state, const pages::Rect& page_box, bool opaque);

// The resource `name` of `category` in the resources, resolved; none when
// any step is missing.
std::optional<cos::Object> resource_lookup(const cos::Document& document, const cos::Dictionary& resources,
                                           std::string_view category, std::string_view name);

// The operands that are numbers, in order.
std::vector<double> numeric_operands(std::span<const cos::Object> operands);

// What a content stream copy whose backdrop fill was switched off records.
struct BackdropRecord {
  // Position of the "n" among the stream's operations.
  std::int64_t index = 0;
  // The fill operator it replaced.
  std::string op;
  // backdrop_digest of the operations before it.
  Digest before{};
  // The stream object this copy replaced.
  cos::ObjectId was;

  cos::Dictionary to_dictionary() const;
};

namespace apply {

// Where a fill classification's operation lies: the index among the
// classification's streams and the offset within that stream; none when it
// cannot be placed.
std::optional<std::pair<std::size_t, std::size_t>> backdrop_position(const BackdropInfo& info);

}  // namespace apply

}  // namespace vexa::edit
