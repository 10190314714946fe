// The passes the optimiser driver runs, in its order. Each changes the
// document only by storing whole objects (a changed copy under the same
// number and generation, or a new object) and leaves what it cannot read,
// decode, re-encode or verify as it is.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "cos/document.hpp"
#include "optimize/optimize.hpp"

namespace vexa::optimize {

// ---- Image fragment merging (fragments.cpp) ----
// Stitches the image strips a page draws edge to edge into one image each;
// answers the number of fragments merged on the page.
Result<std::uint64_t> merge_fragments(cos::Document& document, cos::ObjectId page, Report& report,
                                      const ProgressFn& progress, WorkBudget& budget);

// ---- Image recompression (recompress.cpp) ----
// Downsamples and recompresses every image the pages draw by the colour,
// grey and black-and-white settings, replacing an image only when smaller.
Result<void> recompress_images(cos::Document& document, std::span<const cos::ObjectId> pages,
                               const Options& options, Report& report, const ProgressFn& progress,
                               WorkBudget& budget);

// ---- XObject resource pruning (xobjects.cpp) ----
// Removes XObject resource entries that no stream names; answers how many.
Result<std::uint64_t> remove_unused_xobjects(cos::Document& document, std::span<const cos::ObjectId> pages,
                                             const ProgressFn& progress);

// ---- Document clean-ups (cleanups.cpp) ----
Result<void> discard_thumbnails(cos::Document& document, std::span<const cos::ObjectId> pages,
                                Report& report);
Result<void> discard_alternate_images(cos::Document& document, Report& report);
// The header version becomes the level's text, raised to what the features
// the file keeps need, and the catalog loses /Version.
Result<void> set_compatibility(cos::Document& document, Compatibility level);
Result<void> discard_tags(cos::Document& document, std::span<const cos::ObjectId> pages, Report& report);
Result<void> discard_print_settings(cos::Document& document);

// ---- Links, bookmarks and named destinations (links.cpp) ----
// Answers (links removed, bookmarks cleared).
Result<std::pair<std::uint64_t, std::uint64_t>> remove_invalid_links(cos::Document& document,
                                                                     std::span<const cos::ObjectId> pages);
// Answers the number of names removed.
Result<std::uint64_t> remove_unreferenced_dests(cos::Document& document);

// ---- Stream re-encoding (streams.cpp) ----
// LZW streams re-encoded with Flate (adds to lzw_streams); fails only with
// Cancelled.
Result<void> reencode_lzw_streams(cos::Document& document, const ProgressFn& progress, WorkBudget& budget,
                                  Report& report);
// Unencoded streams Flate-compressed and ASCII encodings dropped (adds to
// streams_compressed).
Result<void> flate_unencoded_streams(cos::Document& document, Report& report);
// The Flate stage of every stream but images that begins with one (after
// any ASCIIHex or ASCII85 stages, which are decoded away), compressed again
// by the strong encoder and kept where the data come out shorter and read
// back the same; the other stages and their parameters stay. Images stored
// with Flate alone are compressed again with or without a PNG row
// predictor, whichever stores smaller, their samples unchanged. Documents
// with an /Encrypt entry are left alone. The images written again add
// their data lengths before and after to the report's image bytes. Fails
// only with Cancelled.
Result<void> recompress_flate_streams(cos::Document& document, const ProgressFn& progress, WorkBudget& budget,
                                      Report& report);

// ---- XMP padding (metadata_padding.cpp) ----
// The packet with the blank space before its end marker ("<?xpacket
// end=") cut to one line feed; none when it has no such padding or is not
// a whole packet.
std::optional<cos::Bytes> without_packet_padding(cos::BytesView packet);
// Every unfiltered metadata stream without its packet's padding; answers
// how many were trimmed. Documents with an /Encrypt entry are left alone.
std::uint64_t trim_metadata_padding(cos::Document& document);

// ---- Font subsets (font_subset.cpp) ----
// The embedded TrueType programs (FontFile2) of simple TrueType fonts and
// of CIDFontType2 fonts under Identity-encoded Type 0 fonts, none of them
// subsets already, cut down to the glyphs the document's pages, their
// annotations' appearances and everything those draw show with them,
// glyph ids kept; only programs whose every use the walk accounts for (see
// the source) are cut, and the names of simple fonts cut take a subset tag. Equal
// programs are cut alike. Answers how many programs were cut. Decoding the
// programs draws on the budget; documents with an /Encrypt entry are left
// alone.
std::uint64_t subset_font_programs(cos::Document& document, std::span<const cos::ObjectId> pages,
                                   WorkBudget& budget);

// ---- Font programs (font_programs.cpp) ----
// Font programs of the font descriptors that hold the same font (the same
// decoded bytes, or for TrueType and OpenType programs the same tables byte
// for byte) and whose dictionaries differ only in their encoding are given
// the bytes of the one that stores smallest, for the merge of equal objects
// to keep one; answers how many were given another's bytes. Decoding draws
// on the budget; documents with an /Encrypt entry are left alone.
std::uint64_t share_font_programs(cos::Document& document, WorkBudget& budget);

}  // namespace vexa::optimize
