/*
 * Checks recognised text word by word against the dictionary and keeps a run's counts of what was
 * repaired or not known. fix_word_text cuts the text at white space, hands each piece to fix_word
 * and folds the flags raised into one verdict. WordTallies::correct turns that verdict into new
 * letters and a new confidence, then passes the changes to count, which adds them to two maps that
 * grow over the pages of a run. The two list methods sort copies, so they leave the counts as they
 * are.
 */
#include "engine/ocr/tables/corrections.hpp"

#include <algorithm>
#include <cmath>

#include "cos/utf8.hpp"
#include "engine/ocr/word_text.hpp"

namespace vexa::engine::ocr::tables {

namespace {

constexpr float kFixedConfidence = 90.0F;
constexpr float kDoubtfulConfidence = 30.0F;

}  // namespace

std::pair<std::string, TextVerdict> fix_word_text(std::string_view text, std::string_view language,
                                                  const UserFixes* fixes, std::vector<WordChange>& changes,
                                                  bool suggest) {
  std::string out;
  out.reserve(text.size());
  std::string word;
  TextFlags flags;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp;
    bool valid;
    const std::size_t length = cos::decode_utf8(text, i, cp, valid);
    // An undecodable sequence never counts as white space, so it stays in the word and reaches
    // fix_word with it.
    if (valid && is_white_space(cp)) {
      if (!word.empty()) fix_word(language, fixes, word, out, flags, changes, suggest);
      out.append(text.substr(i, length));
    } else {
      word.append(text.substr(i, length));
    }
    i += length;
  }
  if (!word.empty()) fix_word(language, fixes, word, out, flags, changes, suggest);
  TextVerdict verdict = TextVerdict::Unchecked;
  // The worst finding wins: with both `corrected` and `unknown` raised the verdict is Unknown,
  // though `out` still holds the corrected text.
  if (flags.doubtful) {
    verdict = TextVerdict::Doubtful;
  } else if (flags.unknown) {
    verdict = TextVerdict::Unknown;
  } else if (flags.corrected) {
    verdict = TextVerdict::Corrected;
  } else if (flags.checked) {
    verdict = TextVerdict::Known;
  }
  return {std::move(out), verdict};
}

void WordTallies::correct(PageWord& word, std::string_view language, const UserFixes* fixes) {
  std::vector<WordChange> changes;
  // A missing or NaN confidence is not sure, so `suggest` is then passed as true.
  const bool sure = word.confidence && *word.confidence >= kSureConfidence;
  auto [text, verdict] = fix_word_text(word.text, language, fixes, changes, !sure);
  switch (verdict) {
    case TextVerdict::Corrected:
      word.text = std::move(text);
      word.confidence = kFixedConfidence;
      break;
    case TextVerdict::Doubtful:
    case TextVerdict::Unknown:
      word.text = std::move(text);
      // Lowers but never raises: 80 becomes 30 and 12 stays 12. NaN is tested apart because
      // std::min would hand it back.
      word.confidence = word.confidence && !std::isnan(*word.confidence)
                            ? std::min(*word.confidence, kDoubtfulConfidence)
                            : kDoubtfulConfidence;
      break;
    case TextVerdict::Known:
    case TextVerdict::Unchecked:
      break;
  }
  count(changes);
}

void WordTallies::count(const std::vector<WordChange>& changes) {
  for (const WordChange& change : changes) {
    // Lower case makes "Total" and "total" share one count.
    std::string key = lower_case(change.word);
    if (key.size() > kMaxTalliedWord) continue;
    if (change.replacement) {
      ++fixed_[{std::move(key), *change.replacement}];
    } else if (change.flagged) {
      ++unknown_[std::move(key)];
    }
  }
}

std::vector<WordTally> WordTallies::unknown_words() const {
  std::vector<WordTally> list;
  for (const auto& [word, times] : unknown_) list.push_back({word, times});
  // The map yields its words in byte order and the stable sort keeps that order among equal
  // counts. Cutting has to wait until after it, or frequent words late in the alphabet would be
  // lost.
  std::stable_sort(list.begin(), list.end(), [](const WordTally& a, const WordTally& b) { return a.times > b.times; });
  if (list.size() > kMaxTallies) list.resize(kMaxTallies);
  return list;
}

std::vector<FixTally> WordTallies::fixed_words() const {
  std::vector<FixTally> list;
  for (const auto& [pair, times] : fixed_) list.push_back({pair.first, pair.second, times});
  std::stable_sort(list.begin(), list.end(), [](const FixTally& a, const FixTally& b) { return a.times > b.times; });
  if (list.size() > kMaxTallies) list.resize(kMaxTallies);
  return list;
}

}  // namespace vexa::engine::ocr::tables
