#!/usr/bin/env bash
# Rewrites 1,000 paragraphs spread over a 500-page document in one document
# session (vexa-devtool rewrite-bench: the text editor's "Edit text" of a
# paragraph, each rewrite one undoable step) and prints rewrites per second
# and the peak memory of the whole run; then checks the result with qpdf
# and counts the new paragraphs pdftotext finds.
#
#   bench/rewrite-paragraphs.sh [FILE]
#
# Without FILE the document is the corpus's four-page pdfLaTeX file
# concatenated 125 times, or, without the corpus, 500 generated text pages.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VEXA_BUILD_DIR:-"$here/build/release"}
copies=125
repeat=1
rewrites=${REWRITES:-1000}
# shellcheck source=bench/common.sh
source "$here/bench/common.sh"
pick_document 500 "$@"

/usr/bin/time -f "%e %M" -o "$work/time" "$tool" rewrite-bench "$doc" "$work/out.pdf" --rewrites "$rewrites"
read -r seconds kilobytes < <(tail -n 1 "$work/time")
qpdf --check "$work/out.pdf" >/dev/null
found=$(pdftotext "$work/out.pdf" - | grep -o "Rewritten" | wc -l)
echo "$what: $pages pages, $rewrites rewrites; whole run ${seconds} s, peak memory $((kilobytes / 1024)) MiB;" \
  "qpdf --check clean; pdftotext finds $found rewritten paragraphs"
