/*
 * Passes the document to the spooler with its own copy of the job options, and turns the spooler's
 * error into a PrintError.
 */
#include "print/submit.hpp"

namespace vexa::print {

std::expected<std::string, PrintError> submit(std::span<const std::uint8_t> document,
                                              const quarn_print::JobOptions& job) {
  const quarn_print::JobOptions own = job;
  auto reply = quarn_print::submit_job(document, own);
  if (!reply) return std::unexpected(PrintError::spooler(std::move(reply.error())));
  return std::move(*reply);
}

}  // namespace vexa::print
