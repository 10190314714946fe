// Print preparation: an open document and a print request become the
// print-ready PDF, imposed from a copy of the document with the layer
// visibility the user sees (vector printing), or from pages rendered as
// pictures in colour or grey. The open document and its history are never
// changed.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "engine/session.hpp"
#include "print/impose.hpp"
#include "print/settings.hpp"

namespace vexa::engine::files {

// The resolutions printing as pictures renders at.
inline constexpr double kMinPrintDpi = 72;
inline constexpr double kMaxPrintDpi = 600;

// The print-ready PDF's bytes and the number of sheets it holds.
std::expected<print::Imposed, Error> prepare_print(const Session& session, std::uint64_t id,
                                                   const print::PrintSettings& settings);

// A PDF of one picture page per listed page (distinct 0-based indexes), in
// list order, at the resolution (clamped to 72..600), in grey when asked,
// with the annotations that print under the choice drawn in.
std::expected<cos::Bytes, std::string> render_print_pages(const OpenDocument& document,
                                                          std::span<const std::uint64_t> pages, double dpi,
                                                          bool grayscale, print::CommentsForms comments_forms);

}  // namespace vexa::engine::files
