// The optimiser driver: one run over a document the caller has copied, its
// passes in a fixed order, one work budget and one report carried through
// all of them, and cancellation between and inside passes.
#include "annot/pages.hpp"
#include "optimize/optimize.hpp"
#include "optimize/passes.hpp"

namespace vexa::optimize {

Result<Report> optimize_document(cos::Document& document, const Options& options,
                                 const ProgressFn& progress) {
  auto listed = annot::page_ids(document);
  if (!listed) return std::unexpected(Error::no_page_tree());
  const std::vector<cos::ObjectId> pages = std::move(*listed);

  Report report;
  WorkBudget budget = document.decode_budget();

  if (options.merge_fragments) {
    for (const cos::ObjectId page : pages) {
      auto merged = merge_fragments(document, page, report, progress, budget);
      if (!merged) return std::unexpected(merged.error());
      report.fragments_merged += *merged;
    }
  }

  if (auto done = recompress_images(document, pages, options, report, progress, budget); !done) {
    return std::unexpected(done.error());
  }
  if (progress && !progress(Progress{Progress::Kind::Other, 0, 0}))
    return std::unexpected(Error::cancelled());

  auto unused = remove_unused_xobjects(document, pages, progress);
  if (!unused) return std::unexpected(unused.error());
  report.unused_xobjects = *unused;

  if (options.discard_thumbnails) {
    if (auto done = discard_thumbnails(document, pages, report); !done) return std::unexpected(done.error());
  }
  if (options.discard_alternate_images) {
    if (auto done = discard_alternate_images(document, report); !done) return std::unexpected(done.error());
  }
  if (options.compatibility != Compatibility::Retain) {
    if (auto done = set_compatibility(document, options.compatibility); !done)
      return std::unexpected(done.error());
  }
  // The structure tree and the print settings live in the catalog.
  if (document.root_id()) {
    if (options.discard_tags) {
      if (auto done = discard_tags(document, pages, report); !done) return std::unexpected(done.error());
    }
    if (options.discard_print_settings) {
      if (auto done = discard_print_settings(document); !done) return std::unexpected(done.error());
    }
  }
  if (options.remove_invalid_links) {
    auto removed = remove_invalid_links(document, pages);
    if (!removed) return std::unexpected(removed.error());
    report.invalid_links = removed->first;
    report.invalid_bookmarks = removed->second;
  }
  if (options.remove_unreferenced_dests) {
    auto removed = remove_unreferenced_dests(document);
    if (!removed) return std::unexpected(removed.error());
    report.unreferenced_dests = *removed;
  }
  if (options.lzw_to_flate) {
    if (auto done = reencode_lzw_streams(document, progress, budget, report); !done) {
      return std::unexpected(done.error());
    }
  }
  if (options.flate_unencoded) {
    if (auto done = flate_unencoded_streams(document, report); !done) return std::unexpected(done.error());
    // The streams' lossless storing goes with it: Flate streams compressed
    // again, font programs cut to the glyphs drawn and stored once, metadata
    // written without its padding. A run that asks for no stream storing
    // leaves every stream's bytes as they are.
    subset_font_programs(document, pages, budget);
    trim_metadata_padding(document);
    if (auto done = recompress_flate_streams(document, progress, budget, report); !done) {
      return std::unexpected(done.error());
    }
    share_font_programs(document, budget);
  }
  return report;
}

}  // namespace vexa::optimize
