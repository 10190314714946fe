// The data tables of the search patterns: month names, phone words and IBAN lengths.
#include "redact/patterns.hpp"

namespace vexa::redact::patterns {}  // namespace vexa::redact::patterns
