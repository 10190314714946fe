// The template parser: the XFA text (the template packet alone, or the
// packets of a whole form under one root) read into the form model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xfa/errors.hpp"
#include "xfa/model/template.hpp"
#include "xfa/xml.hpp"

namespace vexa::xfa::parse {

// The deepest raw element nesting the parser accepts.
inline constexpr std::size_t kMaxTemplateXmlDepth = 1024;
// Container levels kept below the root subform; deeper nodes are dropped.
inline constexpr std::size_t kMaxNodeDepth = 64;
// Events read per element.
inline constexpr std::size_t kMaxEvents = 64;
// Named scripts read from a subform's variables.
inline constexpr std::size_t kMaxScriptObjects = 64;
// Occurrence counts are at most this.
inline constexpr std::int64_t kMaxOccur = 1000;

std::expected<Template, XfaError> parse_template(std::string_view text);

std::vector<Event> parse_events(const xml::Node& element);
// The named scripts of a variables element; a script without a name is no
// object a script could reach, and is skipped.
std::vector<ScriptObject> parse_script_objects(const xml::Node& variables);
Event parse_script(const xml::Node& script, std::string activity);
NodeCommon parse_common(const xml::Node& element);
// None for an element that is no node kind, or deeper than kMaxNodeDepth.
std::optional<FormNode> parse_node(const xml::Node& element, std::vector<std::string>& notes,
                                   std::size_t depth);
Subform parse_subform(const xml::Node& element, std::vector<std::string>& notes, std::size_t depth);

// The kind of a layout attribute value, trimmed.
LayoutKind layout_kind(std::optional<std::string_view> value);

// The minimum and maximum counts of an occur element, shared by subforms
// and page areas: min 1 when absent; max raised to min, none (unbounded)
// when negative, and when absent min or else 1.
std::uint64_t occur_min(const xml::Node& occur);
std::optional<std::uint64_t> occur_max(const xml::Node& occur, std::uint64_t min);
Occur subform_occur(const xml::Node& occur);

}  // namespace vexa::xfa::parse
