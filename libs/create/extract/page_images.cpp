/*
 * Gathers the image ids that each listed page's resources reach, going down into forms, then
 * decodes each image once and passes it to a sink. The overload without a sink supplies one that
 * keeps the images in a list. One decode budget, one set of ids already met and one running total
 * of output bytes serve the whole run, so what an early page uses up counts against later ones. An
 * image that fails to decode is recorded and the run goes on; a sink that answers false ends it.
 */
#include "create/extract/page_images.hpp"

#include <algorithm>
#include <limits>

#include "create/extract/image_export.hpp"
#include "pages/page_tree.hpp"

namespace vexa::create::extract {

std::optional<cos::Dictionary> as_dictionary(const cos::Object& value) {
  if (const cos::Dictionary* dict = value.as_dictionary()) return *dict;
  if (const cos::Stream* stream = value.as_stream()) return stream->dict;
  return std::nullopt;
}

// A form's id enters the set before its resources are searched, so forms that refer to each other
// in a circle end the recursion.
void collect_image_ids(const cos::Document& document, const cos::Dictionary& resources, std::uint32_t depth,
                       std::set<cos::ObjectId>& forms_walked, std::vector<cos::ObjectId>& out) {
  // The page's own resources are depth 0, so with a limit of 12 a form twelve levels down is still
  // searched and one at thirteen is not.
  if (depth > kMaxFormDepth) return;
  const cos::Object* entry = resources.get("XObject");
  if (!entry) return;
  const cos::ObjectPtr resolved = document.resolve(*entry);
  std::optional<cos::Dictionary> xobjects = as_dictionary(*resolved);
  if (!xobjects) return;
  for (const auto& item : xobjects->entries()) {
    const std::optional<cos::ObjectId> id = item.value.as_reference();
    // An entry that is not a reference has no object number to report or to compare, so it is
    // passed over.
    if (!id) continue;
    const cos::ObjectPtr object = document.get_object(id->number, id->generation);
    const cos::Stream* stream = object->as_stream();
    if (!stream) continue;
    const std::optional<std::string_view> subtype = stream->dict.get_name("Subtype");
    if (!subtype) continue;
    if (*subtype == "Image") {
      // Repeats are kept here; the caller drops them with its own set.
      out.push_back(*id);
    } else if (*subtype == "Form") {
      // A form drawn several times on a page is searched once; a form
      // without resources of its own does not inherit the page's.
      if (!forms_walked.insert(*id).second) continue;
      const cos::Object* own = stream->dict.get("Resources");
      if (!own) continue;
      const cos::ObjectPtr own_resolved = document.resolve(*own);
      if (std::optional<cos::Dictionary> inner = as_dictionary(*own_resolved)) {
        collect_image_ids(document, *inner, depth + 1, forms_walked, out);
      }
    }
  }
}

ImageExport extract_page_images(const cos::Document& document, std::span<const std::uint64_t> pages,
                                std::uint32_t min_side) {
  ImageExport result;
  ImageExport found = extract_page_images(document, pages, min_side, [&](ExtractedImage&& image) {
    result.images.push_back(std::move(image));
    return true;
  });
  // The images have already gone through the sink into the result, so only the failures are left
  // to take over.
  result.failures = std::move(found.failures);
  return result;
}

ImageExport extract_page_images(const cos::Document& document, std::span<const std::uint64_t> pages,
                                std::uint32_t min_side, const ImageSink& sink) {
  ImageExport result;
  cos::DecodeBudget budget = document.decode_budget();
  const std::vector<pages::PageEntry> listed = pages::list(document);
  std::set<cos::ObjectId> met;
  std::uint64_t total = 0;
  const std::uint64_t source_length = document.source().size();
  // Doubling is checked first so that it cannot wrap. A 10 MB source gets the floor of
  // 2,147,483,648 bytes; a source of 3 GiB gets 6 GiB.
  const std::uint64_t cap = std::max(source_length > std::numeric_limits<std::uint64_t>::max() / 2
                                         ? std::numeric_limits<std::uint64_t>::max()
                                         : 2 * source_length,
                                     kMinOutputCap);

  for (const std::uint64_t page : pages) {
    if (page >= listed.size()) continue;
    const cos::Object* resources = listed[page].dictionary.get("Resources");
    if (!resources) continue;
    const cos::ObjectPtr resolved = document.resolve(*resources);
    const std::optional<cos::Dictionary> dict = as_dictionary(*resolved);
    if (!dict) continue;
    std::vector<cos::ObjectId> ids;
    // Fresh for each page, unlike the set of images met: a form shared by two pages is searched on
    // both, and its images are dropped the second time.
    std::set<cos::ObjectId> forms_walked;
    collect_image_ids(document, *dict, 0, forms_walked, ids);

    for (const cos::ObjectId& id : ids) {
      // The id is marked before the checks and the decoding, so an image that fails is reported
      // for its first page only and not tried again.
      if (!met.insert(id).second) continue;
      const cos::ObjectPtr object = document.get_object(id.number, id.generation);
      const cos::Stream* stream = object->as_stream();
      if (!stream) continue;
      const std::int64_t width = image_side(stream->dict, "Width");
      const std::int64_t height = image_side(stream->dict, "Height");
      if (width <= 0 || height <= 0) continue;
      // Both sides are positive by now, so the cast keeps their value. With a minimum of 50, an
      // 800 × 40 image is left out.
      if (static_cast<std::uint64_t>(std::min(width, height)) < min_side) continue;
      // Tested before decoding, so the image that crosses the cap is still delivered, and each
      // later one that gets this far becomes a failure without being decoded.
      if (total >= cap) {
        result.failures.push_back(
            ImageFailure{page, id.number, id.generation, std::string(kOutputCapMessage)});
        continue;
      }
      auto file = decode_image_xobject(document, *stream, budget);
      if (!file) {
        result.failures.push_back(ImageFailure{page, id.number, id.generation, std::move(file.error())});
        continue;
      }
      // Read before the bytes are moved into the sink's image below.
      const std::uint64_t size = file->bytes.size();
      // The sum stops at the largest value, since a wrapped total would fall below the cap and let
      // the export run on.
      total = total > std::numeric_limits<std::uint64_t>::max() - size
                  ? std::numeric_limits<std::uint64_t>::max()
                  : total + size;
      const auto side = [](std::int64_t value) {
        return static_cast<std::uint32_t>(
            std::min<std::int64_t>(value, std::numeric_limits<std::uint32_t>::max()));
      };
      if (!sink(ExtractedImage{std::move(file->bytes), file->extension, page, id.number, id.generation,
                               side(width), side(height)})) {
        // The failures recorded so far are still returned when the sink stops the run.
        return result;
      }
    }
  }
  return result;
}

}  // namespace vexa::create::extract
