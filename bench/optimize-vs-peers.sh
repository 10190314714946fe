#!/usr/bin/env bash
# Sizes and times of `doc_optimize` (no options: the standard preset) beside
# `qpdf --recompress-flate --compression-level=9 --object-streams=generate`
# and Ghostscript's pdfwrite with -dPDFSETTINGS=/ebook, on the given PDF
# files or, without arguments, on every readable file of the sample corpus.
# Every optimised copy is checked: qpdf --check passes, pdftotext gives the
# same words as the input, and the pages rendered at 50 dpi by mutool differ
# from the input's by the printed mean (per channel, 0..255, worst page) and
# largest pixel difference. Ghostscript serves only as a measuring peer.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VEXA_BUILD_DIR:-"$here/build/release"}
cmake --build "$build_dir" --target vexa-cli >/dev/null
cli="$build_dir/apps/vexa-cli/vexa-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  while IFS= read -r f; do files+=("$f"); done < <(find "$here/../shared/corpus/sample-files" -name '*.pdf' | sort)
fi

now() { echo "$EPOCHREALTIME"; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2f", b - a}'; }
size() { if [ -f "$1" ]; then stat -c %s "$1"; else echo -; fi; }

# The worst page's mean difference and the largest pixel difference of two
# lists of PPM pages.
render_difference() {
  python3 - "$1" "$2" <<'PY'
import glob, os, sys

def ppm(path):
    data = open(path, 'rb').read()
    fields, i = [], 0
    while len(fields) < 4:
        while data[i:i + 1].isspace():
            i += 1
        if data[i:i + 1] == b'#':
            while data[i:i + 1] != b'\n':
                i += 1
            continue
        j = i
        while not data[j:j + 1].isspace():
            j += 1
        fields.append(data[i:j])
        i = j
    return int(fields[1]), int(fields[2]), data[i + 1:]

worst, largest = 0.0, 0
for a in sorted(glob.glob(sys.argv[1] + '-*.ppm')):
    b = sys.argv[2] + a[len(sys.argv[1]):]
    if not os.path.exists(b):
        print('pages-differ -')
        sys.exit()
    wa, ha, pa = ppm(a)
    wb, hb, pb = ppm(b)
    if (wa, ha) != (wb, hb):
        print('sizes-differ -')
        sys.exit()
    total = 0
    for x, y in zip(pa, pb):
        d = x - y if x > y else y - x
        total += d
        largest = max(largest, d)
    worst = max(worst, total / max(1, len(pa)))
print(f'{worst:.3f} {largest}')
PY
}

printf '%-34s %9s %9s %6s %9s %6s %9s %6s %-6s %-5s %8s %4s\n' file input vexa s qpdf s gs_ebook s check words meandiff max
for f in "${files[@]}"; do
  name=$(basename "$f" .pdf)
  d="$work/$name"
  mkdir -p "$d"
  cp "$f" "$d/in.pdf"
  printf '[{"tool": "doc_open", "args": {"path": "in.pdf"}}, {"tool": "doc_optimize", "args": {"doc": 1, "path": "vexa.pdf"}}]' \
    >"$d/steps.json"
  start=$(now)
  if ! (cd "$d" && "$cli" run --script steps.json --root "$d" >/dev/null 2>"$d/err.txt"); then
    printf '%-34s %9s   skipped: %s\n' "$name" "$(size "$d/in.pdf")" "$(head -c 80 "$d/err.txt" | tr '\n' ' ')"
    continue
  fi
  vexa_time=$(elapsed "$start" "$(now)")
  start=$(now)
  qpdf --recompress-flate --compression-level=9 --object-streams=generate "$d/in.pdf" "$d/qpdf.pdf" \
    >/dev/null 2>&1 || true
  qpdf_time=$(elapsed "$start" "$(now)")
  start=$(now)
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook -sOutputFile="$d/gs.pdf" "$d/in.pdf" \
    >/dev/null 2>&1 || true
  gs_time=$(elapsed "$start" "$(now)")

  check=ok
  qpdf --check "$d/vexa.pdf" >/dev/null 2>&1 || check=FAIL
  words=same
  cmp -s <(pdftotext "$d/in.pdf" - 2>/dev/null | tr -s ' \n\t' '\n') \
    <(pdftotext "$d/vexa.pdf" - 2>/dev/null | tr -s ' \n\t' '\n') || words=DIFF
  mutool draw -q -r 50 -o "$d/a-%d.ppm" "$d/in.pdf" >/dev/null 2>&1 || true
  mutool draw -q -r 50 -o "$d/b-%d.ppm" "$d/vexa.pdf" >/dev/null 2>&1 || true
  read -r mean largest < <(render_difference "$d/a" "$d/b")
  printf '%-34s %9s %9s %6s %9s %6s %9s %6s %-6s %-5s %8s %4s\n' "$name" "$(size "$d/in.pdf")" \
    "$(size "$d/vexa.pdf")" "$vexa_time" "$(size "$d/qpdf.pdf")" "$qpdf_time" "$(size "$d/gs.pdf")" "$gs_time" \
    "$check" "$words" "$mean" "$largest"
done
