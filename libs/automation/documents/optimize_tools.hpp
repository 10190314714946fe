// The optimisation tools: doc_optimize writes an optimised copy of an open
// document with a preset and options that change it, doc_reduce writes one
// with the fixed default settings when that copy is smaller; and the
// readers of their image options, discard list and written version.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "automation/arguments.hpp"
#include "automation/handler.hpp"
#include "engine/session.hpp"
#include "optimize/optimize.hpp"
#include "redact/sanitize/sanitize.hpp"

namespace vexa::automation::documents {

// The options of one image class.
using ImageOptions = optimize::ImageSettings;

// The member names a `mono` object may hold, in the order messages list them.
inline constexpr std::string_view MONO_KEYS[] = {"downsample", "ppi", "above_ppi", "compression"};

// The `color` or `gray` member of the arguments applied to the preset's
// record: absent or null changes nothing; a value that is not an object
// only raises above_ppi to ppi; in an object, `downsample` (boolean),
// `ppi` and `above_ppi` (numbers, limited to 9..2400, above_ppi then raised
// to ppi) and `compression` ("jpeg" with its `quality`, "zip" or "flate",
// "retain") are taken when they have the right type and ignored otherwise.
// An unknown compression word is refused.
args::Read<ImageOptions> image_options(const nlohmann::json& args, std::string_view name,
                                       const ImageOptions& preset);

// The first member name of the object, in key order, that MONO_KEYS does
// not hold.
std::optional<std::string> unknown_mono_key(const nlohmann::json& mono);

// The black-and-white image options from the `mono` member, read strictly.
args::Read<ImageOptions> mono_options(const nlohmann::json& args, const ImageOptions& defaults);

// The hidden-information categories `discard` names, in order with repeats;
// absent or null gives none.
args::Read<std::vector<vexa::redact::SanitizeCategory>> discard_categories(const nlohmann::json& args);

// The catalog's /Version of the PDF bytes when it is a name such as 1.7
// (a digit 1..9, a point, a digit); none otherwise or when the bytes do
// not open.
std::optional<std::string> catalog_version(const cos::SharedBuffer& bytes);

// The greater of the two versions (compared byte by byte), the one that is
// known, or none.
std::optional<std::string> effective_version(const std::optional<std::string>& header,
                                             const std::optional<std::string>& catalog);

// doc_optimize and doc_reduce.
JsonAnswer optimize_tool(engine::Session& session, const nlohmann::json& args);
JsonAnswer doc_reduce(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::documents
