#!/usr/bin/env bash
# Times doc_export_office of a 352-page book to every format beside its
# Markdown export, open and write included, interleaved in one hyperfine
# run, and prints each format's ratio to Markdown (the figure a picture
# costs: Markdown carries none) with the peak memory of each export.
#
# The book is the corpus's four-page pdfLaTeX file concatenated 88 times
# with the corpus's scanned page scans/masks.pdf put in the middle (a JPEG
# with a CCITT soft mask and a CCITT stencil mask, 2464 x 3456 pixels).
# Needs the corpus.
#
#   bench/office-vs-markdown.sh
#
# CORPUS (../shared/corpus beside the checkout) names the corpus; RUNS (5)
# sets hyperfine's runs per command.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VEXA_BUILD_DIR:-"$here/build/release"}
runs=${RUNS:-5}
corpus=${CORPUS:-"$here/../shared/corpus"}
cmake --build "$build_dir" --target vexa-cli >/dev/null
vexa="$build_dir/apps/vexa-cli/vexa-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$here/bench/book.sh"
make_book "$corpus" "$work"

formats=(md html rtf docx odt pptx)
commands=()
for ext in "${formats[@]}"; do
  cat >"$work/$ext.json" <<JSON
[{"tool": "doc_open", "args": {"path": "book.pdf"}},
 {"tool": "doc_export_office", "args": {"doc": 1, "path": "out.$ext"}}]
JSON
  # Each run writes a new file: the export refuses a name that is taken.
  cat >"$work/$ext.sh" <<SH
#!/bin/sh
rm -f "$work/out.$ext"
exec "$vexa" run --script "$work/$ext.json" --root "$work"
SH
  chmod +x "$work/$ext.sh"
  commands+=("$work/$ext.sh")
done
hyperfine -N -w 1 -r "$runs" --export-json "$work/times.json" "${commands[@]}" >/dev/null 2>&1

peaks=()
for ext in "${formats[@]}"; do
  /usr/bin/time -f "%M" -o "$work/peak" "$work/$ext.sh" >/dev/null 2>&1
  peaks+=("$(cat "$work/peak")")
done
echo "book: 352 pages, page 176 a scan; mean of $runs runs, user + system time"
python3 - "$work/times.json" "${formats[*]}" "${peaks[*]}" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
formats, peaks = sys.argv[2].split(), sys.argv[3].split()
cpu = [r["user"] + r["system"] for r in results]
print(f"{'format':8} {'cpu s':>8} {'wall s':>8} {'vs md':>7} {'peak MB':>8}")
for i, f in enumerate(formats):
    print(f"{f:8} {cpu[i]:8.3f} {results[i]['mean']:8.3f} {cpu[i] / cpu[0]:7.2f} {int(peaks[i]) / 1024:8.1f}")
PY
