// Writing laid-out pages into a document: the pages replace the kids of the
// page tree, the new fields join the AcroForm's Fields, the form's font
// resources and default appearance are completed, the layout record
// SVXfaLayout is written anew and the usage rights that a layout voids are
// removed. Images and signatures of an earlier layout are carried over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "xfa/errors.hpp"
#include "xfa/layout/state.hpp"
#include "xfa/write/page_writer.hpp"

namespace vexa::xfa {

// Bounds of the scans of what an earlier layout left in the document.
inline constexpr std::size_t kMaxScannedPageKids = 10'000;
inline constexpr std::size_t kMaxVisitedFieldNodes = 20'000;
inline constexpr std::size_t kMaxFieldDepth = 32;

// The form's default appearance when it has none, and the resource name of
// ZapfDingbats beside the standard font resources.
inline constexpr std::string_view kDefaultAppearance = "/Helv 0 Tf 0 g";
inline constexpr std::string_view kZapfDingbatsResource = "ZaDb";

// The answer of write_pages.
struct PagesWritten {
  // The notices of the page writing, in order.
  std::vector<std::string> warnings;
  std::uint64_t pages = 0;
  std::uint64_t fields = 0;
  // The catalog's usage rights (Perms UR3 / UR) were removed.
  bool usage_rights_removed = false;
};

// Writes the pages into the document, changing it in place. Fails with a
// Template error when the document has no catalog or the catalog is not a
// dictionary, with a Pdf error when a group, shared field or page tree root
// object is not a dictionary, and with the page content writer's errors.
// Nothing is undone on failure: callers work on a copy.
std::expected<PagesWritten, XfaError> write_pages(cos::Document& document, std::span<const LayoutPage> pages);

// The last step of write_pages: appends the context's fields to Fields,
// completes the standard font resources (every entry indirect), sets the
// default appearance when there is none, writes SVXfaLayout, removes the
// usage rights and stores the AcroForm and, when it changed, the catalog.
// Answers whether usage rights were removed. Never fails.
bool complete_acroform(PageWriteContext& context, cos::Dictionary& catalog, cos::ObjectId catalog_id,
                       bool pages_created, std::uint64_t pages_written);

// Removes UR3 and UR from the catalog copy's Perms (stored back in place
// when Perms is referenced and keeps other entries; removed from the
// catalog when nothing is left). The caller stores the catalog copy.
// Answers whether either key was there.
bool remove_usage_rights(cos::Document& document, cos::Dictionary& catalog);

}  // namespace vexa::xfa
