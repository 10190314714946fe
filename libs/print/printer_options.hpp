// The job options a CUPS printer's driver offers: read from its PPD file
// (labels translated when another language is asked for), with the
// current defaults that `lpoptions -p NAME -l` lists. Never fails: what
// cannot be read leaves a shorter or less current list.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>
#include <vector>

#include "print/quarn/ppd.hpp"
#include "print/quarn/process.hpp"

namespace vexa::print {

inline constexpr std::string_view kPpdFolder = "/etc/cups/ppd";
inline constexpr std::size_t kMaxPpdBytes = 16u << 20;
inline constexpr std::size_t kMaxLpoptionsBytes = 4u << 20;
inline constexpr std::chrono::milliseconds kOptionsTimeout{10'000};

// `command` is normally just lpoptions; the arguments -p, the name and -l
// are appended. The PPD file is the folder's "{queue}.ppd".
std::vector<quarn_print::PrinterOption> read_printer_options(
    std::string_view printer, const quarn_print::Command& command, std::string_view language,
    const std::filesystem::path& ppd_folder = std::filesystem::path(kPpdFolder),
    std::chrono::milliseconds timeout = kOptionsTimeout);

// The PPD's labels in the language ("de", "zh-Hant", "pt_BR"), when the
// file has any for it; "en" and unknown languages change nothing.
void translate_options(std::vector<quarn_print::PrinterOption>& options, std::string_view ppd,
                       std::string_view language);

}  // namespace vexa::print
