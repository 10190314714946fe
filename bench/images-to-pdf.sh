#!/usr/bin/env bash
# Times turning image files into one PDF (`vexa-cli run --script` with
# doc_create "images" and doc_save) on generated inputs:
#   - 100 JPEG photos (rendered from generated pages with `vexa-cli render`),
#     beside copying their bytes with cat: the floor for data passed through;
#   - 100 PNG page scans (8-bit grey), on their own;
#   - a 100-page bilevel TIFF (CCITT Group 4), beside `tiff2pdf`.
# Prints wall time and peak memory of the best of three runs, and the ratios
# (vexa / peer); only the ratios compare across machines. Every output is
# checked with qpdf --check and its page count.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VEXA_BUILD_DIR:-"$here/build/release"}
count=${COUNT:-100}
# common.sh reads these; only its `measure` is used here.
# shellcheck disable=SC2034
copies=1
# shellcheck disable=SC2034
repeat=1
cmake --build "$build_dir" --target vexa-cli >/dev/null
cli="$build_dir/apps/vexa-cli/vexa-cli"
# shellcheck source=bench/common.sh
source "$here/bench/common.sh"
# shellcheck disable=SC2154  # work comes from common.sh

# ---- Inputs ----
python3 - "$work" "$count" <<'EOF'
import os, struct, sys, zlib
work, count = sys.argv[1], int(sys.argv[2])

def pdf_of_image(width, height, seed):
    samples = bytes(c for y in range(height) for x in range(width)
                    for c in ((x * 255 // width + seed * 40) % 256, (y * 255 // height) % 256,
                              ((x * y) // (37 + seed)) % 256))
    stream = zlib.compress(samples)
    content = b"q %d 0 0 %d 0 0 cm /Im0 Do Q" % (width, height)
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Resources << /XObject << /Im0 4 0 R >> >> "
               b"/Contents 5 0 R >>" % (width, height),
               b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB /BitsPerComponent 8 "
               b"/Filter /FlateDecode /Length %d >>\nstream\n" % (width, height, len(stream)) + stream + b"\nendstream",
               b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream"]
    out, offsets = b"%PDF-1.7\n", []
    for n, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 6\n0000000000 65535 f \n" + b"".join(b"%010d 00000 n \n" % o for o in offsets)
    return out + b"trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % xref

# Four photo pages of 800 x 600 points, rendered later at 300 dpi.
for seed in range(4):
    with open(os.path.join(work, "photo-%d.pdf" % seed), "wb") as f:
        f.write(pdf_of_image(400, 300, seed))

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

# Text-like page scans: US Letter at 200 dpi, 8-bit grey, lines of dark
# "words" with soft edges on white.
w, h = 1700, 2200
def scan_rows(seed):
    blank = b"\x00" + b"\xff" * w
    rows = []
    for y in range(h):
        line = (y - 150) // 40
        if y < 150 or y > h - 150 or (y - 150) % 40 >= 22:
            rows.append(blank)
            continue
        row = bytearray(b"\xff" * w)
        x = 150 + (line * 37 + seed * 11) % 60
        while x < w - 150:
            word = 30 + (x * 7 + line * 13 + seed) % 90
            edge = (y - 150) % 40
            shade = 20 if 2 <= edge <= 19 else 160
            n = min(word, w - 150 - x)
            row[x:x + n] = bytes([shade]) * n
            x += word + 18
        rows.append(b"\x00" + bytes(row))
    return b"".join(rows)
for i in range(count):
    raw = scan_rows(i % 7)
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0))
           + chunk(b"pHYs", struct.pack(">IIB", 7874, 7874, 1)) + chunk(b"IDAT", zlib.compress(raw, 6))
           + chunk(b"IEND", b""))
    with open(os.path.join(work, "scan-%03d.png" % i), "wb") as f:
        f.write(png)

# A bilevel page per TIFF page: US Letter at 300 dpi, packed 1-bit rows,
# uncompressed here (tiffcp compresses them with Group 4).
tw, th = 2550, 3300
row_bytes = (tw + 7) // 8
def bilevel(seed):
    white = b"\xff" * row_bytes
    rows = []
    for y in range(th):
        line = (y - 300) // 60
        if y < 300 or y > th - 300 or (y - 300) % 60 >= 30:
            rows.append(white)
            continue
        row = bytearray(white)
        x = 40 + (line * 5 + seed) % 8
        while x < row_bytes - 40:
            word = 5 + (x * 3 + line + seed) % 12
            n = min(word, row_bytes - 40 - x)
            row[x:x + n] = b"\x00" * n
            x += word + 3
        rows.append(bytes(row))
    return b"".join(rows)
# A multi-page classic TIFF: each page's data, then its directory.
entries = lambda data_at, next_ifd: [
    (256, 4, tw), (257, 4, th), (258, 3, 1), (259, 3, 1), (262, 3, 0), (273, 4, data_at), (277, 3, 1),
    (278, 4, th), (279, 4, row_bytes * th), (282, 5, None), (283, 5, None), (296, 3, 2)]
out = bytearray(b"II*\x00\x00\x00\x00\x00")
previous = 4
for page in range(count):
    data_at = len(out)
    out += bilevel(page % 5)
    if len(out) % 2:
        out += b"\x00"
    ifd_at = len(out)
    struct.pack_into("<I", out, previous, ifd_at)
    fields = entries(data_at, 0)
    rational_at = ifd_at + 2 + 12 * len(fields) + 4
    out += struct.pack("<H", len(fields))
    for tag, kind, value in fields:
        if kind == 5:
            out += struct.pack("<HHII", tag, kind, 1, rational_at)
        elif kind == 3:
            out += struct.pack("<HHIHH", tag, kind, 1, value, 0)
        else:
            out += struct.pack("<HHII", tag, kind, 1, value)
    previous = len(out)
    out += b"\x00\x00\x00\x00"
    out += struct.pack("<II", 300, 1)
with open(os.path.join(work, "scans-raw.tif"), "wb") as f:
    f.write(out)
EOF
tiffcp -c g4 "$work/scans-raw.tif" "$work/scans.tif"
rm "$work/scans-raw.tif"
photos=()
for seed in 0 1 2 3; do
  "$cli" render "$work/photo-$seed.pdf" --page 1 --dpi 300 --out "$work/photo-$seed.jpg" >/dev/null 2>&1
done
for ((i = 0; i < count; i++)); do
  cp "$work/photo-$((i % 4)).jpg" "$work/photo-$(printf %03d "$i").jpg"
  photos+=("$work/photo-$(printf %03d "$i").jpg")
done
scans=("$work"/scan-*.png)

# One doc_create "images" of the listed files (relative to the work
# folder), saved to OUT.
script() {  # OUT FILE...
  local out=$1
  shift
  python3 - "$out" "$@" >"$work/steps-$(basename "$out").json" <<'EOF'
import json, os, sys
print(json.dumps([{"tool": "doc_create", "args": {"from": "images", "paths": [os.path.basename(p) for p in sys.argv[2:]]}},
                  {"tool": "doc_save", "args": {"doc": 1, "path": sys.argv[1]}}]))
EOF
  echo "$work/steps-$(basename "$out").json"
}

check() {  # FILE PAGES
  qpdf --check "$1" >/dev/null
  local got
  got=$(qpdf --show-npages "$1")
  if [ "$got" != "$2" ]; then
    echo "$1: $got pages, expected $2" >&2
    exit 1
  fi
}

jpeg_steps=$(script "$work/photos.pdf" "${photos[@]}")
png_steps=$(script "$work/scans-png.pdf" "${scans[@]}")
tiff_steps=$(script "$work/scans-tiff.pdf" "$work/scans.tif")

read -r jvs jvk < <(measure "$cli" run --script "$jpeg_steps" --root "$work")
# shellcheck disable=SC2016  # expanded by the inner shell
read -r jcs jck < <(measure sh -c 'cat "$@" >"$0"' "$work/copied.bin" "${photos[@]}")
check "$work/photos.pdf" "$count"
read -r pvs pvk < <(measure "$cli" run --script "$png_steps" --root "$work")
check "$work/scans-png.pdf" "$count"
read -r tvs tvk < <(measure "$cli" run --script "$tiff_steps" --root "$work")
read -r tts ttk < <(measure tiff2pdf -o "$work/scans-tiff2pdf.pdf" "$work/scans.tif")
check "$work/scans-tiff.pdf" "$count"
check "$work/scans-tiff2pdf.pdf" "$count"

mib() { awk -v b="$(du -cb "$@" | tail -n 1 | cut -f1)" 'BEGIN{printf "%.1f", b / 1048576}'; }
echo "inputs: ${count} JPEG photos $(mib "${photos[@]}") MiB, ${count} PNG scans $(mib "${scans[@]}") MiB," \
  "a ${count}-page Group 4 TIFF $(mib "$work/scans.tif") MiB"
echo "outputs: photos $(mib "$work/photos.pdf") MiB, PNG scans $(mib "$work/scans-png.pdf") MiB," \
  "TIFF $(mib "$work/scans-tiff.pdf") MiB (tiff2pdf $(mib "$work/scans-tiff2pdf.pdf") MiB)"
printf '%-30s %8s %8s %9s %9s %7s %7s\n' "" vexa_s peer_s vexa_MiB peer_MiB time_x mem_x
row() {
  awk -v n="$1" -v vs="$2" -v qs="$3" -v vk="$4" -v qk="$5" 'BEGIN{
    printf "%-30s %8.2f %8.2f %9.1f %9.1f %7.2f %7.2f\n", n, vs, qs, vk/1024, qk/1024,
      (qs > 0 ? vs/qs : 0), (qk > 0 ? vk/qk : 0) }'
}
row "${count} JPEG photos / cat" "$jvs" "$jcs" "$jvk" "$jck"
row "${count}-page G4 TIFF / tiff2pdf" "$tvs" "$tts" "$tvk" "$ttk"
awk -v n="${count} PNG scans" -v s="$pvs" -v k="$pvk" -v c="$count" 'BEGIN{
  printf "%-30s %8.2f %8s %9.1f %9s   (%.1f pages/s)\n", n, s, "-", k/1024, "-", (s > 0 ? c/s : 0) }'
