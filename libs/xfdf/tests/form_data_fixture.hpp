// A form with one field of each kind that exports differently, built as
// object text (catalog 1 0 R, pages 2 0 R, one page 3 0 R, fields from 10).
#pragma once

#include <string>
#include <vector>

#include "cos/document.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::xfdf::testing {

using vexa::testing::objects::Obj;

inline std::vector<Obj> form_objects() {
  const std::string widget = "/Type /Annot /Subtype /Widget /Rect [10 10 60 30] /P 3 0 R";
  return {
      {1,
       "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R 11 0 R 14 0 R 15 0 R 16 0 R 17 0 R "
       "18 0 R 19 0 R] >> >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [10 0 R 12 0 R 13 0 R 14 0 R 15 0 R "
       "16 0 R 17 0 R 18 0 R 19 0 R] >>"},
      {10, "<< /FT /Tx /T (name) /V (Ann & <Bob>) " + widget + " >>"},
      {11, "<< /T (addr) /Kids [12 0 R 13 0 R] >>"},
      {12, "<< /FT /Tx /Parent 11 0 R /T (city) /V (Paris) " + widget + " >>"},
      {13, "<< /FT /Tx /Parent 11 0 R /T (zip) " + widget + " >>"},
      {14, "<< /FT /Btn /T (agree) /V /Off /AS /Off /AP << /N << /Yes 20 0 R /Off 20 0 R >> >> " + widget +
               " >>"},
      {15, "<< /FT /Btn /Ff 65536 /T (go) " + widget + " >>"},
      {16, "<< /FT /Sig /T (sig) " + widget + " >>"},
      {17, "<< /FT /Tx /Ff 8192 /T (pin) /V (1234) " + widget + " >>"},
      {18,
       "<< /FT /Ch /Ff 2097152 /T (colors) /Opt [(red) (green) (blue)] /V [(red) (blue)] " + widget + " >>"},
      {19, "<< /FT /Btn /Ff 49152 /T (size) /V /M " + widget + " >>"},
      {20, "<< >>"},
  };
}

inline cos::Document form_document() { return vexa::testing::objects::document(form_objects()); }

// The same form as the bytes of a PDF file, after `preamble`.
inline std::string form_file(std::string_view preamble = {}) {
  const cos::SharedBuffer bytes = vexa::testing::objects::file(form_objects(), "/Root 1 0 R");
  return std::string(preamble) + std::string(bytes->begin(), bytes->end());
}

}  // namespace vexa::xfdf::testing
