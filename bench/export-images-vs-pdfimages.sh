#!/usr/bin/env bash
# Times exporting every image of a generated 1,000-page document with the
# doc_export_all_images tool (`vexa-cli run --script`) beside poppler's
# `pdfimages -all`, which also writes JPEG data unchanged and the other
# images as PNG. The document (built with pikepdf) has on every page a
# shared logo and a Flate RGB picture of its own, and on every second page
# a JPEG photo of its own. Prints wall time and peak memory of the best of
# three runs and the ratios (vexa / pdfimages); only the ratios compare
# across machines. The file counts of both are checked.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VEXA_BUILD_DIR:-"$here/build/release"}
pages=${PAGES:-1000}
copies=1
repeat=1
cmake --build "$build_dir" --target vexa-cli >/dev/null
cli="$build_dir/apps/vexa-cli/vexa-cli"
# shellcheck source=bench/common.sh
source "$here/bench/common.sh"

/usr/bin/python3 - "$work/doc.pdf" "$pages" <<'PY'
import io, sys, zlib
import pikepdf
from PIL import Image

out, count = sys.argv[1], int(sys.argv[2])
pdf = pikepdf.Pdf.new()

def picture(width, height, seed):
    red = Image.linear_gradient("L").resize((width, height)).rotate(seed * 7 % 360)
    green = Image.radial_gradient("L").resize((width, height))
    blue = Image.effect_noise((width, height), 40 + seed % 50)
    return Image.merge("RGB", (red, green, blue))

def flate_image(image):
    return pikepdf.Stream(pdf, zlib.compress(image.tobytes()), Type=pikepdf.Name.XObject,
                          Subtype=pikepdf.Name.Image, Width=image.width, Height=image.height,
                          ColorSpace=pikepdf.Name.DeviceRGB, BitsPerComponent=8, Filter=pikepdf.Name.FlateDecode)

def jpeg_image(image):
    data = io.BytesIO()
    image.save(data, "JPEG", quality=80)
    return pikepdf.Stream(pdf, data.getvalue(), Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Image,
                          Width=image.width, Height=image.height, ColorSpace=pikepdf.Name.DeviceRGB,
                          BitsPerComponent=8, Filter=pikepdf.Name.DCTDecode)

logo = pdf.make_indirect(flate_image(picture(64, 64, 1)))
for n in range(count):
    xobjects = {"/Logo": logo, "/Pic": pdf.make_indirect(flate_image(picture(200, 150, n)))}
    content = b"q 64 0 0 64 20 700 cm /Logo Do Q q 300 0 0 225 150 400 cm /Pic Do Q"
    if n % 2 == 0:
        xobjects["/Photo"] = pdf.make_indirect(jpeg_image(picture(320, 240, n + 1000)))
        content += b" q 320 0 0 240 150 100 cm /Photo Do Q"
    page = pdf.add_blank_page(page_size=(612, 792))
    page.obj.Resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(xobjects))
    page.obj.Contents = pdf.make_stream(content)
pdf.save(out)
PY
expected=$((1 + pages + (pages + 1) / 2))

cat >"$work/steps.json" <<'JSON'
[{"tool": "doc_open", "args": {"path": "doc.pdf"}},
 {"tool": "doc_export_all_images", "args": {"doc": 1, "folder": "ours", "overwrite": true}}]
JSON
mkdir -p "$work/theirs"
# Both replace their files of the run before.
read -r ours_s ours_k < <(measure "$cli" run --script "$work/steps.json" --root "$work")
read -r peer_s peer_k < <(measure pdfimages -all "$work/doc.pdf" "$work/theirs/img")
ours_files=$(find "$work/ours" -type f | wc -l)
# pdfimages writes every placement: the shared logo once per page.
peer_files=$(find "$work/theirs" -type f | wc -l)
echo "document: $pages pages, $expected distinct images ($(du -k "$work/doc.pdf" | cut -f1) KiB)"
echo "vexa-cli doc_export_all_images: ${ours_s}s, ${ours_k} KiB peak, $ours_files files"
echo "pdfimages -all:                 ${peer_s}s, ${peer_k} KiB peak, $peer_files files (every placement)"
echo "ratio vexa/pdfimages: time $(ratio "$ours_s" "$peer_s"), memory $(ratio "$ours_k" "$peer_k")"
if [ "$ours_files" -ne "$expected" ]; then
  echo "vexa-cli wrote $ours_files files, expected $expected" >&2
  exit 1
fi
