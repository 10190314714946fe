// A document's warnings, of which a part may still be in the making: the
// generation check of a large file runs beside the reads that follow the
// opening, and the list waits for it the first time it is asked for.
#pragma once

#include <future>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vexa::cos {

class WarningList {
 public:
  explicit WarningList(std::vector<std::string> all) : all_(std::move(all)) {}
  // `before`, then what `pending` gives, then `after`.
  WarningList(std::vector<std::string> before, std::shared_future<std::vector<std::string>> pending,
              std::vector<std::string> after)
      : pending_(std::move(pending)), all_(std::move(before)), after_(std::move(after)) {}

  // A list still in the making waits here (its task, when never asked for,
  // is waited for by the destructor of its future).
  const std::vector<std::string>& list() const {
    std::call_once(complete_, [this] {
      if (!pending_.valid()) return;
      const std::vector<std::string>& found = pending_.get();
      all_.reserve(all_.size() + found.size() + after_.size());
      for (const std::string& text : found) all_.push_back(text);
      for (std::string& text : after_) all_.push_back(std::move(text));
      after_.clear();
    });
    return all_;
  }

 private:
  mutable std::once_flag complete_;
  std::shared_future<std::vector<std::string>> pending_;
  mutable std::vector<std::string> all_;
  mutable std::vector<std::string> after_;
};

}  // namespace vexa::cos
