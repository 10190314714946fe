#!/usr/bin/env bash
# Times three page-level commands beside their peers, interleaved in one
# hyperfine run, and prints the ratios of the wall time and of the processor
# time (user + system) (vexa / peer: below 1 means vexa is faster), with the
# peak memory of `info` beside qpdf's:
#
#   render --page N --dpi 150 to PNG   beside  mutool draw -r 150 -o x.png FILE N
#     on a text page and on a picture page (a scanned page put in the
#     middle) of a 352-page book
#   doc_export_images of every page    beside  seven mutool draw processes,
#     (PNG, 150 dpi)                            each on its own range of pages
#   info                               beside  qpdf --show-npages
#     on a 10,560-page file with object streams and on the same file without,
#     both as read from the disk, and on the first once more as just written
#   edit --full (a full rewrite)       beside  qpdf in.pdf out.pdf
#     of the 10,560-page file with object streams
#
# The book is the corpus's four-page pdfLaTeX file concatenated 88 times; the
# picture page is the corpus's scanned page scans/masks.pdf. The 10,560-page
# files are that four-page file concatenated 2,640 times from as many links
# to it, so that every page keeps objects of its own, written by qpdf with
# and without object streams. Needs the corpus.
#
#   bench/pages-vs-peers.sh
#
# CORPUS (../shared/corpus beside the checkout) names the corpus; RUNS (10)
# sets hyperfine's runs per command; EXPORT_RUNS (3) those of the
# export.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VEXA_BUILD_DIR:-"$here/build/release"}
runs=${RUNS:-10}
export_runs=${EXPORT_RUNS:-3}
corpus=${CORPUS:-"$here/../shared/corpus"}
cmake --build "$build_dir" --target vexa-cli >/dev/null
vexa="$build_dir/apps/vexa-cli/vexa-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$here/bench/book.sh"
make_book "$corpus" "$work"
book="$work/book.pdf"
text_page=5
picture_page=176

# The 10,560-page file: the four-page file 2,640 times.
sample="$corpus/sample-files/004-pdflatex-4-pages/pdflatex-4-pages.pdf"
# shellcheck source=bench/big-files.sh
. "$here/bench/big-files.sh"
make_big_files "$sample" 2640 "$work"
# A file just written sits in the page cache in the pieces its writer wrote;
# one read from the disk may sit there in larger ones (this machine's kernel
# reads ext4 files so), and a program that maps the file pays for every
# piece it touches. The two files are written back, let go from the cache
# and read once, as a stored file is when it is opened; a third, written
# again by qpdf, is timed as it was just written.
python3 - "$work/big-objstm.pdf" "$work/big-classic.pdf" <<'EOF'
import os, sys
for name in sys.argv[1:]:
    fd = os.open(name, os.O_RDONLY)
    os.fsync(fd)
    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    while os.read(fd, 1 << 20):
        pass
    os.close(fd)
EOF
qpdf --object-streams=generate "$work/big.pdf" "$work/big-objstm-written.pdf"

# The export: every page of the book through one script, beside seven mutool
# processes on seven ranges of pages.
pages=$(qpdf --show-npages "$book")
mkdir -p "$work/vexa-out" "$work/mutool-out"
cat >"$work/export.json" <<EOF
[{"tool": "doc_open", "args": {"path": "book.pdf"}},
 {"tool": "doc_export_images", "args": {"doc": 1, "folder": "vexa-out", "overwrite": true}}]
EOF
cat >"$work/mutool7.sh" <<EOF
#!/usr/bin/env bash
for ((k = 0; k < 7; k++)); do
  mutool draw -q -r 150 -o "$work/mutool-out/page-%d.png" "$book" "\$((k * $pages / 7 + 1))-\$(((k + 1) * $pages / 7))" &
done
wait
EOF
chmod +x "$work/mutool7.sh"

names=()
commands=()
pair() { # name vexa-command peer-command
  names+=("$1")
  commands+=("$2" "$3")
}
pair "render text page $text_page to PNG" "$vexa render $book --page $text_page --dpi 150 --out $work/v.png" \
  "mutool draw -q -r 150 -o $work/m.png $book $text_page"
pair "render picture page $picture_page to PNG" \
  "$vexa render $book --page $picture_page --dpi 150 --out $work/v.png" \
  "mutool draw -q -r 150 -o $work/m.png $book $picture_page"
pair "info, object streams" "$vexa info $work/big-objstm.pdf" "qpdf --show-npages $work/big-objstm.pdf"
pair "info, object streams, just written" "$vexa info $work/big-objstm-written.pdf" \
  "qpdf --show-npages $work/big-objstm-written.pdf"
pair "info, classic" "$vexa info $work/big-classic.pdf" "qpdf --show-npages $work/big-classic.pdf"
pair "full rewrite, object streams" "$vexa edit $work/big-objstm.pdf --full --out $work/rewritten-v.pdf" \
  "qpdf $work/big-objstm.pdf $work/rewritten-q.pdf"
hyperfine -N -w 2 -r "$runs" --export-json "$work/times.json" "${commands[@]}" >/dev/null 2>&1
hyperfine -N -w 1 -r "$export_runs" --export-json "$work/export.json.times" \
  "$vexa run --script $work/export.json --root $work" "$work/mutool7.sh" >/dev/null 2>&1
names+=("every page, doc_export_images vs 7 mutool")

echo "book: $pages pages (page $text_page text, page $picture_page a scan); big: 10,560 pages"
python3 - "$work/times.json" "$work/export.json.times" "${names[@]}" <<'EOF'
import json, sys
results = json.load(open(sys.argv[1]))["results"] + json.load(open(sys.argv[2]))["results"]
names = sys.argv[3:]
print(f"{'what':46} {'vexa ms':>9} {'peer ms':>9} {'ratio':>7} {'cpu ratio':>9}")
for i, name in enumerate(names):
    ours, peer = results[2 * i], results[2 * i + 1]
    cpu = (ours["user"] + ours["system"]) / (peer["user"] + peer["system"])
    print(f"{name:46} {ours['median'] * 1000:9.1f} {peer['median'] * 1000:9.1f} "
          f"{ours['median'] / peer['median']:7.2f} {cpu:9.2f}")
EOF

for f in big-objstm big-classic; do
  /usr/bin/time -f "%M" -o "$work/vexa.kb" "$vexa" info "$work/$f.pdf" >/dev/null
  /usr/bin/time -f "%M" -o "$work/qpdf.kb" qpdf --show-npages "$work/$f.pdf" >/dev/null
  v=$(tail -n 1 "$work/vexa.kb")
  q=$(tail -n 1 "$work/qpdf.kb")
  awk -v f="$f" -v v="$v" -v q="$q" 'BEGIN{printf "info peak memory, %-12s vexa %6.1f MiB, qpdf %6.1f MiB, ratio %.2f\n", f, v/1024, q/1024, v/q}'
done

"$vexa" render "$book" --page "$text_page" --dpi 150 --out "$work/vt.png" 2>/dev/null
mutool draw -q -r 150 -o "$work/mt.png" "$book" "$text_page" 2>/dev/null
"$vexa" render "$book" --page "$picture_page" --dpi 150 --out "$work/vp.png" 2>/dev/null
mutool draw -q -r 150 -o "$work/mp.png" "$book" "$picture_page" 2>/dev/null
echo "PNG bytes: text page vexa $(stat -c %s "$work/vt.png"), mutool $(stat -c %s "$work/mt.png");" \
  "picture page vexa $(stat -c %s "$work/vp.png"), mutool $(stat -c %s "$work/mp.png")"
