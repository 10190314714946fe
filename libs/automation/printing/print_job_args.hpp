// The doc_print arguments that concern the sheets' sides, the paper and the
// spooler's job: the duplex word (which depends on the layout), the paper
// matched leniently against the table of named sizes, and the job options.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "automation/arguments.hpp"
#include "print/quarn/job.hpp"
#include "print/settings.hpp"

namespace vexa::automation::args {

// The layout kinds the duplex word depends on.
enum class LayoutKind : std::uint8_t { PageByPage, Multiple, Booklet, Poster };

// The job's sides: none means the printer's own setting. `order` is that of
// a multiple layout, `booklet` the subset of a booklet.
Read<std::optional<quarn_print::Sides>> duplex(std::optional<std::string_view> word, LayoutKind layout,
                                               print::PageOrder order, print::BookletSides booklet);

// The table entry the text names (US Letter when absent).
Read<std::size_t> paper_size(std::optional<std::string_view> text);

// The job record from `options`, `copies`, `collate` and `grayscale`, with
// the title, the sides and the paper's media option after the user's.
Read<quarn_print::JobOptions> printer_options(const nlohmann::json& args, std::string_view printer,
                                              std::string title, std::size_t paper,
                                              std::optional<quarn_print::Sides> sides);

}  // namespace vexa::automation::args
