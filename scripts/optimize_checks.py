"""What the optimisation checks compare between an input and an optimised
output: qpdf's verdict, each page's words and pixels, the images pdfimages
lists and decodes (jbig2dec for JBIG2), what pikepdf still finds, and the
space audit's rows against the answer's sizes."""
import os
import shutil

import pikepdf

import corpus_tools as tools

try:
    import numpy
except ImportError:  # the pure-Python comparison is fast enough at these sizes
    numpy = None

# Pages are rendered in colour at this resolution for the pixel comparison.
RENDER_DPI = 100
# Largest mean absolute difference, in steps of 255 over every sample of a
# page, allowed where images were downsampled or made JPEG (the generated
# scans measure 0.6 to 1.3 at 100 dpi under the presets).
MEAN_BOUND = 3.0
# Bytes an image's dictionary may grow or shrink by when it is re-encoded
# (new filter, its parameters, new size), as the space audit measures it.
DICT_ALLOWANCE = 200
# Encodings pdfimages names for images that keep every pixel (Flate and
# LZW are "image").
LOSSLESS = {"ccitt", "jbig2", "image"}
MONO = {"ccitt", "jbig2"}
AUDIT_ROWS = 16
IMAGES_ROW = "Images"


def mean_difference(a, b):
    if numpy is not None:
        return float(numpy.abs(numpy.frombuffer(a, numpy.uint8).astype(numpy.int16)
                               - numpy.frombuffer(b, numpy.uint8).astype(numpy.int16)).mean())
    return sum(abs(x - y) for x, y in zip(a, b)) / max(len(a), 1)


def render_all(path, folder, tag, dpi, pages):
    """Renders pages 1..pages with one mutool run into a folder of their
    own; answers the folder (files p-N.ppm), or None."""
    target = os.path.join(folder, tag)
    shutil.rmtree(target, ignore_errors=True)
    os.makedirs(target)
    if pages > 0:
        tools.run(["mutool", "draw", "-q", "-r", str(dpi), "-o", os.path.join(target, "p-%d.ppm"), path,
                   f"1-{pages}"])
    return target


def rendered_page(folder, page):
    path = os.path.join(folder, f"p-{page}.ppm")
    return tools.read_pnm(path) if os.path.exists(path) else None


def all_words(path):
    """The words of every page, from one pdftotext run (pages end with a
    form feed)."""
    out = tools.run(["pdftotext", "-enc", "UTF-8", path, "-"]).stdout.decode("utf-8", "replace")
    return [chunk.split() for chunk in out.split("\f")]


def pdfimages_list(path):
    """[(page, width, height, bpc, encoding, object number)] in the order
    pdfimages numbers the images it writes."""
    out = tools.run(["pdfimages", "-list", path]).stdout.decode("utf-8", "replace").splitlines()
    images = []
    for line in out[2:]:
        f = line.split()
        if len(f) >= 12 and f[0].isdigit():
            images.append((int(f[0]), int(f[3]), int(f[4]), f[7], f[8], f[10]))
    return images


def extract(path, folder, tag, all_raw=False):
    """Runs pdfimages into a folder of its own: decoded (PBM/PGM/PPM), or
    with -all (JBIG2 as embedded streams and their globals); answers the
    folder and the prefix of the files."""
    target = os.path.join(folder, tag)
    shutil.rmtree(target, ignore_errors=True)
    os.makedirs(target)
    tools.run(["pdfimages"] + (["-all"] if all_raw else []) + [path, os.path.join(target, "i")])
    return target


def grey_samples(image):
    """The samples of a decoded greymap, bitmap or grey-valued pixmap (as
    pdfimages writes grey images) with one byte per pixel."""
    return image[3] if image[2] == 1 else image[3][0::3]


def decoded_image(folder, index):
    for ext in ("pbm", "pgm", "ppm"):
        path = os.path.join(folder, f"i-{index:03d}.{ext}")
        if os.path.exists(path):
            return tools.read_pnm(path)
    return None


class PageFacts:
    """What the checks read from the input once: page count, words,
    renders and images (each on first use)."""

    def __init__(self, path, work, tag, dpi=RENDER_DPI, max_pages=None):
        self.path, self.work, self.tag, self.dpi = path, work, tag, dpi
        self.pages = tools.page_count(path) or 0
        self.checked_pages = min(self.pages, max_pages) if max_pages else self.pages
        self._words = self._renders = self._images = self._decoded = None

    def words(self, page):
        if self._words is None:
            self._words = all_words(self.path)
        return self._words[page - 1] if page <= len(self._words) else []

    def rendered(self, page):
        if self._renders is None:
            self._renders = render_all(self.path, self.work, f"{self.tag}-render", self.dpi, self.checked_pages)
        return rendered_page(self._renders, page)

    def images(self):
        if self._images is None:
            self._images = pdfimages_list(self.path)
        return self._images

    def decoded(self):
        if self._decoded is None:
            self._decoded = extract(self.path, self.work, f"{self.tag}-images")
        return self._decoded


def resampled_pages(before, after):
    """Pages holding an image whose size changed (images matched in the
    order pdfimages lists them), or None when the lists do not match up."""
    if len(before) != len(after):
        return None
    return {b[0] for b, a in zip(before, after) if (b[1], b[2]) != (a[1], a[2])}


def check_mono(facts, path, work, tag, before, after):
    """G4 and JBIG2 images of the output decode with pdfimages to the
    input's bitmap where the size stayed, and JBIG2 ones with jbig2dec to
    what pdfimages decodes."""
    problems = []
    if not any(a[4] in MONO for a in after):
        return problems
    decoded = extract(path, work, f"{tag}-images")
    raw = extract(path, work, f"{tag}-raw", all_raw=True) if any(a[4] == "jbig2" for a in after) else None
    for index, image in enumerate(after):
        page, width, height, _, encoding, _ = image
        if encoding not in MONO:
            continue
        got = decoded_image(decoded, index)
        if got is None or got[:2] != (width, height):
            problems.append(f"pdfimages could not decode {encoding} image {index} of page {page}")
            continue
        if index < len(before) and before[index][1:3] == (width, height):
            source = decoded_image(facts.decoded(), index)
            if source is None or grey_samples(source) != got[3]:
                problems.append(f"{encoding} image {index} of page {page} decodes to other pixels "
                                "than the input's")
        if encoding == "jbig2":
            stream = os.path.join(raw, f"i-{index:03d}.jb2e")
            globals_ = os.path.join(raw, f"i-{index:03d}.jb2g")
            out = os.path.join(work, f"{tag}-jbig2dec.pbm")
            args = ["jbig2dec", "-e", "-o", out] + ([globals_] if os.path.exists(globals_) else []) + [stream]
            result = tools.run(args)
            if result.returncode != 0 or not os.path.exists(out):
                problems.append(f"jbig2dec could not decode image {index} of page {page}: "
                                f"{result.stderr.decode('utf-8', 'replace').strip()[:200]}")
                continue
            mine = tools.read_pnm(out)
            os.remove(out)
            if mine[:2] != (width, height) or mine[3] != got[3]:
                problems.append(f"jbig2dec decodes image {index} of page {page} unlike pdfimages")
    shutil.rmtree(decoded, ignore_errors=True)
    if raw:
        shutil.rmtree(raw, ignore_errors=True)
    return problems


def leftovers(path):
    """What default runs must have removed and pikepdf still finds, and the
    total size of the JBIG2 global streams (with the audit's allowance)."""
    found, globals_size = [], 0
    with pikepdf.open(path) as pdf:
        seen = set()
        for page_number, page in enumerate(pdf.pages, 1):
            if "/Thumb" in page.obj:
                found.append(f"page {page_number} keeps its thumbnail")
        for obj in pdf.objects:
            if not isinstance(obj, pikepdf.Stream):
                continue
            filters = obj.get("/Filter")
            names = [filters] if isinstance(filters, pikepdf.Name) else list(filters or [])
            if any(str(n) in ("/LZWDecode", "/LZW") for n in names):
                found.append(f"object {obj.objgen[0]} is still LZW")
            parms = obj.get("/DecodeParms")
            if isinstance(parms, pikepdf.Dictionary) and "/JBIG2Globals" in parms:
                g = parms.JBIG2Globals
                if g.objgen not in seen:
                    seen.add(g.objgen)
                    globals_size += len(g.read_raw_bytes()) + DICT_ALLOWANCE
    return found, globals_size


def check_audit(answer, audit_before, audit_after, globals_size):
    """The sixteen rows of each audit against the answer's sizes."""
    problems = []
    if len(audit_before) != AUDIT_ROWS or len(audit_after) != AUDIT_ROWS:
        return [f"the space audits have {len(audit_before)} and {len(audit_after)} rows, not {AUDIT_ROWS}"]
    before = {row["category"]: row["bytes"] for row in audit_before}
    after = {row["category"]: row["bytes"] for row in audit_after}
    saved = answer["bytes_before"] - answer["bytes_after"]
    if sum(before.values()) != answer["bytes_before"]:
        problems.append(f"the input's audit rows sum to {sum(before.values())}, not bytes_before "
                        f"{answer['bytes_before']}")
    if sum(after.values()) != answer["bytes_after"]:
        problems.append(f"the output's audit rows sum to {sum(after.values())}, not bytes_after "
                        f"{answer['bytes_after']}")
    differences = sum(before[c] - after.get(c, 0) for c in before)
    if differences != saved:
        problems.append(f"the per-category savings sum to {differences}, not {saved}")
    if "image_bytes_before" in answer:
        row_saving = before.get(IMAGES_ROW, 0) - after.get(IMAGES_ROW, 0)
        image_saving = answer["image_bytes_before"] - answer["image_bytes_after"]
        changed = answer.get("images_recompressed", 0) + answer.get("images_resampled", 0)
        # The space audit counts an image object by the bytes it takes in the
        # file, so rewriting it (its dictionary spelt more tightly) moves the
        # row by a few bytes even when its data is kept.
        changed = max(changed, answer.get("images", 0))
        low = image_saving - DICT_ALLOWANCE * changed - globals_size
        removed = answer.get("merged_objects", 0) + answer.get("unused_xobjects", 0) + answer.get(
            "alternate_images", 0)
        # Stream re-encoding also shrinks image streams (LZW ones, unencoded
        # ones) without counting their bytes as image bytes.
        removed += answer.get("lzw_streams", 0) + answer.get("streams_compressed", 0)
        high = image_saving + DICT_ALLOWANCE * changed if removed == 0 else None
        if row_saving < low or (high is not None and row_saving > high):
            problems.append(f"the Images row saves {row_saving} bytes, image bytes say {image_saving} "
                            f"(allowed {low}..{high if high is not None else 'any'})")
    return problems


def summary(answer):
    keys = ("images", "images_resampled", "images_recompressed", "images_refused", "merged_objects",
            "lzw_streams", "streams_compressed", "thumbnails", "unused_xobjects")
    return ", ".join(f"{k} {answer[k]}" for k in keys if answer.get(k)) or "no counts"


def check_output(source, path, answer, work, facts, render_mode="near", encodings=None, counters=None,
                 audit_before=None, audit_after=None, must_shrink=True, strict_qpdf=True,
                 bound=MEAN_BOUND, image_objects=None, growth=0):
    """Every check of one output against its input; answers the problems
    and the largest mean difference of a page (0 when every page is
    identical)."""
    problems, worst = [], 0.0
    if not os.path.exists(path):
        return [f"no output at {os.path.basename(path)}"], worst
    size_in, size_out = os.path.getsize(source), os.path.getsize(path)
    if answer.get("bytes_before") != size_in or answer.get("bytes_after") != size_out:
        problems.append(f"answer says {answer.get('bytes_before')} -> {answer.get('bytes_after')} bytes, "
                        f"the files have {size_in} -> {size_out}")
    if must_shrink and size_out >= size_in + growth:
        problems.append(f"not smaller: {size_in} -> {size_out} bytes"
                        + (f" (up to {growth} more allowed)" if growth else ""))
    if strict_qpdf:
        code, lines = tools.qpdf_problems(path)
        if code != 0:
            problems.append(f"qpdf --check: exit {code}: {'; '.join(lines[:3])}")
    else:
        new = tools.qpdf_new_problems(source, path)
        if new:
            problems.append(f"qpdf --check: {new}")
    pages = tools.page_count(path)
    if pages != facts.pages:
        problems.append(f"{pages} pages, the input has {facts.pages}")
        return problems, worst
    for key, least in (counters or {}).items():
        if key in answer and answer[key] < least:
            problems.append(f"{key} is {answer[key]}, expected at least {least}")
    before, after = facts.images(), pdfimages_list(path)
    changed = resampled_pages(before, after)
    if changed is None:
        # Merged image strips are drawn as fewer images; otherwise every
        # image must still be there.
        if answer.get("fragments_merged", 1) == 0:
            problems.append(f"pdfimages lists {len(after)} images, the input has {len(before)}")
        changed = set(range(1, facts.pages + 1))
    listed_alike = len(before) == len(after)
    if listed_alike and "images_resampled" in answer and (answer["images_resampled"] > 0) != bool(changed):
        problems.append(f"images_resampled is {answer['images_resampled']}, pdfimages finds "
                        f"{'resized images on pages ' + str(sorted(changed)) if changed else 'no resized image'}")
    if image_objects is not None and len({a[5] for a in after}) != image_objects:
        problems.append(f"the pages draw {len({a[5] for a in after})} image objects, expected {image_objects}")
    if encodings is not None:
        unexpected = sorted({a[4] for a in after} - encodings)
        if unexpected:
            problems.append(f"images encoded as {unexpected}, expected only {sorted(encodings)}")
    found, globals_size = leftovers(path)
    problems += found
    problems += check_mono(facts, path, work, os.path.basename(path)[:-4], before, after)
    words = all_words(path)
    renders = render_all(path, work, "out-render", facts.dpi, facts.checked_pages)
    differ = [page for page in range(1, facts.pages + 1)
              if (words[page - 1] if page <= len(words) else []) != facts.words(page)]
    if differ:
        problems.append(f"the words differ on pages {differ[:10]}")
    for page in range(1, facts.checked_pages + 1):
        want, got = facts.rendered(page), rendered_page(renders, page)
        if want is None or got is None:
            if want is not None:
                problems.append(f"page {page}: mutool cannot render the output")
            continue
        if got[:3] != want[:3]:
            problems.append(f"page {page}: rendered {got[0]}x{got[1]}, the input {want[0]}x{want[1]}")
            continue
        mode = render_mode(page) if callable(render_mode) else render_mode
        if mode == "auto":
            mode = "near" if page in changed else "same"
        difference = mean_difference(got[3], want[3]) if got[3] != want[3] else 0.0
        worst = max(worst, difference)
        if mode == "same" and difference:
            problems.append(f"page {page}: pixels differ on a lossless path (mean difference {difference:.3f})")
        elif mode == "near":
            if difference > bound:
                problems.append(f"page {page}: mean difference {difference:.2f} above {bound}")
    shutil.rmtree(renders, ignore_errors=True)
    if audit_before is not None and audit_after is not None:
        problems += check_audit(answer, audit_before, audit_after, globals_size)
    return problems, worst

