#!/usr/bin/env bash
# Reads every page of a long document into text runs and paragraphs (the
# editable text: vexa-devtool runs-bench) and extracts the same pages' text
# with the page-text extractor (vexa-devtool text-bench) and pdftotext;
# prints pages per second of each and the ratios.
#
#   bench/runs-vs-text.sh [FILE]
#
# Without FILE the document is every corpus file that qpdf can count pages
# of, concatenated twice with qpdf (over 300 pages of real text), or,
# without the corpus, a generated file of 400 text pages.
#
# Both vexa commands parse the file anew in every round; pdftotext's time
# includes process start. Times are the mean of REPEAT runs.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VEXA_BUILD_DIR:-"$here/build/release"}
copies=1
repeat=${REPEAT:-3}
# shellcheck source=bench/common.sh
source "$here/bench/common.sh"
corpus="$here/../shared/corpus/sample-files"
if [ $# -ge 1 ]; then
  pick_document 400 "$@"
elif [ -f "$corpus/files.json" ]; then
  doc="$work/doc.pdf"
  inputs=()
  while IFS= read -r path; do
    file="$corpus/$path"
    [ -f "$file" ] || continue
    n=$(qpdf --show-npages "$file" 2>/dev/null || true)
    [ "${n:-0}" -gt 0 ] 2>/dev/null && inputs+=("$file" 1-z)
  done < <(python3 -c 'import json,sys; [print(e["path"]) for e in json.load(open(sys.argv[1]))["data"] if not e["encrypted"]]' "$corpus/files.json")
  qpdf --warning-exit-0 --empty --pages "${inputs[@]}" "${inputs[@]}" -- "$doc" 2>/dev/null
  what="every corpus file x2"
  pages=$(qpdf --show-npages "$doc")
else
  pick_document 400
fi

rate_of() { sed -n 's/^one thread: \([0-9.]*\) pages\/s.*/\1/p' "$1"; }

"$tool" runs-bench "$doc" --repeat "$repeat" >"$work/runs.txt" || true
"$tool" text-bench "$doc" --repeat "$repeat" >"$work/text.txt" || true
runs=$(rate_of "$work/runs.txt")
text=$(rate_of "$work/text.txt")
theirs=$(rate "$(mean_time pdftotext -enc UTF-8 "$doc" /dev/null)")

echo "document: $what, $pages pages, mean of $repeat runs"
head -n 1 "$work/runs.txt"
printf '%-52s %10s\n' run pages/s
printf '%-52s %10s\n' "vexa runs-bench (text runs and paragraphs)" "$runs"
printf '%-52s %10s\n' "vexa text-bench (page-text extractor)" "$text"
printf '%-52s %10s\n' "pdftotext FILE /dev/null" "$theirs"
echo "ratios (above 1 means runs and paragraphs are faster):"
echo "  runs / page-text extractor:  $(ratio "$runs" "$text")"
echo "  runs / pdftotext:            $(ratio "$runs" "$theirs")"
