/*
 * Turns a JobOptions record into one run of lp: submit_job checks the printer name, job_arguments
 * builds the argument list, run_command gets both the command and the document, and the outcome
 * becomes a tidied reply or a single error text. The name and token checks are also used by the
 * PPD parser and the printer option reader, so a change to them alters which options and printers
 * those accept.
 */
#include "print/quarn/job.hpp"

#include <fmt/format.h>

#include <array>

#include "cos/utf8.hpp"
#include "print/quarn/process.hpp"

namespace vexa::quarn_print {

namespace {

bool is_name_part(std::string_view part) {
  if (part.empty() || part.size() > kMaxTokenBytes || part == "." || part == "..") return false;
  for (const char c : part) {
    // As unsigned char, bytes from 0x80 up compare as 128 to 255 and fail the upper bound, whether
    // or not char is signed.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x21 || byte > 0x7E) return false;
    if (c == '"' || c == '/' || c == ':' || c == '=' || c == '\\') return false;
  }
  return true;
}

}  // namespace

bool is_option_token(std::string_view text) {
  if (text.empty() || text.size() > kMaxTokenBytes) return false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x21 || byte > 0x7E || c == '"' || c == '/' || c == ':' || c == '=') return false;
  }
  return true;
}

bool is_reserved_option(std::string_view key) {
  static constexpr std::array<std::string_view, 6> kReserved = {"Duplex",        "Collate",       "PageSize",
                                                                "PageRegion",    "ImageableArea", "PaperDimension"};
  for (const std::string_view reserved : kReserved) {
    if (key == reserved) return true;
  }
  return false;
}

bool is_printer_name(std::string_view name) {
  if (name.starts_with('-')) return false;
  const std::size_t slash = name.find('/');
  if (slash == std::string_view::npos) return is_name_part(name);
  // Only the first slash separates; a second one lands in the instance part and fails there, so
  // "a/b/c" is refused.
  return is_name_part(name.substr(0, slash)) && is_name_part(name.substr(slash + 1));
}

std::vector<std::string> job_arguments(const JobOptions& job) {
  std::vector<std::string> args;
  // The name goes in as it stands, since submit_job has checked it before calling here.
  if (job.printer) {
    args.push_back("-d");
    args.push_back(*job.printer);
  }
  args.push_back("-n");
  // 0 copies become 1, and 5000 become 999.
  args.push_back(std::to_string(std::clamp<std::uint32_t>(job.copies, 1, kMaxCopies)));
  args.push_back("-t");
  args.push_back(job.title);
  args.push_back("-o");
  args.push_back(job.collate ? "collate=true" : "collate=false");
  if (job.sides) {
    args.push_back("-o");
    switch (*job.sides) {
      case Sides::OneSided:
        args.push_back("sides=one-sided");
        break;
      case Sides::TwoSidedLongEdge:
        args.push_back("sides=two-sided-long-edge");
        break;
      case Sides::TwoSidedShortEdge:
        args.push_back("sides=two-sided-short-edge");
        break;
    }
  }
  if (job.monochrome) {
    args.push_back("-o");
    args.push_back("print-color-mode=monochrome");
  }
  args.push_back("-o");
  args.push_back(job.fit_to_page ? "print-scaling=auto-fit" : "fit-to-page=false");
  for (const auto& [key, value] : job.options) {
    // Pairs that break the token rules or use a reserved key are dropped without an error. As a
    // key holds no '=', the first '=' of the joined text is the one that ends the key.
    if (!is_option_token(key) || !is_option_token(value) || is_reserved_option(key)) continue;
    args.push_back("-o");
    args.push_back(key + "=" + value);
  }
  return args;
}

std::string clean_job_reply(std::string_view out) {
  const std::string text = cos::utf8_lossy(out);
  std::string_view reply = cos::trim_white_space(text);
  constexpr std::string_view kSuffix = "(0 file(s))";
  // "request id is Office-12 (0 file(s))" becomes "request id is Office-12"; the second trim takes
  // the space left before the bracket. Other counts stay.
  if (reply.size() > 10 && reply.ends_with(kSuffix)) {
    reply.remove_suffix(kSuffix.size());
    reply = cos::trim_white_space(reply);
  }
  return std::string(reply);
}

std::expected<std::string, std::string> submit_job(std::span<const std::uint8_t> document, const JobOptions& job) {
  // Whole division: 10 MiB adds 2 seconds, for 62 in all, and less than 4 MiB adds none.
  const auto extra = std::chrono::seconds(document.size() / kJobBytesPerExtraSecond);
  return submit_job(document, job, kJobTimeout + extra);
}

std::expected<std::string, std::string> submit_job(std::span<const std::uint8_t> document, const JobOptions& job,
                                                   std::chrono::milliseconds timeout) {
  if (job.printer && !is_printer_name(*job.printer)) {
    return std::unexpected(fmt::format("the printer name {} is not valid", *job.printer));
  }
  Command command{"lp", job_arguments(job), {}};
  RunLimits limits;
  limits.timeout = timeout;
  auto finished = run_command(command, document, limits);
  if (!finished) {
    switch (finished.error().kind) {
      case RunError::Kind::NotStarted:
      case RunError::Kind::Io:
        return std::unexpected(fmt::format("the print spooler is not available: {}", finished.error().text));
      case RunError::Kind::TimedOut:
        return std::unexpected(
            fmt::format("the print spooler did not answer within {}", finished.error().text));
    }
  }
  // The exit status is checked before the input error: a program that refuses a job may stop
  // reading its input, and then its own message tells more than the failed write.
  if (!finished->succeeded()) {
    const std::string err = cos::utf8_lossy(finished->err);
    const std::string_view message = cos::trim_white_space(err);
    if (message.empty()) return std::unexpected(std::string("the print job was refused"));
    return std::unexpected(std::string(message));
  }
  if (finished->input_error) {
    return std::unexpected(fmt::format("the print job could not be sent to the spooler: {}", *finished->input_error));
  }
  return clean_job_reply(finished->out);
}

}  // namespace vexa::quarn_print
