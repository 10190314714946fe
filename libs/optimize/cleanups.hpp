// The steps behind the optimiser's small removals: page thumbnails,
// alternate images, the version label, the structure tree and the print
// settings of the viewer preferences. The entry points the driver calls are
// in passes.hpp; these are the pieces they are made of.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cos/document.hpp"
#include "optimize/optimize.hpp"

namespace vexa::optimize {

// The print keys of a viewer preferences dictionary, in the order they go.
inline constexpr std::array<std::string_view, 7> kPrintKeys = {
    "PrintScaling", "Duplex", "PickTrayByPDFSize", "PrintPageRange", "NumCopies", "PrintArea", "PrintClip"};

// Sets the header version text to the level's ("1.4" .. "2.0"); Retain
// leaves it alone.
void set_header_version(cos::Document& document, Compatibility level);

// Removes /Version from the catalog when it has one.
Result<void> remove_catalog_version(cos::Document& document);

// The lowest version, as header text, that the features the document keeps
// (those reachable from the trailer) need: transparency and JBIG2 1.4,
// optional content and JPEG 2000 1.5, OpenType font programs and 3D 1.6,
// portable collections 1.7, document parts, black-point compensation and
// projection annotations 2.0; "1.0" when none is found.
// A /BaseVersion of an extensions dictionary counts as a feature of its own
// version.
std::string version_floor(const cos::Document& document);

// Removes /StructTreeRoot and then /MarkInfo from the catalog; answers
// whether the catalog had a structure tree (when it had none, nothing
// changes).
Result<bool> remove_structure_root(cos::Document& document);

// Removes /StructParents from every listed page that has it.
Result<void> remove_struct_parents(cos::Document& document, std::span<const cos::ObjectId> pages);

// A copy of the catalog's /ViewerPreferences value as written, or none when
// the catalog is not a dictionary or has no such key.
std::optional<cos::Object> viewer_preferences(const cos::Document& document, const cos::Object& catalog);

// Removes the print keys from the viewer preferences object `id` and stores
// it back (NotDictionary when it is not a dictionary, Missing when it has
// gone).
Result<void> remove_print_keys(cos::Document& document, cos::ObjectId id);

// Removes the print keys from the viewer preferences dictionary held in the
// catalog `catalog` itself and replaces the catalog.
Result<void> remove_inline_print_keys(cos::Document& document, cos::ObjectId catalog);

}  // namespace vexa::optimize
