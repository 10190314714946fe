/*
 * Turns a save error into an errno value or an English message; both switch on the kind, and only
 * Io reads os_error.
 */
#include "save/error.hpp"

#include <cerrno>
#include <cstring>

namespace vexa::save {

int Error::code() const {
  switch (kind) {
    case ErrorKind::Io:
      return os_error;
    case ErrorKind::ReadOnly:
      // The refusal can rest on the mode bits alone, with no failed system call to supply an
      // errno.
      return EACCES;
    case ErrorKind::NamesTaken:
      return EEXIST;
    case ErrorKind::WriteZero:
      return EIO;
  }
  return EIO;
}

std::string Error::fmt() const {
  switch (kind) {
    case ErrorKind::Io: {
      // The description in English whatever the process's locale.
      if (const char* text = strerrordesc_np(os_error)) return text;
      // Reached when strerrordesc_np returns null, as it does for a number it does not know.
      return fmt::format("unknown error {}", os_error);
    }
    case ErrorKind::ReadOnly:
      return "the file is read-only; save a copy with Save As";
    case ErrorKind::NamesTaken:
      return "every temporary file name tried is taken";
    case ErrorKind::WriteZero:
      return "failed to write whole buffer";
  }
  return {};
}

}  // namespace vexa::save
