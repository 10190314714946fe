// Combining documents: the pages of several sources copied one source after
// another into a new document, with their bookmarks beneath one bookmark per
// source, their attachments under unique names, the output intents when all
// sources claim the same, and resources the sources had in common stored
// once.
#include <span>
#include <unordered_map>
#include <utility>

#include "organize/import/assemble.hpp"
#include "organize/import/dedupe.hpp"
#include "organize/page_list.hpp"

namespace vexa::organize {
namespace {

// The page list of one source of `count` pages: the given indexes, each
// checked against the count, or every page in order.
std::expected<std::vector<std::uint64_t>, Error> page_list(
    std::size_t count, const std::optional<std::vector<std::uint64_t>>& pages) {
  if (pages) {
    for (const std::uint64_t index : *pages) {
      if (index >= count) return std::unexpected(Error::page_does_not_exist(index));
    }
    return *pages;
  }
  std::vector<std::uint64_t> all(count);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  return all;
}

}  // namespace

Combiner::Combiner(bool keep_field_names) : target_(cos::Document::create()) {
  series_.keep_field_names = keep_field_names;
}

std::expected<void, Error> Combiner::append(std::string name, const cos::Document& source,
                                            const std::optional<std::vector<std::uint64_t>>& pages) {
  // The source's pages are listed once, for the check and the import.
  auto listing = organize::pages(source);
  if (!listing) return std::unexpected(std::move(listing.error()));
  auto list = page_list(listing->size(), pages);
  if (!list) return std::unexpected(std::move(list.error()));
  auto imported = import::import_into(series_, target_, source, *listing, *list, series_.pages.size());
  if (!imported) return std::unexpected(std::move(imported.error()));
  return carry(std::move(name), source, *imported);
}

std::expected<void, Error> Combiner::carry(std::string name, const cos::Document& source,
                                           import::ImportedPages& imported) {
  renamed_fields_.insert(renamed_fields_.end(), std::make_move_iterator(imported.field_renames.begin()),
                         std::make_move_iterator(imported.field_renames.end()));
  if (!imported.pages.empty()) {
    outlines_.push_back(SourceOutline{std::move(name), read_outline_items(source, imported.page_map),
                                      imported.pages.front()});
  }
  if (auto collected = collect_attachments(target_, source, attachments_); !collected) return collected;

  ConformanceProfile profile = read_conformance_profile(source);
  if (!profile_) {
    std::optional<cos::Document> kept_source;
    if (profile.output_intents) kept_source = source;
    profile_ = KeptProfile{std::move(profile), std::move(kept_source), std::move(imported.object_map)};
  } else {
    profiles_agree_ = profiles_agree_ && profiles_agree(profile_->profile, profile);
  }
  return {};
}

std::expected<CombineResult, Error> Combiner::finish() && {
  if (auto written = import::finish_series(series_, target_); !written) {
    return std::unexpected(std::move(written.error()));
  }
  if (profile_ && profiles_agree_) {
    const cos::Document* source = profile_->source ? &*profile_->source : nullptr;
    if (auto merged = merge_output_intents(target_, source, profile_->profile, profile_->object_map);
        !merged) {
      return std::unexpected(std::move(merged.error()));
    }
  }

  std::vector<cos::ObjectId> ids;
  for (const std::uint32_t number : target_.object_numbers()) {
    ids.push_back(cos::ObjectId{number, target_.overlay_generation(number)});
  }
  dedupe::dedupe_resources(target_, ids, false);

  if (!outlines_.empty()) {
    if (auto written = write_combined_outline(target_, outlines_); !written) {
      return std::unexpected(std::move(written.error()));
    }
  }
  if (!attachments_.empty()) {
    if (auto written = merge_names(target_, std::move(attachments_)); !written) {
      return std::unexpected(std::move(written.error()));
    }
  }
  return CombineResult{std::move(target_), std::move(renamed_fields_)};
}

std::expected<CombineResult, Error> combine(const std::vector<CombineSource>& sources,
                                            bool keep_field_names) {
  Combiner combiner(keep_field_names);
  for (const CombineSource& source : sources) {
    if (source.document == nullptr) return std::unexpected(Error::no_page_tree());
    if (auto appended = combiner.append(source.name, *source.document, source.pages); !appended) {
      return std::unexpected(std::move(appended.error()));
    }
  }
  return std::move(combiner).finish();
}

std::expected<CombineResult, Error> combine_sources(
    const std::vector<std::pair<std::string, const cos::Document*>>& sources, bool keep_field_names) {
  std::vector<CombineSource> list;
  list.reserve(sources.size());
  for (const auto& [name, document] : sources) list.push_back(CombineSource{name, document, std::nullopt});
  return combine(list, keep_field_names);
}

std::expected<CombineResult, Error> combine_grouped(const std::vector<GroupedSource>& sources,
                                                    bool keep_field_names) {
  // One entry per file, in order of first appearance; later sources of a
  // file add only their page lists.
  struct Group {
    std::string name;
    const cos::Document* document = nullptr;
    // The file's page list, read once however many sources name the file.
    std::vector<PageRef> listing;
    std::vector<std::uint64_t> pages;
  };
  struct Slice {
    std::size_t group = 0;
    std::size_t start = 0;
    std::size_t count = 0;
  };
  std::vector<Group> groups;
  std::unordered_map<std::uint64_t, std::size_t> group_of;
  std::vector<Slice> slices;
  slices.reserve(sources.size());
  // Every source is checked before the new document is made.
  for (const GroupedSource& source : sources) {
    auto [found, added] = group_of.try_emplace(source.group, groups.size());
    if (added) {
      if (source.document == nullptr) return std::unexpected(Error::no_page_tree());
      auto listing = organize::pages(*source.document);
      if (!listing) return std::unexpected(std::move(listing.error()));
      groups.push_back(Group{source.name, source.document, std::move(*listing), {}});
    }
    Group& group = groups[found->second];
    auto list = page_list(group.listing.size(), source.pages);
    if (!list) return std::unexpected(std::move(list.error()));
    slices.push_back(Slice{found->second, group.pages.size(), list->size()});
    group.pages.insert(group.pages.end(), list->begin(), list->end());
  }

  Combiner combiner(keep_field_names);
  std::vector<std::vector<cos::ObjectId>> imported_pages;
  imported_pages.reserve(groups.size());
  for (Group& group : groups) {
    auto imported = import::import_into(combiner.series_, combiner.target_, *group.document, group.listing,
                                        group.pages, combiner.series_.pages.size());
    if (!imported) return std::unexpected(std::move(imported.error()));
    imported_pages.push_back(imported->pages);
    std::vector<PageRef>().swap(group.listing);
    if (auto carried = combiner.carry(std::move(group.name), *group.document, *imported); !carried) {
      return std::unexpected(std::move(carried.error()));
    }
  }

  std::vector<cos::ObjectId> order;
  for (const Slice& slice : slices) {
    const std::vector<cos::ObjectId>& pages = imported_pages[slice.group];
    // The import answers one page per index; anything else would leave
    // pages out of the tree.
    if (slice.start + slice.count > pages.size()) {
      return std::unexpected(Error::other("the page import returned fewer pages than asked for"));
    }
    order.insert(order.end(), pages.begin() + static_cast<std::ptrdiff_t>(slice.start),
                 pages.begin() + static_cast<std::ptrdiff_t>(slice.start + slice.count));
  }
  // The page tree is written once, by finish, in the order of the sources.
  combiner.series_.pages = import::page_refs_for(order);
  return std::move(combiner).finish();
}

}  // namespace vexa::organize
