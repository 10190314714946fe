// Handing a print-ready PDF to the spooler.
#pragma once

#include <expected>
#include <span>
#include <string>

#include "print/error.hpp"
#include "print/quarn/job.hpp"

namespace vexa::print {

// The spooler's reply (the job id inside its text), or a Spooler error.
std::expected<std::string, PrintError> submit(std::span<const std::uint8_t> document,
                                              const quarn_print::JobOptions& job);

}  // namespace vexa::print
