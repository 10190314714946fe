#!/usr/bin/env bash
# Times `split --every 1` beside `qpdf --split-pages` on a 100-page and a
# 1,000-page cut of a book (the corpus's four-page pdfLaTeX file
# concatenated, with the scanned page scans/masks.pdf every 352 pages),
# interleaved in one hyperfine run, and prints the ratios (vexa / qpdf) and
# how each program's time grows from 100 to 1,000 pages. Parts go to a
# folder on OUT (default: a fresh folder under TMPDIR); a tmpfs there
# (OUT=/dev/shm) leaves out the file system's cost of making and syncing
# a thousand files, which vexa pays for its atomic, synced writes and qpdf
# does not. Only the split is timed: the folder each run writes into is
# emptied and made again by hyperfine's --prepare step before it, for both
# programs alike, so removing the previous run's thousand files counts for
# neither. Needs the corpus.
#
#   bench/split-vs-qpdf.sh
#
# CORPUS (../shared/corpus beside the checkout) and RUNS (5) can be set.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VEXA_BUILD_DIR:-"$here/build/release"}
runs=${RUNS:-5}
corpus=${CORPUS:-"$here/../shared/corpus"}
cmake --build "$build_dir" --target vexa-cli >/dev/null
vexa="$build_dir/apps/vexa-cli/vexa-cli"
work=$(mktemp -d)
out=$(mktemp -d -p "${OUT:-${TMPDIR:-/tmp}}")
trap 'rm -rf "$work" "$out"' EXIT

. "$here/bench/book.sh"
make_book "$corpus" "$work"
qpdf --empty --pages "$work/book.pdf" "$work/book.pdf" "$work/book.pdf" 1-296 -- "$work/cut-1000.pdf"
qpdf --empty --pages "$work/book.pdf" 1-100 -- "$work/cut-100.pdf"

# Each command's folder, emptied before each of its runs.
for program in vexa qpdf; do
  cat >"$work/reset-$program.sh" <<SH
#!/bin/sh
rm -rf "$out/$program" && mkdir "$out/$program"
SH
  chmod +x "$work/reset-$program.sh"
done
commands=()
prepares=()
for n in 100 1000; do
  commands+=("'$vexa' split '$work/cut-$n.pdf' --every 1 --out-dir '$out/vexa'"
             "qpdf --split-pages '$work/cut-$n.pdf' '$out/qpdf/page.pdf'")
  prepares+=(--prepare "'$work/reset-vexa.sh'" --prepare "'$work/reset-qpdf.sh'")
done
hyperfine -N -w 1 -r "$runs" "${prepares[@]}" --export-json "$work/times.json" "${commands[@]}" >/dev/null 2>&1
echo "split --every 1 beside qpdf --split-pages; mean of $runs runs, user + system time"
python3 - "$work/times.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
cpu = [x["user"] + x["system"] for x in r]
for i, n in enumerate((100, 1000)):
    v, q = cpu[2 * i], cpu[2 * i + 1]
    print(f"{n:5} pages: vexa {v:7.3f} s, qpdf {q:7.3f} s, ratio {v / q:5.2f}")
print(f"1,000 pages over 100: vexa {cpu[2] / cpu[0]:5.1f}x, qpdf {cpu[3] / cpu[1]:5.1f}x")
PY
