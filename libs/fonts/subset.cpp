/*
 * Builds a smaller font program by filling a HarfBuzz subset input and running it against the
 * opened face. The steps depend on their order: size and glyph count are checked first, then glyph
 * ids are collected, then characters are tested against those ids, and last the tables to drop and
 * the flags are set. Blobs, faces and the input sit in owning pointers, so each early error return
 * releases them.
 */
#include "fonts/subset.hpp"

#include <fmt/format.h>
#include <hb-subset.h>
#include <hb.h>

#include <memory>

namespace vexa::fonts {
namespace {

struct BlobDeleter {
  void operator()(hb_blob_t* blob) const { hb_blob_destroy(blob); }
};
struct FaceDeleter {
  void operator()(hb_face_t* face) const { hb_face_destroy(face); }
};
struct InputDeleter {
  void operator()(hb_subset_input_t* input) const { hb_subset_input_destroy(input); }
};
using BlobPtr = std::unique_ptr<hb_blob_t, BlobDeleter>;
using FacePtr = std::unique_ptr<hb_face_t, FaceDeleter>;
using InputPtr = std::unique_ptr<hb_subset_input_t, InputDeleter>;

// Tables a PDF viewer never reads: glyph substitution and positioning, and
// the tables of the same kind from other layout systems.
constexpr hb_tag_t kDroppedTables[] = {
    HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
    HB_TAG('B', 'A', 'S', 'E'), HB_TAG('J', 'S', 'T', 'F'), HB_TAG('M', 'A', 'T', 'H'),
    HB_TAG('k', 'e', 'r', 'n'), HB_TAG('k', 'e', 'r', 'x'), HB_TAG('m', 'o', 'r', 'x'),
    HB_TAG('m', 'o', 'r', 't'), HB_TAG('D', 'S', 'I', 'G'),
};

std::string too_large(std::size_t size) {
  return fmt::format("the font program has {} bytes, more than the {} bytes a font program may have", size,
                     kMaxSubsetProgramBytes);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> subset_program(std::span<const std::uint8_t> program,
                                                                     const SubsetRequest& request) {
  // Checked before the blob is made, whose length is an unsigned: a size within the limit passes
  // the cast below unchanged.
  if (program.size() > kMaxSubsetProgramBytes) return std::unexpected(too_large(program.size()));
  // The blob borrows the caller's bytes, with no copy and no release callback, so they must stay
  // valid until this function returns.
  BlobPtr blob(hb_blob_create_or_fail(reinterpret_cast<const char*>(program.data()),
                                      static_cast<unsigned>(program.size()), HB_MEMORY_MODE_READONLY, nullptr,
                                      nullptr));
  if (!blob) return std::unexpected(std::string("the font program can't be read"));
  FacePtr face(hb_face_create(blob.get(), 0));
  const unsigned glyph_count = hb_face_get_glyph_count(face.get());
  // For data it can't parse, hb_face_create gives an empty face rather than null, so a count of
  // zero is the sign of an unreadable program.
  if (glyph_count == 0) return std::unexpected(std::string("the font program can't be read"));

  InputPtr input(hb_subset_input_create_or_fail());
  if (!input) return std::unexpected(std::string("the font subsetter is out of memory"));
  hb_set_t* glyphs = hb_subset_input_glyph_set(input.get());
  hb_set_add(glyphs, 0);
  for (const std::uint32_t glyph : request.glyphs) {
    // Ids run from 0 to glyph_count - 1: with 100 glyphs, 99 passes and 100 fails the whole
    // request.
    if (glyph >= glyph_count) {
      return std::unexpected(
          fmt::format("the font program has no glyph {} (it has {} glyphs)", glyph, glyph_count));
    }
    hb_set_add(glyphs, glyph);
  }
  // Only characters whose glyphs are kept anyway: a character's mapping
  // would otherwise add its glyph to the subset.
  hb_font_t* font = hb_font_create(face.get());
  hb_set_t* unicodes = hb_subset_input_unicode_set(input.get());
  for (const char32_t c : request.unicodes) {
    hb_codepoint_t glyph = 0;
    // Reads the finished glyph set, so this loop has to follow the one above.
    if (hb_font_get_nominal_glyph(font, c, &glyph) && hb_set_has(glyphs, glyph)) hb_set_add(unicodes, c);
  }
  // The font is a raw pointer, so no return may come between its creation and here.
  hb_font_destroy(font);
  hb_set_t* dropped = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (const hb_tag_t tag : kDroppedTables) {
    // With keep_layout the loop adds only DSIG, a signature over bytes that subsetting changes.
    if (request.keep_layout && tag != HB_TAG('D', 'S', 'I', 'G')) continue;
    hb_set_add(dropped, tag);
  }
  // Without this flag, keeping glyphs 0 and 500 would renumber 500 to 1.
  hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_RETAIN_GIDS);

  FacePtr subset(hb_subset_or_fail(face.get(), input.get()));
  if (!subset) return std::unexpected(std::string("the font program could not be subset"));
  BlobPtr out(hb_face_reference_blob(subset.get()));
  unsigned length = 0;
  const char* data = hb_blob_get_data(out.get(), &length);
  if (data == nullptr || length == 0)
    return std::unexpected(std::string("the font program could not be subset"));
  // Copied, because out releases its bytes on return.
  return std::vector<std::uint8_t>(data, data + length);
}

}  // namespace vexa::fonts
