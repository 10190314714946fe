// Shared-symbol coding of the JBIG2 images of one recompression run.
#include "optimize/jbig2_group.hpp"

#include <limits>
#include <utility>

#include "cos/saturating.hpp"
#include "filters/jbig2.hpp"

namespace vexa::optimize {
namespace {

// Collects bitmaps whose images were stored as stand-alone JBIG2, encodes each batch together and
// swaps in the results that pay off. push filters and stores entries and calls flush when the byte
// or entry limit is reached; entries still held after the last push are coded only by a further
// flush. flush measures every candidate against the document's current object first, and writes
// nothing until the summed saving beats the cost of the shared stream.
constexpr std::uint64_t kBelowSize = std::uint64_t{1} << 32;

// An image whose shared coding came out smaller, held back until the globals stream is known to
// pay for itself.
struct Accepted {
  cos::ObjectId id{};
  cos::Bytes page;
};

// The object still holds the stand-alone JBIG2 stream this entry was pushed
// for: a stream whose /Filter is the Name JBIG2Decode and whose size is the
// bitmap's. Anything else is left alone rather than given data it was not
// made for.
bool holds_entry_stream(const cos::Stream& stream, const Jbig2Entry& entry) {
  const cos::Object* filter = stream.dict.get("Filter");
  if (filter == nullptr || !filter->is_name("JBIG2Decode")) return false;
  return stream.dict.get_integer("Width") == static_cast<std::int64_t>(entry.width) &&
         stream.dict.get_integer("Height") == static_cast<std::int64_t>(entry.height);
}

}  // namespace

cos::Stream jbig2_page_stream(const cos::Dictionary& dict, cos::Bytes data, std::uint32_t globals_number,
                              std::uint16_t globals_generation) {
  cos::Dictionary copy = dict;
  cos::Dictionary parms;
  parms.set("JBIG2Globals", cos::Object::reference(globals_number, globals_generation));
  copy.set("DecodeParms", cos::Object::dictionary(std::move(parms)));
  return cos::Stream::create(std::move(copy), std::move(data));
}

void Jbig2Group::push(cos::Document& document, cos::ObjectId id, const Jbig2SizeFacts& sizes,
                      std::optional<cos::Bytes> bitmap, Report& report) {
  if (!bitmap || !sizes.width_known || !sizes.height_known) return;
  if (sizes.width >= kBelowSize || sizes.height >= kBelowSize) return;
  // The check above keeps width + 7 from wrapping. A width of 10 and a height of 3 need 2 bytes a
  // row, so 6 bytes.
  const std::uint64_t rows = cos::saturating_mul(sizes.height, (sizes.width + 7) / 8);
  if (sizes.width == 0 || sizes.height == 0 || bitmap->size() < rows) return;
  // A bitmap that alone exceeds the limit is still pushed, into a group just emptied.
  if (cos::saturating_add(bitmap->size(), bytes_) > kMaxBitmapBytes) flush(document, report);
  // The length is counted before the bitmap is moved into its entry.
  bytes_ = cos::saturating_add(bytes_, bitmap->size());
  entries_.push_back(Jbig2Entry{std::move(*bitmap), id, static_cast<std::uint32_t>(sizes.width),
                                static_cast<std::uint32_t>(sizes.height)});
  if (entries_.size() >= kMaxEntries) flush(document, report);
}

void Jbig2Group::flush(cos::Document& document, Report& report) {
  // The group is emptied before any early return, so each exit leaves it ready for new pushes.
  std::vector<Jbig2Entry> entries = std::move(entries_);
  entries_.clear();
  bytes_ = 0;
  // A single image has no other to share symbols with and keeps its stand-alone stream.
  if (entries.size() < 2) return;

  std::vector<filters::jbig2::PageInput> pages;
  pages.reserve(entries.size());
  for (const Jbig2Entry& entry : entries) pages.push_back({entry.bitmap, entry.width, entry.height});
  auto coded = filters::jbig2::encode_symbols(pages);
  if (!coded || !coded->has_value()) return;
  filters::jbig2::SharedSymbols& shared = **coded;

  // Measured with the largest reference the globals could be given, so that
  // the stored reference can only be shorter.
  constexpr std::uint32_t kWidestNumber = std::numeric_limits<std::uint32_t>::max();
  constexpr std::uint16_t kWidestGeneration = std::numeric_limits<std::uint16_t>::max();
  std::uint64_t savings = 0;
  std::vector<Accepted> accepted;
  for (std::size_t i = 0; i < entries.size() && i < shared.pages.size(); ++i) {
    if (!shared.pages[i]) continue;
    const Jbig2Entry& entry = entries[i];
    // The object is read again because it may have changed since the push.
    const cos::ObjectPtr object = document.get_object(entry.id.number, entry.id.generation);
    const cos::Stream* present = object ? object->as_stream() : nullptr;
    if (present == nullptr || !holds_entry_stream(*present, entry)) continue;
    const auto present_size = stored_size(*present);
    // The page is copied for measuring and moved only once accepted. A present size of 900 against
    // 700 adds 200 to the savings.
    const auto candidate_size =
        stored_size(jbig2_page_stream(present->dict, *shared.pages[i], kWidestNumber, kWidestGeneration));
    if (!present_size || !candidate_size || *candidate_size >= *present_size) continue;
    savings = cos::saturating_add(savings, *present_size - *candidate_size);
    accepted.push_back({entry.id, std::move(*shared.pages[i])});
  }
  if (accepted.empty()) return;

  const std::uint64_t globals_length = shared.globals.size();
  cos::Stream globals = cos::Stream::create(cos::Dictionary(), std::move(shared.globals));
  const auto globals_size = stored_size(globals);
  // With globals stored in 300 bytes the cost is 396, so savings of 396 change nothing and 397 go
  // ahead.
  if (!globals_size || cos::saturating_add(*globals_size, kGlobalsOverhead) >= savings) return;

  report.image_bytes_after = cos::saturating_add(report.image_bytes_after, globals_length);
  // The globals are added first because each rewritten page refers to their id.
  const cos::ObjectId globals_id = document.add_object(cos::Object::stream(std::move(globals)));
  for (Accepted& a : accepted) {
    const cos::ObjectPtr object = document.get_object(a.id.number, a.id.generation);
    const cos::Stream* present = object ? object->as_stream() : nullptr;
    if (present == nullptr) continue;
    const std::uint64_t page_length = a.page.size();
    // The report counts raw data lengths, not stored sizes: a total of 10000 with 900 bytes
    // replaced by 600 becomes 9700.
    report.image_bytes_after =
        cos::saturating_add(cos::saturating_sub(report.image_bytes_after, present->data.size()), page_length);
    document.set_object(a.id.number, a.id.generation,
                        cos::Object::stream(jbig2_page_stream(present->dict, std::move(a.page),
                                                              globals_id.number, globals_id.generation)));
  }
}

}  // namespace vexa::optimize
