// The libjpeg error manager the optimiser's JPEG reader and writer share.
// libjpeg reports fatal errors by longjmp: the calls that may jump live in
// C-style functions that create every owning object before the jump target
// and release it after. Internal to the optimisation module.
#pragma once

// jpeglib.h needs size_t and FILE declared before it.
// clang-format off
#include <cstddef>
#include <cstdio>
#include <csetjmp>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace vexa::optimize::jpeg {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  // Warnings that mean the decoded pixels are not the whole image.
  int damage = 0;
};

[[noreturn]] inline void error_exit(j_common_ptr info) {
  auto* e = reinterpret_cast<ErrorManager*>(info->err);
  std::longjmp(e->jump, 1);
}

// Counts the warnings that mean data was missing or corrupt; those about
// extra bytes between markers, a newer JFIF revision or a broken ICC chunk
// leave the pixels whole.
inline void note_message(j_common_ptr info, int level) {
  if (level != -1) return;
  auto* e = reinterpret_cast<ErrorManager*>(info->err);
  const int code = e->base.msg_code;
  if (code == JWRN_EXTRANEOUS_DATA || code == JWRN_JFIF_MAJOR || code == JWRN_BOGUS_ICC) return;
  ++e->damage;
}

// Installs the manager on a compressor or decompressor's error field.
inline jpeg_error_mgr* install(ErrorManager& manager) {
  jpeg_error_mgr* base = jpeg_std_error(&manager.base);
  manager.base.error_exit = error_exit;
  manager.base.emit_message = note_message;
  return base;
}

}  // namespace vexa::optimize::jpeg
