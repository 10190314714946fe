// The OCR review loop of an open document: ocr_words recognises pages
// without changing the document and lists every word with its box and
// confidence, optionally keeping the recognition in the session under a
// handle; ocr_review_apply corrects the kept words and writes them as the
// document's invisible text layer (one undoable step) or as a new document
// of editable text, or lets the handle go.
//
// The session keeps at most kMaxRetainedReviews recognitions, one per
// document (engine::Session::ocr_reviews); doc_close drops a document's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "automation/handler.hpp"
#include "engine/session.hpp"
#include "ocr/backend.hpp"

namespace vexa::automation::ocr_tools {

inline constexpr std::size_t kMaxRetainedReviews = 8;
inline constexpr std::size_t kMaxReviewPages = 65'536;
inline constexpr std::size_t kMaxReviewCorrections = 65'536;
inline constexpr std::size_t kMaxCorrectionBytes = 4 * 1024 * 1024;

using OcrReview = engine::RetainedOcrReview;

// Where ocr_words gets its back end: the process-wide one, or another in
// tests.
using BackendSource =
    std::function<std::expected<std::shared_ptr<const ::vexa::ocr::Backend>, std::string>()>;

// `doc`, `pages`, `region`, `retain_review` and the options of
// kWordsOptionKeys: {pages (word_report), review (with retain_review),
// suspects, words}. Changes nothing when it fails.
JsonAnswer ocr_words(engine::Session& session, const nlohmann::json& args);
JsonAnswer ocr_words_with(engine::Session& session, const nlohmann::json& args, const BackendSource& backend);

// `doc`, `review`, `discard`, `corrections`, `output_mode`, `out`:
// {discarded}, {applied, review} (searchable) or {out, review, words}
// (editable). Every failure after the review is found keeps it.
JsonAnswer ocr_review_apply(engine::Session& session, const nlohmann::json& args);

// The first member name of a correction entry, in key order, that is not
// page, word or text; none when there is none.
std::optional<std::string> unknown_correction_key(const nlohmann::json& entry);


}  // namespace vexa::automation::ocr_tools
