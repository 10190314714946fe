#!/usr/bin/env bash
# Times text recognition of a 10-page 300-dpi scan on one processor beside
# Tesseract and OCRmyPDF, in interleaved rounds (each round runs every
# command once, in turn, so that a slow minute of a shared machine falls on
# all of them), and prints per command the median processor time (user +
# system), the time a page, the peak memory (the largest process's resident
# set), and vexa's ratios to each peer.
#
# The scan: the clean 300-dpi renders of ten pages of the OCR ground truth
# (scripts/ocr-ground-truth; made when the cache has none), turned grey and
# put one a page into an image-only PDF with doc_create "images".
#   vexa:      vexa-cli batch scan.pdf --steps ocr --language en --jobs 1 (a
#              searchable copy)
#   ocrmypdf:  ocrmypdf -j 1 scan.pdf out.pdf (its default output, PDF/A),
#              and with --output-type pdf (no PDF/A conversion)
#   tesseract: tesseract list.txt out pdf over the ten page images, on one
#              thread (OMP_THREAD_LIMIT=1)
# Every command runs under taskset -c $CPU (default 4).
#
# Then Russian: the six clean 300-dpi Russian pages of
# scripts/ocr-language-check (scripts/ocr_language_pages.py; made into
# $LANGUAGES, default build/ocr-languages, when missing), grey, one a page in
# an image-only PDF, read in the same interleaved rounds by
#   vexa-ru:      vexa-cli batch scan-ru.pdf --steps ocr --language ru --jobs 1
#   tesseract-ru: tesseract list-ru.txt out pdf -l rus (OMP_THREAD_LIMIT=1)
# with the same figures per page.
#
#   bench/ocr-vs-peers.sh
#
# ROUNDS (3) sets the rounds; TRUTH (build/ocr-truth) the ground-truth cache;
# BEFORE names another vexa-cli (an earlier build) to time as "vexa-before"
# in the same rounds.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VEXA_BUILD_DIR:-"$here/build/release"}
rounds=${ROUNDS:-3}
cpu=${CPU:-4}
truth=${TRUTH:-"$here/build/ocr-truth"}
cmake --build "$build_dir" --target vexa-cli vexa-devtool >/dev/null
vexa="$build_dir/apps/vexa-cli/vexa-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

[ -d "$truth" ] || "$here/scripts/ocr-ground-truth" "$truth" >/dev/null
pages=()
while IFS= read -r dir; do pages+=("$dir"); done < <(find "$truth" -mindepth 1 -maxdepth 1 -type d | sort | head -n 10)
if [ "${#pages[@]}" -lt 10 ]; then
  echo "the ground truth in $truth has fewer than 10 pages" >&2
  exit 1
fi
names=()
for i in "${!pages[@]}"; do
  name=$(printf 'page-%02d.png' "$i")
  convert "${pages[$i]}/clean.png" -colorspace Gray -units PixelsPerInch -density 300 "$work/$name"
  names+=("$name")
  echo "$work/$name" >>"$work/list.txt"
done
python3 - "${names[@]}" >"$work/make.json" <<'PY'
import json, sys
print(json.dumps([{"tool": "doc_create", "args": {"from": "images", "paths": sys.argv[1:]}},
                  {"tool": "doc_save", "args": {"doc": 1, "path": "scan.pdf"}}]))
PY
"$vexa" run --script "$work/make.json" --root "$work" >/dev/null

# The Russian pages.
languages=${LANGUAGES:-"$here/build/ocr-languages"}
python3 -c "import sys; sys.path.insert(0, sys.argv[1]); import ocr_language_pages as p; p.make_pages(sys.argv[2])" \
  "$here/scripts" "$languages" >/dev/null
ru_names=()
for i in 1 2 3 4 5 6; do
  name="ru-$i.png"
  convert "$languages/ru-$i/clean.png" -colorspace Gray -units PixelsPerInch -density 300 "$work/$name"
  ru_names+=("$name")
  echo "$work/$name" >>"$work/list-ru.txt"
done
python3 - "${ru_names[@]}" >"$work/make-ru.json" <<'PY'
import json, sys
print(json.dumps([{"tool": "doc_create", "args": {"from": "images", "paths": sys.argv[1:]}},
                  {"tool": "doc_save", "args": {"doc": 1, "path": "scan-ru.pdf"}}]))
PY
"$vexa" run --script "$work/make-ru.json" --root "$work" >/dev/null

before=${BEFORE:-}
commands=(vexa ocrmypdf ocrmypdf-pdf tesseract vexa-ru tesseract-ru)
[ -z "$before" ] || commands=(vexa-before "${commands[@]}")
run_one() {  # NAME
  case $1 in
    vexa-before) rm -rf "$work/out" && mkdir "$work/out" && taskset -c "$cpu" "$before" batch "$work/scan.pdf" --steps ocr --language en --out-dir "$work/out" --jobs 1 ;;
    vexa) rm -rf "$work/out" && mkdir "$work/out" && taskset -c "$cpu" "$vexa" batch "$work/scan.pdf" --steps ocr --language en --out-dir "$work/out" --jobs 1 ;;
    vexa-ru) rm -rf "$work/out-ru" && mkdir "$work/out-ru" && taskset -c "$cpu" "$vexa" batch "$work/scan-ru.pdf" --steps ocr --language ru --out-dir "$work/out-ru" --jobs 1 ;;
    tesseract-ru) OMP_THREAD_LIMIT=1 taskset -c "$cpu" tesseract "$work/list-ru.txt" "$work/t-ru" -l rus pdf ;;
    ocrmypdf) rm -f "$work/o.pdf" && taskset -c "$cpu" ocrmypdf -q -j 1 "$work/scan.pdf" "$work/o.pdf" ;;
    ocrmypdf-pdf) rm -f "$work/o.pdf" && taskset -c "$cpu" ocrmypdf -q -j 1 --output-type pdf "$work/scan.pdf" "$work/o.pdf" ;;
    tesseract) OMP_THREAD_LIMIT=1 taskset -c "$cpu" tesseract "$work/list.txt" "$work/t" pdf ;;
  esac
}
export -f run_one
export work vexa before cpu
for ((r = 0; r < rounds; r++)); do
  for name in "${commands[@]}"; do
    case $name in vexa*) ;; *) command -v "${name%-*}" >/dev/null || continue ;; esac
    /usr/bin/time -f "$name %e %U %S %M" -a -o "$work/times" bash -c "run_one $name" >/dev/null 2>&1
  done
done
# The text layer of this build's last run.
run_one vexa >/dev/null 2>&1
pdftotext "$work/out/scan.pdf" - | wc -w >"$work/words"
run_one vexa-ru >/dev/null 2>&1
pdftotext "$work/out-ru/scan-ru.pdf" - | wc -w >"$work/words-ru"

echo "10-page 300-dpi scan and 6-page Russian scan, one processor (cpu $cpu), median of $rounds interleaved rounds"
python3 - "$work/times" "$(cat "$work/words")" "$(cat "$work/words-ru")" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    name, wall, user, system, kb = line.split()
    rows.setdefault(name, []).append((float(user) + float(system), float(wall), int(kb)))
med = {n: (statistics.median(r[0] for r in v), statistics.median(r[1] for r in v), max(r[2] for r in v))
       for n, v in rows.items()}
pages = lambda n: 6 if n.endswith("-ru") else 10
print(f"{'command':13} {'pages':>5} {'cpu s':>8} {'s/page':>7} {'wall s':>8} {'peak MiB':>9}")
for n, (cpu, wall, kb) in med.items():
    print(f"{n:13} {pages(n):5} {cpu:8.2f} {cpu / pages(n):7.2f} {wall:8.2f} {kb / 1024:9.1f}")
for ours, peers in (("vexa", [n for n in med if not n.endswith("-ru") and n != "vexa"]),
                    ("vexa-ru", ["tesseract-ru"])):
    if ours not in med:
        continue
    for n in peers:
        if n in med:
            print(f"{ours} / {n}: processor time {med[ours][0] / med[n][0]:.2f}, "
                  f"peak memory {med[ours][2] / med[n][2]:.2f}")
print(f"words in vexa's text layer: {sys.argv[2]} (English), {sys.argv[3]} (Russian)")
PY
