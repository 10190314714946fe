"""Generated inputs for the optimiser's checks and benchmark: scanned pages
in colour, grey and black-and-white at 300 and 600 dpi, an image stored
twice, LZW-encoded streams and pages with thumbnails. Every page also
carries a line of real text, so that the words of each page can be
compared before and after.

The pictures are noise-free (gradients, flat disks and bars) and the
black-and-white pages are lines of text-like glyphs from a small bitmap
font, so that runs are repeatable and the glyph shapes recur as a text
scan's do.

Run as a program to write every sample into a folder:
    python3 scripts/optimize_samples.py DIR
"""
import io
import math
import os
import random
import sys
import zlib

import pikepdf
from pikepdf import Array, Dictionary, Name

# Scanned pages: a 4 x 3 inch picture above a half-inch strip of text.
PICTURE_W_IN, PICTURE_H_IN = 4, 3
PAGE_W, PAGE_H = 72 * PICTURE_W_IN, 72 * PICTURE_H_IN + 36

# Fonts for the text of black-and-white pages, the first present is used.
TEXT_FONTS = ["/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf",
              "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"]
WORDS = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore "
         "et dolore magna aliqua enim ad minim veniam quis nostrud exercitation ullamco laboris nisi aliquip "
         "ex ea commodo consequat duis aute irure in reprehenderit voluptate velit esse cillum fugiat nulla "
         "pariatur excepteur sint occaecat cupidatat non proident sunt culpa qui officia deserunt mollit "
         "anim id est laborum").split()


# --- building blocks ---------------------------------------------------------

def helvetica(pdf):
    return pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                                        Encoding=Name.WinAnsiEncoding))


def text_ops(line, x=18, y=14, size=10):
    return f"BT /F1 {size} Tf 1 0 0 1 {x} {y} Tm ({line}) Tj ET\n"


def flate_image(pdf, width, height, colour_space, bpc, samples, **extra):
    image = pikepdf.Stream(pdf, zlib.compress(bytes(samples), 6))
    image.Type = Name.XObject
    image.Subtype = Name.Image
    image.Width = width
    image.Height = height
    image.ColorSpace = colour_space
    image.BitsPerComponent = bpc
    image.Filter = Name.FlateDecode
    for key, value in extra.items():
        image[Name("/" + key)] = value
    return pdf.make_indirect(image)


def add_page(pdf, content, font, xobjects=None, width=PAGE_W, height=PAGE_H, **extra):
    resources = Dictionary(Font=Dictionary(F1=font))
    if xobjects:
        resources.XObject = Dictionary({"/" + k: v for k, v in xobjects.items()})
    page = Dictionary(Type=Name.Page, MediaBox=[0, 0, width, height], Resources=resources,
                      Contents=pdf.make_indirect(pikepdf.Stream(pdf, content.encode("latin-1"))))
    for key, value in extra.items():
        page[Name("/" + key)] = value
    pdf.pages.append(pikepdf.Page(page))
    return pdf.pages[-1]


def scan_page(pdf, font, image, line):
    """A page that draws the image over the picture area, text below it."""
    content = (f"q {PAGE_W} 0 0 {PAGE_H - 36} 0 36 cm /Im0 Do Q\n" + text_ops(line))
    return add_page(pdf, content, font, {"Im0": image})


def save(pdf, path):
    # Streams are written as they were built, neither decoded nor
    # compressed, so that LZW data stays LZW and content streams stay
    # unencoded.
    pdf.save(path, stream_decode_level=pikepdf.StreamDecodeLevel.none, compress_streams=False,
             object_stream_mode=pikepdf.ObjectStreamMode.disable)


# --- pictures ----------------------------------------------------------------

def _disks(width, height):
    """Flat disks (centre x, centre y, radius, RGB) laid out in proportion."""
    return [(width * 0.30, height * 0.40, height * 0.22, (200, 40, 40)),
            (width * 0.65, height * 0.55, height * 0.30, (30, 150, 60)),
            (width * 0.80, height * 0.20, height * 0.12, (250, 220, 40))]


def _disk_spans(y, disks):
    for cx, cy, r, colour in disks:
        dy = y + 0.5 - cy
        if abs(dy) < r:
            half = math.sqrt(r * r - dy * dy)
            yield int(cx - half), int(cx + half), colour


def _chirp(width, cycles, phase):
    """A column profile: one byte per column, a sine whose frequency rises
    across the picture, so that rows hold no exact repeats."""
    return bytes(int(127.5 + 127 * math.sin(2 * math.pi * (cycles * u + cycles * u * u) + phase))
                 for u in (x / width for x in range(width)))


def _row_table(base, depth, y, height, cycles, phase):
    """How a column profile's bytes map to sample values on row y: the
    profile's swing around mid grey scaled by a cosine down the picture."""
    m = depth * math.cos(2 * math.pi * cycles * y / height + phase)
    return bytes(max(0, min(255, int(base + (v - 127.5) * m))) for v in range(256))


def colour_picture(width, height):
    """RGB samples: each channel a smooth two-dimensional wave (a rising
    sine across, a cosine down), three flat disks and a dark bar."""
    profiles = [_chirp(width, 2.0, 0.0), _chirp(width, 1.5, 1.0), _chirp(width, 3.0, 2.0)]
    disks = _disks(width, height)
    bar = (int(height * 0.82), int(height * 0.88))
    out = bytearray()
    row = bytearray(3 * width)
    for y in range(height):
        for channel, (base, cycles) in enumerate(((140, 1.0), (120, 1.5), (110, 0.7))):
            row[channel::3] = profiles[channel].translate(_row_table(base, 0.9, y, height, cycles, channel))
        for x0, x1, colour in _disk_spans(y, disks):
            x0, x1 = max(x0, 0), min(x1, width)
            row[3 * x0:3 * x1] = bytes(colour) * (x1 - x0)
        if bar[0] <= y < bar[1]:
            x0, x1 = width // 10, width * 9 // 10
            row[3 * x0:3 * x1] = b"\x20\x20\x40" * (x1 - x0)
        out += row
    return bytes(out)


def grey_picture(width, height):
    """Grey samples: a smooth two-dimensional wave, disks and a bar."""
    profile = _chirp(width, 2.5, 0.5)
    disks = _disks(width, height)
    bar = (int(height * 0.82), int(height * 0.88))
    out = bytearray()
    for y in range(height):
        row = bytearray(profile.translate(_row_table(128, 0.8, y, height, 1.2, 0.3)))
        for x0, x1, colour in _disk_spans(y, disks):
            x0, x1 = max(x0, 0), min(x1, width)
            row[x0:x1] = bytes([sum(colour) // 3]) * (x1 - x0)
        if bar[0] <= y < bar[1]:
            row[width // 10:width * 9 // 10] = b"\x18" * (width * 9 // 10 - width // 10)
        out += row
    return bytes(out)


def _text_font(pixels):
    from PIL import ImageFont  # pikepdf depends on Pillow
    for path in TEXT_FONTS:
        if os.path.exists(path):
            return ImageFont.truetype(path, pixels)
    return ImageFont.load_default()


def text_bitmap(width, height, dpi, seed):
    """1-bit samples of a page of 10-point serif text drawn without
    smoothing (0 = black, as DeviceGray draws it), rows padded to whole
    bytes: glyph shapes that recur with the edges of real letters."""
    from PIL import Image, ImageDraw
    rng = random.Random(seed)
    page = Image.new("1", (width, height), 1)
    draw = ImageDraw.Draw(page)
    font = _text_font(10 * dpi // 72)
    margin, pitch = dpi // 4, 14 * dpi // 72
    y = margin
    while y + pitch <= height - margin:
        line = ""
        while True:
            word = rng.choice(WORDS)
            candidate = (line + " " + word).strip()
            if draw.textlength(candidate, font=font) > width - 2 * margin:
                break
            line = candidate
        draw.text((margin, y), line, font=font, fill=0)
        y += pitch
    return page.tobytes()


def ruled_bitmap(width, height, dpi):
    """1-bit samples of a ruled form (0 = black): boxes, rules and bars whose
    edges fall on even pixels, so that halving the resolution leaves no
    two-by-two block of half-covered pixels."""
    from PIL import Image, ImageDraw
    page = Image.new("1", (width, height), 1)
    draw = ImageDraw.Draw(page)
    unit = dpi // 75 * 2  # an even number of pixels
    for row in range(4):
        top = unit * (8 + row * 22)
        draw.rectangle([unit * 6, top, width - unit * 6 - 1, top + unit * 16 - 1], outline=0, width=unit)
        for column in range(1, 4):
            x = unit * 6 + column * (width - unit * 12) // 4 // 2 * 2
            draw.rectangle([x, top, x + unit - 1, top + unit * 16 - 1], fill=0)
    for bar in range(40):
        x = unit * (8 + bar * 3)
        draw.rectangle([x, height - unit * 14, x + unit * (1 + bar % 2) - 1, height - unit * 4 - 1], fill=0)
    return page.tobytes()


def two_level_grey(bitmap, width, height):
    """The 1-bit bitmap as 8-bit grey samples holding only 0 and 255."""
    row_bytes = (width + 7) // 8
    table = [bytes((255 if (byte >> (7 - b)) & 1 else 0) for b in range(8)) for byte in range(256)]
    out = bytearray()
    for y in range(height):
        row = bitmap[y * row_bytes:(y + 1) * row_bytes]
        out += b"".join(table[byte] for byte in row)[:width]
    return bytes(out)


# --- LZW ---------------------------------------------------------------------

def lzw_encode(data):
    """LZW as PDF's LZWDecode reads it with the default EarlyChange 1:
    9- to 12-bit codes, a clear code first and whenever the table fills."""
    clear, end = 256, 257
    out, buffer, bits = bytearray(), 0, 0
    width = 9

    def emit(code):
        nonlocal buffer, bits
        buffer = (buffer << width) | code
        bits += width
        while bits >= 8:
            bits -= 8
            out.append((buffer >> bits) & 0xFF)
        buffer &= (1 << bits) - 1

    def reset():
        return {bytes([i]): i for i in range(256)}, 258

    table, next_code = reset()
    emit(clear)
    word = b""
    for value in data:
        candidate = word + bytes([value])
        if candidate in table:
            word = candidate
            continue
        emit(table[word])
        table[candidate] = next_code
        next_code += 1
        # The reader adds each entry one code later than the writer and
        # widens one code early; both agree on this rule.
        if next_code >= (1 << width) and width < 12:
            width += 1
        if next_code >= 4094:
            emit(clear)
            table, next_code = reset()
            width = 9
        word = bytes([value])
    if word:
        emit(table[word])
        next_code += 1
        if next_code >= (1 << width) and width < 12:
            width += 1
    emit(end)
    if bits:
        out.append((buffer << (8 - bits)) & 0xFF)
    return bytes(out)


# --- the samples -------------------------------------------------------------

def scan_sample(path, kind, dpi, pages=1):
    """One page per scan (two for black-and-white text): `kind` is colour,
    grey, bilevel (1-bit text), ruled (a 1-bit form of boxes and bars) or
    bilevel-grey (8-bit grey holding two values)."""
    pdf = pikepdf.new()
    font = helvetica(pdf)
    width, height = PICTURE_W_IN * dpi, PICTURE_H_IN * dpi
    for number in range(1, pages + 1):
        if kind == "colour":
            image = flate_image(pdf, width, height, Name.DeviceRGB, 8, colour_picture(width, height))
        elif kind == "grey":
            image = flate_image(pdf, width, height, Name.DeviceGray, 8, grey_picture(width, height))
        elif kind == "bilevel":
            image = flate_image(pdf, width, height, Name.DeviceGray, 1, text_bitmap(width, height, dpi, number))
        elif kind == "ruled":
            image = flate_image(pdf, width, height, Name.DeviceGray, 1, ruled_bitmap(width, height, dpi))
        else:
            bitmap = text_bitmap(width, height, dpi, number)
            image = flate_image(pdf, width, height, Name.DeviceGray, 8, two_level_grey(bitmap, width, height))
        scan_page(pdf, font, image, f"Scanned {kind} page {number} at {dpi} dpi")
    save(pdf, path)


def jpeg_sample(path, dpi=300):
    """A colour scan stored as a high-quality JPEG."""
    from PIL import Image  # pikepdf depends on Pillow
    pdf = pikepdf.new()
    width, height = PICTURE_W_IN * dpi, PICTURE_H_IN * dpi
    buffer = io.BytesIO()
    Image.frombytes("RGB", (width, height), colour_picture(width, height)).save(buffer, "JPEG", quality=92)
    image = pikepdf.Stream(pdf, buffer.getvalue())
    image.Type, image.Subtype = Name.XObject, Name.Image
    image.Width, image.Height = width, height
    image.ColorSpace, image.BitsPerComponent, image.Filter = Name.DeviceRGB, 8, Name.DCTDecode
    scan_page(pdf, helvetica(pdf), pdf.make_indirect(image), f"Photographed colour page at {dpi} dpi")
    save(pdf, path)


def duplicate_sample(path):
    """Two pages drawing two image objects with the same bytes (a 150 dpi
    picture, below the default downsampling threshold)."""
    pdf = pikepdf.new()
    font = helvetica(pdf)
    width, height = PICTURE_W_IN * 150, PICTURE_H_IN * 150
    samples = colour_picture(width, height)
    for number in (1, 2):
        image = flate_image(pdf, width, height, Name.DeviceRGB, 8, samples)
        scan_page(pdf, font, image, f"Same picture again on page {number}")
    save(pdf, path)


def lzw_sample(path):
    """Two pages whose content streams and one small grey image are LZW
    coded: lines of text and a grid of stroked boxes."""
    pdf = pikepdf.new()
    font = helvetica(pdf)
    icon = bytes((x * 5 + y * 3) % 256 for y in range(48) for x in range(48))
    image = pikepdf.Stream(pdf, lzw_encode(icon))
    image.Type, image.Subtype = Name.XObject, Name.Image
    image.Width, image.Height, image.ColorSpace, image.BitsPerComponent = 48, 48, Name.DeviceGray, 8
    image.Filter = Name.LZWDecode
    image = pdf.make_indirect(image)
    for number in (1, 2):
        ops = ["0.2 0.3 0.6 RG 0.5 w"]
        for row in range(20):
            for column in range(14):
                ops.append(f"{40 + column * 38} {420 + row * 16} 30 10 re S")
        ops.append("q 48 0 0 48 500 300 cm /Im0 Do Q")
        for line in range(24):
            ops.append(text_ops(f"Page {number} line {line + 1} of words coded with LZW", 40, 60 + 14 * line, 9))
        content = pikepdf.Stream(pdf, lzw_encode("\n".join(ops).encode("latin-1")))
        content.Filter = Name.LZWDecode
        page = Dictionary(Type=Name.Page, MediaBox=[0, 0, 612, 792],
                          Resources=Dictionary(Font=Dictionary(F1=font), XObject=Dictionary(Im0=image)),
                          Contents=pdf.make_indirect(content))
        pdf.pages.append(pikepdf.Page(page))
    save(pdf, path)


def thumbnail_sample(path):
    """Three pages of text and shapes, each with a thumbnail image."""
    pdf = pikepdf.new()
    font = helvetica(pdf)
    for number in (1, 2, 3):
        content = (f"0.9 0.5 0.1 rg 40 {300 + number * 40} 200 120 re f\n"
                   + text_ops(f"Page {number} carries a thumbnail", 40, 200, 14))
        thumb = flate_image(pdf, 77, 100, Name.DeviceRGB, 8, colour_picture(77, 100))
        add_page(pdf, content, font, width=612, height=792, Thumb=thumb)
    save(pdf, path)


# (name, builder): the inputs of the checks and the benchmark, in order.
SAMPLES = [
    ("colour-300.pdf", lambda p: scan_sample(p, "colour", 300)),
    ("colour-600.pdf", lambda p: scan_sample(p, "colour", 600)),
    ("grey-300.pdf", lambda p: scan_sample(p, "grey", 300)),
    ("grey-600.pdf", lambda p: scan_sample(p, "grey", 600)),
    ("bilevel-300.pdf", lambda p: scan_sample(p, "bilevel", 300, pages=2)),
    ("bilevel-600.pdf", lambda p: scan_sample(p, "bilevel", 600, pages=2)),
    ("ruled-600.pdf", lambda p: scan_sample(p, "ruled", 600)),
    ("bilevel-grey-300.pdf", lambda p: scan_sample(p, "bilevel-grey", 300)),
    ("jpeg-300.pdf", jpeg_sample),
    ("duplicate-image.pdf", duplicate_sample),
    ("lzw-streams.pdf", lzw_sample),
    ("thumbnails.pdf", thumbnail_sample),
]


def write_all(folder):
    os.makedirs(folder, exist_ok=True)
    paths = []
    for name, build in SAMPLES:
        path = os.path.join(folder, name)
        build(path)
        paths.append(path)
    return paths


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print("usage: optimize_samples.py DIR", file=sys.stderr)
        sys.exit(2)
    for written in write_all(sys.argv[1]):
        print(written)
