#!/usr/bin/env bash
# How the cost of one edit through the MCP server grows with the document
# (bench/edit-scale.mjs): files of SIZES pages, each opened in its own
# `vexa-cli mcp` session, which times EDITS rotations, EDITS note comments
# and EDITS added text boxes of page 1 one request at a time, then one render
# and one text extraction of page 1. An edit should cost what it changes, so
# the rates should not fall with the page count.
#
#   bench/edit-scale.sh [VEXA_CLI]
#
# SIZES defaults to "10 100 1000 10000". EDITS is one count for every size or
# one count per size (default 200), e.g. EDITS="200 200 200 20". The files
# are the corpus's four-page pdfLaTeX file concatenated with qpdf and cut to
# the exact page count, or, without the corpus, generated text pages. Only
# the ratios between the rows compare across machines.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VEXA_BUILD_DIR:-"$here/build/release"}
if [ $# -ge 1 ]; then
  binary=$1
else
  binary="$build_dir/apps/vexa-cli/vexa-cli"
  cmake --build "$build_dir" --target vexa-cli >/dev/null
fi
# shellcheck source=bench/common.sh
source "$here/bench/common.sh"

read -r -a sizes <<<"${SIZES:-10 100 1000 10000}"
read -r -a edits <<<"${EDITS:-200}"
if [ "${#edits[@]}" -ne 1 ] && [ "${#edits[@]}" -ne "${#sizes[@]}" ]; then
  echo "edit-scale: EDITS gives ${#edits[@]} counts for ${#sizes[@]} sizes" >&2
  exit 1
fi

sample="$here/../shared/corpus/sample-files/004-pdflatex-4-pages/pdflatex-4-pages.pdf"
root="$work/root"
mkdir -p "$root"

# Writes a file of exactly $1 pages to $2: whole copies of the sample and
# the first pages of one more, in one qpdf run (cutting a long file down
# afterwards costs qpdf far more).
make_document() {
  local count=$1 out=$2
  if [ -f "$sample" ]; then
    local per inputs=() i
    per=$(qpdf --show-npages "$sample")
    for ((i = 0; i < count / per; i++)); do inputs+=("$sample"); done
    if ((count % per > 0)); then inputs+=("$sample" "1-$((count % per))"); fi
    qpdf --empty --pages "${inputs[@]}" -- "$out"
  else
    "$tool" generate "$out" --pages "$count"
  fi
  local made
  made=$(qpdf --show-npages "$out")
  if [ "$made" -ne "$count" ]; then
    echo "edit-scale: $out has $made pages, not $count" >&2
    exit 1
  fi
}

files=()
for size in "${sizes[@]}"; do
  make_document "$size" "$root/pages-$size.pdf"
  files+=("pages-$size.pdf")
done
if [ -f "$sample" ]; then
  echo "documents: $(basename "$sample") concatenated to ${sizes[*]} pages"
else
  echo "documents: generated text pages, ${sizes[*]} pages"
fi
node "$here/bench/edit-scale.mjs" "$binary" --root "$root" --edits "$(IFS=,; echo "${edits[*]}")" "${files[@]}"
