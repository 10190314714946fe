"""The text that each office format of the export holds, read back from the
file in document order, and the in-order share of one text's characters
found in another.

Each reader takes the file's bytes and gives its text with white space
between paragraphs, cells and runs where the format puts a break; markup
(Markdown's marks, HTML's tags, RTF's control words, the packages' XML) is
left out as far as the reader knows it. Nothing here needs a package beyond
Python's own library.
"""
import html
import html.parser
import io
import re
import unicodedata
import zipfile

FORMATS = ("docx", "odt", "pptx", "rtf", "html", "md")


def characters(text):
    """The text with its white space left out, then NFKC (so that letters
    that one reading spaces apart compose as in the other), as a list of
    characters."""
    joined = "".join(c for c in text if not c.isspace())
    return [c for c in unicodedata.normalize("NFKC", joined) if not c.isspace()]


def in_order_share(source, other):
    """The length of a longest common subsequence of the two character
    lists over len(source) (1.0 for an empty source); bit-parallel, so that
    pages of many thousand characters take a moment."""
    if not source:
        return 1.0
    n = len(source)
    masks = {}
    for i, c in enumerate(source):
        masks[c] = masks.get(c, 0) | (1 << i)
    full = (1 << n) - 1
    s = full
    for c in other:
        m = masks.get(c)
        if m is None:
            continue
        u = s & m
        s = ((s + u) | (s - u)) & full
    return (n - bin(s).count("1")) / n


# ---- Packages ---------------------------------------------------------------

_TAG = re.compile(r"<(/?)([A-Za-z0-9_:.-]+)([^>]*?)(/?)>|([^<]+)", re.S)


def _xml_text(xml, text_tags, break_tags, skip_tags=()):
    """The character data inside `text_tags`, a space at every end of a
    `break_tags` element, nothing inside `skip_tags`."""
    out = []
    inside = 0
    skipping = 0
    for match in _TAG.finditer(xml):
        closing, name, _, empty, data = match.groups()
        if data is not None:
            if inside and not skipping:
                out.append(html.unescape(data))
            continue
        if name in skip_tags and not empty:
            skipping += -1 if closing else 1
            continue
        if name in text_tags and not empty:
            inside += -1 if closing else 1
        elif name in break_tags or name.endswith(":tab") or name.endswith(":br") or name == "text:s":
            out.append(" ")
    return "".join(out)


def docx_text(data):
    with zipfile.ZipFile(io.BytesIO(data)) as package:
        xml = package.read("word/document.xml").decode("utf-8", "replace")
    # A text box is written twice, as a drawing and as its fallback.
    return _xml_text(xml, {"w:t"}, {"w:p", "w:tc"}, skip_tags={"mc:Fallback"})


def odt_text(data):
    with zipfile.ZipFile(io.BytesIO(data)) as package:
        xml = package.read("content.xml").decode("utf-8", "replace")
    body = xml.split("<office:body>", 1)[-1]
    return _xml_text(body, {"text:p", "text:h"}, {"text:p", "text:h", "table:table-cell"},
                     skip_tags={"office:annotation"})


def pptx_text(data, as_placed=True):
    """The slides' texts, form feeds between them."""
    with zipfile.ZipFile(io.BytesIO(data)) as package:
        slides = [n for n in package.namelist() if re.fullmatch(r"ppt/slides/slide\d+\.xml", n)]
        slides.sort(key=lambda n: int(re.search(r"(\d+)\.xml$", n).group(1)))
        texts = [package.read(n).decode("utf-8", "replace") for n in slides]
    return "\f".join(_slide_text(xml, as_placed) for xml in texts)


_SHAPE = re.compile(r"<p:(sp|graphicFrame|pic)\b.*?</p:\1>", re.S)
_OFFSET = re.compile(r'<a:off x="(-?\d+)" y="(-?\d+)"')


def _slide_text(xml, as_placed=True):
    """A slide's text, its shapes read as they stand on the slide (top to
    bottom, then left to right), or in the file's order (that of a screen
    reader, and of an office suite's own exports)."""
    if not as_placed:
        return " ".join(_xml_text(m.group(0), {"a:t"}, {"a:p", "a:tc"}) for m in _SHAPE.finditer(xml))
    shapes = []
    for n, match in enumerate(_SHAPE.finditer(xml)):
        offset = _OFFSET.search(match.group(0))
        x, y = (int(offset.group(1)), int(offset.group(2))) if offset else (0, 0)
        shapes.append((y, x, n, _xml_text(match.group(0), {"a:t"}, {"a:p", "a:tc"})))
    shapes.sort()
    return " ".join(shape[3] for shape in shapes)


# ---- HTML and Markdown -------------------------------------------------------

class _HtmlText(html.parser.HTMLParser):
    BREAKS = {"p", "div", "br", "li", "td", "th", "tr", "h1", "h2", "h3", "h4", "h5", "h6", "table", "section"}

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.out = []
        self.skip = 0

    def handle_starttag(self, tag, attrs):
        if tag in ("script", "style", "title", "head"):
            self.skip += 1
        elif tag in self.BREAKS:
            self.out.append(" ")

    def handle_endtag(self, tag):
        if tag in ("script", "style", "title", "head"):
            self.skip = max(0, self.skip - 1)
        elif tag in self.BREAKS:
            self.out.append(" ")

    def handle_data(self, data):
        if not self.skip:
            self.out.append(data)


def html_text(data):
    reader = _HtmlText()
    reader.feed(data.decode("utf-8", "replace"))
    reader.close()
    return "".join(reader.out)


_MD_ESCAPE = re.compile(r"\\([\\`*_{}\[\]()#+\-.!|<>~])")
_MD_LINK = re.compile(r"\]\([^)]*\)")


def markdown_text(data):
    text = data.decode("utf-8", "replace")
    text = _MD_LINK.sub("]", text)
    text = _MD_ESCAPE.sub(lambda m: m.group(1), text)
    return html.unescape(text)


# ---- RTF ----------------------------------------------------------------------

_RTF_TOKEN = re.compile(rb"\\([a-zA-Z]+)(-?\d+)? ?|\\'([0-9a-fA-F]{2})|\\(.)|([{}])|([^\\{}\r\n]+)|[\r\n]+", re.S)
_RTF_SKIP = {b"fonttbl", b"colortbl", b"stylesheet", b"info", b"pict", b"listtable", b"listoverridetable",
             b"themedata", b"generator", b"header", b"footer", b"object"}
_RTF_BREAKS = {b"par", b"line", b"tab", b"cell", b"row", b"sect", b"page"}


def rtf_text(data):
    out = []
    # Per group: (skipping, characters to skip after \u).
    stack = [[False, 1]]
    pending = 0  # characters still to skip after a \u
    high = None  # a high surrogate waiting for its pair
    group_start = False
    for match in _RTF_TOKEN.finditer(data):
        word, number, hexa, symbol, brace, chunk = match.groups()
        state = stack[-1]
        if brace == b"{":
            stack.append([state[0], state[1]])
            group_start = True
            pending = 0
            continue
        if brace == b"}":
            if len(stack) > 1:
                stack.pop()
            group_start = False
            pending = 0
            continue
        starting, group_start = group_start, False
        if symbol == b"*" and starting:
            state[0] = True
            continue
        if word is not None:
            if word in _RTF_SKIP:
                state[0] = True
            elif word == b"uc" and number is not None:
                state[1] = int(number)
            elif word == b"u" and number is not None:
                value = int(number)
                value += 65536 if value < 0 else 0
                pending = state[1]
                if state[0]:
                    continue
                if 0xD800 <= value < 0xDC00:
                    high = value
                elif 0xDC00 <= value < 0xE000 and high is not None:
                    out.append(chr(0x10000 + ((high - 0xD800) << 10) + (value - 0xDC00)))
                    high = None
                else:
                    out.append(chr(value))
            elif word in _RTF_BREAKS and not state[0]:
                out.append(" ")
            continue
        if hexa is not None:
            if pending:
                pending -= 1
            elif not state[0]:
                out.append(bytes([int(hexa, 16)]).decode("cp1252", "replace"))
            continue
        if symbol is not None:
            if pending:
                pending -= 1
            elif not state[0] and symbol in (b"\\", b"{", b"}", b"~", b"-", b"_"):
                out.append({b"~": " ", b"-": "", b"_": "-"}.get(symbol, symbol.decode()))
            continue
        if chunk is not None:
            if pending:
                skip = min(pending, len(chunk))
                chunk = chunk[skip:]
                pending -= skip
            if not state[0]:
                out.append(chunk.decode("cp1252", "replace"))
    return "".join(out)


def _split_xml(fmt, xml):
    """The XML of a package's body cut where its pages start."""
    if fmt == "docx":
        body = xml.split("<w:body>", 1)[-1]
        pieces = re.split(r"<w:sectPr\b", body)
        return pieces[:-1] if len(pieces) > 1 else pieces
    breaks = set(re.findall(r'<style:style style:name="([^"]+)"[^>]*>(?:(?!</style:style>).)*?'
                            r'fo:break-before="page"', xml, re.S))
    body = xml.split("<office:body>", 1)[-1]
    if not breaks:
        return [body]
    names = "|".join(re.escape(n) for n in sorted(breaks))
    return re.split(r'(?=<[A-Za-z:]+ [^>]*?style-name="(?:{})")'.format(names), body)


def export_page_texts(fmt, data):
    """The text of each page of an export's file, in page order, or None
    when the file cannot be read."""
    try:
        if fmt == "pptx":
            return pptx_text(data).split("\f")
        if fmt in ("docx", "odt"):
            part = "word/document.xml" if fmt == "docx" else "content.xml"
            with zipfile.ZipFile(io.BytesIO(data)) as package:
                xml = package.read(part).decode("utf-8", "replace")
            if fmt == "docx":
                return [_xml_text(p, {"w:t"}, {"w:p", "w:tc"}, skip_tags={"mc:Fallback"})
                        for p in _split_xml(fmt, xml)]
            return [_xml_text(p, {"text:p", "text:h"}, {"text:p", "text:h", "table:table-cell"},
                              skip_tags={"office:annotation"}) for p in _split_xml(fmt, xml)]
        if fmt == "rtf":
            return [rtf_text(b"{" + p + b"}") for p in re.split(rb"\\page\b ?", data)]
        if fmt == "html":
            return [html_text(p.encode()) for p in data.decode("utf-8", "replace").split("<hr>")]
        if fmt == "md":
            return [markdown_text(p.encode()) for p in re.split(r"(?m)^---$", data.decode("utf-8", "replace"))]
    except (zipfile.BadZipFile, KeyError, ValueError):
        return None
    return None


def other_page_texts(fmt, data):
    """The pages of an export's file read in another order its readers may
    take: a slide's shapes in the file's order (a screen reader's) beside
    their places on the slide. None for a format read one way only."""
    if fmt != "pptx":
        return None
    try:
        return pptx_text(data, as_placed=False).split("\f")
    except (zipfile.BadZipFile, KeyError, ValueError):
        return None


READERS = {"docx": docx_text, "odt": odt_text, "pptx": pptx_text, "rtf": rtf_text, "html": html_text,
           "md": markdown_text}


def export_text(fmt, data):
    """The text of an export's file in one format, or None when it cannot
    be read."""
    try:
        return READERS[fmt](data)
    except (zipfile.BadZipFile, KeyError, ValueError):
        return None
