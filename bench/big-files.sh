# shellcheck shell=bash
# The large files of the benchmarks that read a whole document's structure:
# one PDF joined COPIES times by qpdf, each copy through a link of its own
# so that every copy keeps objects of its own.
#
#   make_big_files SOURCE COPIES FOLDER   writes FOLDER/big.pdf (as joined),
#                                         FOLDER/big-objstm.pdf (object
#                                         streams and a cross-reference
#                                         stream) and FOLDER/big-classic.pdf
#                                         (a classic cross-reference table).
make_big_files() {
  local source=$1 copies=$2 folder=$3
  mkdir -p "$folder/links"
  local inputs=() i
  for ((i = 0; i < copies; i++)); do
    ln -s "$source" "$folder/links/$i.pdf"
    inputs+=("$folder/links/$i.pdf")
  done
  qpdf --keep-files-open=n --empty --pages "${inputs[@]}" -- "$folder/big.pdf"
  qpdf --object-streams=generate "$folder/big.pdf" "$folder/big-objstm.pdf"
  qpdf --object-streams=disable "$folder/big.pdf" "$folder/big-classic.pdf"
}
