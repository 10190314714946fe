// The exchange error's texts.
#include "xfdf/common.hpp"

#include <fmt/format.h>

namespace vexa::xfdf {

ExchangeError ExchangeError::from_cos(const cos::Error& error) { return ExchangeError(Kind::Cos, error.fmt()); }

std::string ExchangeError::message() const {
  switch (kind_) {
    case Kind::NotFormData:
      return "this file isn't XFDF, FDF, XML or text form data";
    case Kind::Unreadable:
      return fmt::format("the file can't be read: {}", detail_);
    case Kind::NoMatch:
      return "nothing in the file matches this document";
    case Kind::ExportLimit:
      return fmt::format("FDF export exceeds the {} limit; no data was exported", detail_);
    case Kind::Cos:
      return detail_;
  }
  return detail_;
}

}  // namespace vexa::xfdf
