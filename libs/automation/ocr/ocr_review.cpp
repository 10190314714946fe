/*
 * Recognises words on a document's pages and, on request, keeps the result in the session so that
 * a later call can correct it and write it out. ocr_words_with stores the outcomes, the document
 * stamp and the force_ocr setting in session.ocr_reviews under the document id, with a handle that
 * ocr_review_apply must be given back. Applying works on a corrected copy, and the kept entry is
 * erased only on discard or after the output has succeeded. A failed call can therefore be
 * repeated with the same handle.
 */
#include "automation/ocr/ocr_review.hpp"

#include <fmt/format.h>

#include <limits>
#include <set>
#include <span>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "automation/ocr/ocr_options.hpp"
#include "automation/ocr/ocr_report.hpp"
#include "automation/ocr/ocr_tools.hpp"
#include "automation/arguments.hpp"
#include "automation/comments/review_list.hpp"
#include "automation/documents/documents.hpp"
#include "automation/file_access.hpp"
#include "automation/outputs.hpp"
#include "automation/pages/page_args.hpp"
#include "engine/ocr/backend.hpp"
#include "engine/ocr/editable.hpp"
#include "engine/ocr/pages.hpp"
#include "engine/ocr/review.hpp"

namespace vexa::automation::ocr_tools {

using json = nlohmann::json;

namespace {

constexpr std::string_view kReviewTooManyReviews = "at most 8 OCR reviews may be retained; discard one first";
constexpr std::string_view kReviewTooManyReviewPages = "at most 65536 OCR review pages are allowed";
constexpr std::string_view kReviewHandlesExhausted = "OCR review handles exhausted";
// Answers two cases alike: the document has no kept review, or it has one under another handle,
// such as after a second ocr_words call replaced the first.
constexpr std::string_view kReviewUnknownReview =
    "unknown OCR review for this document; call ocr_words with retain_review";
constexpr std::string_view kReviewDiscardWithCorrections = "discard cannot include corrections";
constexpr std::string_view kReviewCorrectionsNotArray = "corrections must be an array";
constexpr std::string_view kReviewTooManyCorrections = "at most 65536 OCR corrections are allowed";
constexpr std::string_view kReviewCorrectionKeys = "corrections accept only page, word and text";
constexpr std::string_view kReviewPagePosition = "page must be a 1-based position";
constexpr std::string_view kReviewWordPosition = "word must be a 1-based position";
constexpr std::string_view kReviewCorrectionsTooLarge = "OCR corrections exceed 4 MiB";
constexpr std::string_view kReviewDuplicateCorrection = "duplicate OCR word correction";
constexpr std::string_view kReviewPageNotReviewed = "page is not in this OCR review";
constexpr std::string_view kReviewWordNotReviewed = "word is not in this OCR review";
constexpr std::string_view kReviewNothingToApply = "the OCR review has no words to apply";
constexpr std::string_view kReviewOutputMode = "output_mode must be searchable or editable";
constexpr std::string_view kReviewOutNotSearchable = "out is only for editable output";
constexpr std::string_view kReviewOutIsSource = "out is the source document; choose a new file";

std::uint64_t review_word_count(std::span<const engine::ocr::PageOutcome> outcomes) {
  std::uint64_t count = 0;
  for (const auto& outcome : outcomes) count += outcome.words.size();
  return count;
}

// Reads a 1-based position. Zero and negative values are refused here, which lets corrected_pages
// subtract 1 and cast to an unsigned type without wrapping round.
std::expected<std::int64_t, ToolError> review_position(const json& entry, std::string_view name,
                                                       std::string_view refusal) {
  VEXA_TRY(value, args::require_int(entry, name));
  if (value <= 0) return std::unexpected(ToolError::invalid(refusal));
  return value;
}

// The review's pages with the corrections applied, after every entry has
// been checked against the review in array order.
std::expected<std::vector<engine::ocr::PageOutcome>, ToolError> corrected_pages(const OcrReview& review,
                                                                                const json* list) {
  // A copy, so that an entry refused halfway through the list leaves the kept review as it was
  // recognised.
  std::vector<engine::ocr::PageOutcome> pages = review.pages;
  if (list == nullptr) return pages;
  if (!list->is_array()) return std::unexpected(ToolError::invalid(kReviewCorrectionsNotArray));
  if (list->size() > kMaxReviewCorrections)
    return std::unexpected(ToolError::failed(kReviewTooManyCorrections));

  // Page index -> position of its result in the review (the first, should a
  // page have been read twice).
  std::unordered_map<std::uint64_t, std::size_t> position;
  for (std::size_t i = 0; i < review.pages.size(); ++i) position.try_emplace(review.pages[i].page, i);

  std::set<std::pair<std::int64_t, std::int64_t>> seen;
  std::size_t text_bytes = 0;
  for (const json& entry : *list) {
    // The object test has to stand on its own, because unknown_correction_key answers none for an
    // entry that is not an object.
    if (!entry.is_object() || unknown_correction_key(entry)) {
      return std::unexpected(ToolError::invalid(kReviewCorrectionKeys));
    }
    VEXA_TRY(page, review_position(entry, "page", kReviewPagePosition));
    VEXA_TRY(word, review_position(entry, "word", kReviewWordPosition));
    VEXA_TRY(text, args::require_str(entry, "text"));
    // The sum runs over the whole list and counts bytes, not characters. Exactly
    // kMaxCorrectionBytes still passes.
    text_bytes += text.size();
    if (text_bytes > kMaxCorrectionBytes)
      return std::unexpected(ToolError::failed(kReviewCorrectionsTooLarge));
    // One word may be named once only: a second entry for page 3, word 2 is refused even when both
    // carry the same text, so the result never depends on which entry came last.
    if (!seen.emplace(page, word).second)
      return std::unexpected(ToolError::failed(kReviewDuplicateCorrection));
    // Callers count pages from 1 and outcomes from 0, so page 3 looks up index 2.
    const auto found = position.find(static_cast<std::uint64_t>(page - 1));
    if (found == position.end()) return std::unexpected(ToolError::failed(kReviewPageNotReviewed));
    // With five words on the page, word 5 is the last one accepted and 6 is refused. The bound
    // comes from the kept review, whose word counts match the copy's because corrections change
    // only text.
    if (static_cast<std::uint64_t>(word) > review.pages[found->second].words.size()) {
      return std::unexpected(ToolError::failed(kReviewWordNotReviewed));
    }
    // Blank text is accepted here. It is how a caller removes a word, since drop_blank_words takes
    // it out afterwards.
    pages[found->second].words[static_cast<std::size_t>(word - 1)].text = std::string(text);
  }
  return pages;
}

// Drops the words whose text is blank; whether any word is left.
bool drop_blank_words(std::vector<engine::ocr::PageOutcome>& pages) {
  bool any = false;
  for (auto& page : pages) {
    // Stands apart from the test below so that it runs for each page; the short circuit on `any`
    // skips only the emptiness test. A page left without words stays in the list.
    util::retain_nonblank(page.words);
    any = any || !page.words.empty();
  }
  return any;
}

// Writes the corrected words to a new file and then lets the review go. The `review` argument
// refers into session.ocr_reviews, while `pages` is the caller's corrected copy and outlives the
// erased entry.
JsonAnswer review_editable(engine::Session& session, const json& args, std::uint64_t id,
                           const OcrReview& review, std::span<const engine::ocr::PageOutcome> pages) {
  VEXA_TRY(document, documents::resolve_doc(session, args));
  VEXA_TRY(out, args::require_str(args, "out"));
  const PathPolicy policy = PathPolicy::of(session);
  VEXA_TRY(resolved, access::resolve_path(policy, out, PathAccess::Write, true));
  // A document without a path has no source file to protect, so the comparison is skipped.
  if (document->path && same_file(*document->path, resolved)) {
    return std::unexpected(ToolError::failed(kReviewOutIsSource));
  }
  std::error_code error;
  // The status is that of the name itself, links not followed, so a link whose target is missing
  // also counts as existing.
  if (std::filesystem::exists(std::filesystem::symlink_status(resolved, error))) {
    return std::unexpected(ToolError::failed_owned(fmt::format(
        "out already exists ({}); choose a path that does not exist yet", outputs::display(resolved))));
  }
  // The whole file is built in memory before the output folder is opened, so a failure here leaves
  // nothing on disk.
  std::expected<engine::SharedFile, std::string> written = engine::ocr::write_result(session, id, pages);
  if (!written) return std::unexpected(ToolError::failed_owned(std::move(written.error())));
  VEXA_TRY(folder, access::open_output_folder(policy, out, true));
  const std::span<const std::uint8_t> bytes((*written)->data(), (*written)->size());
  if (auto saved = outputs::replace_checked_at(folder.folder.get(), folder.path, bytes); !saved) {
    return std::unexpected(std::move(saved.error()));
  }
  // Copied before the erase below, which destroys the entry that `review` refers to.
  const std::uint64_t handle = review.handle;
  const std::uint64_t words = review_word_count(pages);
  session.ocr_reviews.erase(id);
  return json{{"out", outputs::display(resolved)}, {"review", handle}, {"words", words}};
}

}  // namespace

// Names are compared exactly, so "Page" is reported as unknown.
std::optional<std::string> unknown_correction_key(const json& entry) {
  if (!entry.is_object()) return std::nullopt;
  for (const auto& [key, value] : entry.items()) {
    if (key != "page" && key != "word" && key != "text") return key;
  }
  return std::nullopt;
}

JsonAnswer ocr_words(engine::Session& session, const json& args) {
  return ocr_words_with(session, args, [] { return engine::ocr::backend(); });
}

// Checks the arguments and the retention limit first, then recognises, then builds the answer, and
// touches the session's reviews last.
JsonAnswer ocr_words_with(engine::Session& session, const json& args, const BackendSource& backend_source) {
  VEXA_TRY(options, ocr_options(args, kWordsOptionKeys));
  std::vector<std::uint64_t> pages;
  if (args::member(args, "pages") != nullptr) {
    VEXA_TRY(listed, pages::pages_arg(session, args));
    pages = std::move(listed);
  }
  VEXA_TRY(id, documents::resolve_doc_id(session, args));
  if (args::member(args, "region") != nullptr) {
    // An absent `pages` leaves the list empty, so a region needs its page named even in a document
    // of one page.
    if (pages.size() != 1) return std::unexpected(ToolError::invalid(kRegionOnePage));
    VEXA_TRY(region, read_region(session, args, id, pages.front(), options));
    options.region = region;
  }
  VEXA_TRY(retain_given, args::opt_bool(args, "retain_review"));
  const bool retain = retain_given.value_or(false);
  // Only a document without a review can make the map grow. With eight kept, a ninth document is
  // refused, while any of the eight may be read again and have its review replaced. Testing this
  // before recognition avoids doing that work for nothing.
  if (retain && !session.ocr_reviews.contains(id) && session.ocr_reviews.size() >= kMaxRetainedReviews) {
    return std::unexpected(ToolError::failed(kReviewTooManyReviews));
  }

  auto backend = backend_source();
  if (!backend) return std::unexpected(ToolError::failed_owned(std::move(backend.error())));
  std::optional<engine::ocr::OcrJob> job = engine::ocr::prepare_pages(session, id, pages, options);
  if (!job) return std::unexpected(ToolError::failed(kDocumentUnreadable));
  std::vector<engine::ocr::PageOutcome> outcomes = engine::ocr::recognize_job(*job, **backend);
  if (outcomes.size() > kMaxReviewPages) return std::unexpected(ToolError::failed(kReviewTooManyReviewPages));
  // Besides enforcing the limits, this yields the word total used in the answer.
  std::expected<std::uint64_t, std::string> words = check_text_limits(outcomes);
  if (!words) return std::unexpected(ToolError::failed_owned(std::move(words.error())));

  std::uint64_t suspects = 0;
  // Must come before the retain step, which moves the outcomes away.
  json report = word_report(outcomes, job->pages, suspects);
  json answer = {{"pages", std::move(report)}, {"suspects", suspects}, {"words", *words}};
  if (retain) {
    // ocr_review_apply reads the handle as a signed 64-bit integer, so the counter stops at the
    // largest value that type can hold.
    if (session.ocr_review_handles >= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::unexpected(ToolError::failed(kReviewHandlesExhausted));
    }
    // The counter only rises, so the handle of a replaced review does not match its successor.
    const std::uint64_t handle = ++session.ocr_review_handles;
    answer["review"] = handle;
    session.ocr_reviews.insert_or_assign(
        id, OcrReview{handle, std::move(job->stamp), std::move(outcomes), options.force_ocr});
  }
  return answer;
}

// Finds the review, then either discards it or checks it against the document, corrects it and
// writes it in the chosen mode.
JsonAnswer ocr_review_apply(engine::Session& session, const json& args) {
  VEXA_TRY(id, documents::resolve_doc_id(session, args));
  VEXA_TRY(handle, args::require_int(args, "review"));
  const auto found = session.ocr_reviews.find(id);
  if (found == session.ocr_reviews.end() || static_cast<std::int64_t>(found->second.handle) != handle) {
    return std::unexpected(ToolError::failed(kReviewUnknownReview));
  }
  const OcrReview& review = found->second;

  VEXA_TRY(discard, args::opt_bool(args, "discard"));
  // Handled before the stamp is checked, so a review can be let go even when it can no longer be
  // applied.
  if (discard.value_or(false)) {
    if (args::member(args, "corrections") != nullptr) {
      return std::unexpected(ToolError::invalid(kReviewDiscardWithCorrections));
    }
    const std::uint64_t discarded = review.handle;
    session.ocr_reviews.erase(found);
    return json{{"discarded", discarded}};
  }

  // A text from review_state ends the call with that text, before any correction is looked at.
  if (std::optional<std::string> changed = engine::ocr::review_state(session, review.stamp)) {
    return std::unexpected(ToolError::failed_owned(std::move(*changed)));
  }
  VEXA_TRY(pages, corrected_pages(review, args::member(args, "corrections")));
  // The recognised words passed this check when they were kept, but corrections can lengthen them.
  // Blank words still count here, because they are dropped only afterwards.
  if (auto limits = check_text_limits(pages); !limits) {
    return std::unexpected(ToolError::failed_owned(std::move(limits.error())));
  }
  if (!drop_blank_words(pages)) return std::unexpected(ToolError::failed(kReviewNothingToApply));

  VEXA_TRY(mode, args::opt_str(args, "output_mode"));
  const std::string_view output_mode = mode.value_or("searchable");
  if (output_mode == "editable") return review_editable(session, args, id, review, pages);
  if (output_mode != "searchable") return std::unexpected(ToolError::invalid(kReviewOutputMode));

  // Refused rather than ignored, so that a caller who expects a new file does not change the open
  // document instead.
  if (args::member(args, "out") != nullptr)
    return std::unexpected(ToolError::invalid(kReviewOutNotSearchable));
  std::expected<std::uint64_t, std::string> applied =
      engine::ocr::apply_review(session, id, pages, review.stamp, review.force_ocr);
  if (!applied) return std::unexpected(ToolError::failed_owned(std::move(applied.error())));
  // Copied first, because `review` refers to the entry erased on the next line.
  const std::uint64_t applied_handle = review.handle;
  session.ocr_reviews.erase(id);
  return json{{"applied", *applied}, {"review", applied_handle}};
}

}  // namespace vexa::automation::ocr_tools
