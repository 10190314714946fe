# shellcheck shell=bash
# The 352-page book of the benchmarks that need the corpus: its four-page
# pdfLaTeX file concatenated 88 times, with the scanned page scans/masks.pdf
# (a JPEG with a CCITT soft mask and a CCITT stencil mask, 2464 x 3456
# pixels) put in as page 176.
#
#   make_book CORPUS FOLDER   writes FOLDER/book.pdf (and FOLDER/text-book.pdf,
#                             the book without the scan); fails, saying so,
#                             without the corpus.
make_book() {
  local corpus=$1 folder=$2
  local sample="$corpus/sample-files/004-pdflatex-4-pages/pdflatex-4-pages.pdf"
  local picture="$corpus/scans/masks.pdf"
  if [ ! -f "$sample" ] || [ ! -f "$picture" ]; then
    echo "needs the corpus ($corpus)" >&2
    return 1
  fi
  local inputs=() i
  for ((i = 0; i < 88; i++)); do inputs+=("$sample"); done
  qpdf --empty --pages "${inputs[@]}" -- "$folder/text-book.pdf"
  qpdf --empty --pages "$folder/text-book.pdf" 1-175 "$picture" 1 "$folder/text-book.pdf" 177-352 -- \
    "$folder/book.pdf"
}
