"""Whether a rewritten paragraph or line left its page right, judged by
pdftotext's words before and after the save (scripts/text-edit-corpus-check).

Words are (text, x0, y0, x1, y1) in points from the top-left corner of the
crop box, turned back so that the page's text runs left to right (`upright`):
the boxes the text listings give are turned the same way before they are
compared. A page is right when:
  - listing: the item's listed text holds the words pdftotext reads inside
    its box (a word's middle inside it), at most MISSING_ALLOWED of them
    missing; a word broken at a line's end ("in-" + "cluding") may be listed
    whole, and words pdftotext splits where they touch ("240" "th") joined;
  - others: every word outside the box is where it was (each edge within
    MOVE_TOLERANCE) with its text;
  - words: every word of the new text is on the page, and no word appears
    that neither the old page nor the new text had (two words joined, a
    word cut); a new word that reads glued to a word outside the box, as it
    did before the edit, counts as there;
  - box: no new word reaches past the box's right edge by more than
    RIGHT_SLACK, or left of its left edge by more than LEFT_SLACK;
  - edge (paragraphs): where the old lines after the first shared one left
    edge, the new lines after the first start there or at the box's left;
  - headings (paragraphs): a row set in another size than the row under it
    that ended where that row's first word would still have fitted still
    ends a row: body text is not pulled onto a heading's row;
  - look: no new word is drawn over a word outside the box (new lines run
    into the next paragraph), nor at another width than the same word had
    in the item (another font or size).
"""
import json
import math
import re
import subprocess
import unicodedata

MOVE_TOLERANCE = 0.6
RIGHT_SLACK = 2.0
# pdftotext's glyph boxes and the listing's boxes are measured apart.
LEFT_SLACK = 1.0
EDGE_SLACK = 1.0
MISSING_ALLOWED = 0.02
# A new word may cover this share of a kept word's box (glyph boxes of
# neighbouring lines touch), and be drawn this many times wider or
# narrower than the same word was.
OVERLAP_ALLOWED = 0.3
SIZE_RATIO = 1.3
# A row this many times taller or shorter than the row under it is a
# heading of its own.
HEADING_RATIO = 1.15
TIMEOUT = 300

WORD_RE = re.compile(
    r'<word xMin="([\d.eE+-]+)" yMin="([\d.eE+-]+)" xMax="([\d.eE+-]+)" yMax="([\d.eE+-]+)">([^<]*)</word>')
PAGE_RE = re.compile(r'<page width="([\d.]+)" height="([\d.]+)">')
ENTITIES = {"&lt;": "<", "&gt;": ">", "&quot;": '"', "&apos;": "'", "&#39;": "'", "&amp;": "&"}


def unescape(text):
    return re.sub(r"&(lt|gt|quot|apos|#39|amp);", lambda m: ENTITIES[m.group(0)], text)


def norm(word):
    """A word as compared: NFKC (ligatures and Arabic presentation forms
    spelled out), a soft hyphen as -; a right-to-left word the same in
    either order (pdftotext gives some in the order they are drawn)."""
    word = unicodedata.normalize("NFKC", word).replace("\u00ad", "-").replace("\u2010", "-").strip()
    if any(unicodedata.bidirectional(c) in ("R", "AL") for c in word):
        return min(word, word[::-1])
    return word


def rotations(path):
    """{page: its /Rotate} as pdfinfo reads it."""
    out = subprocess.run(["pdfinfo", "-f", "1", "-l", "1000000", path], capture_output=True, timeout=TIMEOUT)
    text = out.stdout.decode("utf-8", "replace")
    return {int(m.group(1)): int(m.group(2)) % 360 for m in re.finditer(r"Page\s+(\d+) rot:\s+(-?\d+)", text)}


def upright(box, rotation, width, height):
    """A displayed box (x0, y0, x1, y1) turned back by the page's rotation;
    width and height are the page's own (pdftotext's page size)."""
    x0, y0, x1, y1 = box
    if rotation == 90:
        return (y0, height - x1, y1, height - x0)
    if rotation == 180:
        return (width - x1, height - y1, width - x0, height - y0)
    if rotation == 270:
        return (width - y1, x0, width - y0, x1)
    return (x0, y0, x1, y1)


def read_pages(path, page=None):
    """{page: (rotation, width, height, words)} of every page (or one), by
    pdftotext -bbox -cropbox; None when pdftotext cannot read the file."""
    args = ["pdftotext", "-cropbox", "-bbox", "-enc", "UTF-8"]
    if page:
        args += ["-f", str(page), "-l", str(page)]
    out = subprocess.run(args + [path, "-"], capture_output=True, timeout=TIMEOUT)
    if out.returncode != 0:
        return None
    turns = rotations(path)
    pages, number = {}, (page or 1) - 1
    for piece in re.split(r"(?=<page )", out.stdout.decode("utf-8", "replace"))[1:]:
        number += 1
        size = PAGE_RE.match(piece)
        width, height = (float(size.group(1)), float(size.group(2))) if size else (0.0, 0.0)
        rotation = turns.get(number, 0)
        words = [(unescape(m.group(5)),) + upright(tuple(float(m.group(i)) for i in range(1, 5)),
                                                    rotation, width, height)
                 for m in WORD_RE.finditer(piece)]
        pages[number] = (rotation, width, height, words)
    return pages


def centre_inside(word, rect, pad=0.0):
    x, y = (word[1] + word[3]) / 2, (word[2] + word[4]) / 2
    return rect[0] - pad <= x <= rect[2] + pad and rect[1] - pad <= y <= rect[3] + pad


def counted(words):
    pool = {}
    for w in words:
        pool[norm(w)] = pool.get(norm(w), 0) + 1
    return pool


def adjacent(a, b):
    """Whether b follows a on its row with no gap (a raised "th", a logo's
    letters, kerned into each other), where pdftotext splits a word at a
    change of size or rise."""
    height = min(a[4] - a[2], b[4] - b[2])
    return -0.5 * height <= b[1] - a[3] <= 1.0 and min(a[4], b[4]) > max(a[2], b[2])


def take_joined(words, index, pool):
    """How many words from `index` on, joined where they touch, make a word
    of the pool (taken from it); 0 when none do."""
    joined = norm(words[index][0])
    for end in range(index + 1, min(index + 4, len(words))):
        if not adjacent(words[end - 1], words[end]):
            break
        joined += norm(words[end][0])
        if pool.get(joined, 0) > 0:
            pool[joined] -= 1
            return end - index + 1
    return 0


def listing_missing(listed_text, inside):
    """The words read inside the box that the listed text lacks."""
    pool, listed = counted(listed_text.split()), [norm(w) for w in listed_text.split()]
    missing, broken, index = [], False, 0
    while index < len(inside):
        w = norm(inside[index][0])
        index += 1
        if not w:
            continue
        if pool.get(w, 0) > 0:
            pool[w] -= 1
            broken = False
        elif joined := take_joined(inside, index - 1, pool):
            index += joined - 1
            broken = False
        elif w.endswith("-") and len(w) > 1 and any(l.startswith(w[:-1]) and len(l) >= len(w) for l in listed):
            broken = True
        elif broken and any(l.endswith(w) and len(l) > len(w) for l in listed):
            broken = False
        else:
            missing.append(inside[index - 1][0])
            broken = False
    return missing


def match_outside(before, after, rect):
    """The old words outside the box that did not stay put, and the new
    page's words left once those that stayed are taken."""
    by_text = {}
    for index, w in enumerate(after):
        by_text.setdefault(w[0], []).append(index)
    taken, moved = set(), []
    for w in before:
        if centre_inside(w, rect):
            continue
        found = next((i for i in by_text.get(w[0], []) if i not in taken
                      and all(abs(after[i][k] - w[k]) <= MOVE_TOLERANCE for k in range(1, 5))), None)
        if found is None:
            moved.append(w)
        else:
            taken.add(found)
    return moved, [w for i, w in enumerate(after) if i not in taken], [after[i] for i in sorted(taken)]


def sort_new_words(left, new_text, known):
    """(the new text's words found among `left`, words nobody had, the new
    text's words not found)."""
    pool = counted(new_text.split())
    found, strangers, index = [], [], 0
    while index < len(left):
        n = norm(left[index][0])
        index += 1
        if pool.get(n, 0) > 0:
            pool[n] -= 1
            found.append(left[index - 1])
        elif joined := take_joined(left, index - 1, pool):
            found.extend(left[index - 1:index - 1 + joined])
            index += joined - 1
        elif n not in known:
            strangers.append(left[index - 1])
    lost = [w for w, count in pool.items() for _ in range(count)]
    return found, strangers, lost


def glued_outside(word, after, rect, known):
    """Whether `word` reads as part of a word outside the box that the page
    had before: a line that begins ")." after "(Sans" of another run."""
    return any(norm(a[0]) != word and (norm(a[0]).endswith(word) or norm(a[0]).startswith(word))
               and norm(a[0]) in known and a[1] <= rect[2] + 1 and a[3] >= rect[0] - 1
               and a[2] <= rect[3] and a[4] >= rect[1] for a in after)


def split_rows(words):
    """Words grouped into rows by their vertical middle, top to bottom."""
    rows = []
    for w in sorted(words, key=lambda w: ((w[2] + w[4]) / 2, w[1])):
        middle, height = (w[2] + w[4]) / 2, w[4] - w[2]
        if rows and abs(rows[-1][0] - middle) <= max(1.0, 0.4 * height):
            rows[-1][1].append(w)
        else:
            rows.append([middle, [w]])
    return [sorted(r[1], key=lambda w: w[1]) for r in rows]


def describe(w):
    return f"{w[0]!r} at ({w[1]:.1f}, {w[2]:.1f})"


def edge_problem(inside, found, rect):
    """Lines after the first of a rewritten paragraph that leave its left
    edge, where the old paragraph's lines after the first kept one."""
    starts = [row[0][1] for row in split_rows(inside)[1:]]
    if not starts or max(starts) - min(starts) > EDGE_SLACK:
        return None
    # One line after the first shows an edge only where it starts at the
    # box's left (a centred paragraph of two lines shows none).
    if len(starts) == 1 and abs(starts[0] - rect[0]) > EDGE_SLACK:
        return None
    edge = min(starts)
    off = [row[0] for row in split_rows(found)[1:]
           if abs(row[0][1] - edge) > EDGE_SLACK and abs(row[0][1] - rect[0]) > EDGE_SLACK]
    if not off:
        return None
    return f"{len(off)} lines after the first leave the left edge {edge:.1f}: " + \
        ", ".join(describe(w) for w in off[:3])


def judge(kind, rect, listed_text, new_text, before, after):
    """The reasons the saved page is wrong, most telling first ([] when it
    is right); kind is "paragraph" or "line"."""
    reasons = []
    inside = [w for w in before if centre_inside(w, rect)]
    missing = listing_missing(listed_text, inside)
    if inside and len(missing) > MISSING_ALLOWED * len(inside):
        reasons.append(f"listing lacks {len(missing)} of the {len(inside)} words read in its box: "
                       + " ".join(repr(m) for m in missing[:6]))
    moved, left, kept = match_outside(before, after, rect)
    if moved:
        reasons.append(f"{len(moved)} words outside it moved or changed: " + ", ".join(describe(w) for w in moved[:4]))
    known = {norm(w[0]) for w in before} | set(counted(new_text.split()))
    found, strangers, lost = sort_new_words(left, new_text, known)
    lost = [w for w in lost if not glued_outside(w, after, rect, known)]
    if lost:
        reasons.append(f"{len(lost)} new words not on the page: " + " ".join(repr(w) for w in lost[:6]))
    if strangers:
        reasons.append(f"{len(strangers)} words neither the page nor the text had: "
                       + ", ".join(describe(w) for w in strangers[:4]))
    right = [w for w in found if w[3] > rect[2] + RIGHT_SLACK]
    if right:
        reasons.append(f"{len(right)} new words past the right edge {rect[2]:.1f}: "
                       + ", ".join(f"{describe(w)} to {w[3]:.1f}" for w in right[:3]))
    left_of = [w for w in found if w[1] < rect[0] - LEFT_SLACK]
    if left_of:
        reasons.append(f"{len(left_of)} new words left of the left edge {rect[0]:.1f}: "
                       + ", ".join(describe(w) for w in left_of[:3]))
    edge = edge_problem(inside, found, rect) if kind == "paragraph" else None
    if edge:
        reasons.append(edge)
    lost_breaks = lost_row_breaks(inside, found, rect, new_text) if kind == "paragraph" else []
    if lost_breaks:
        reasons.append(f"{len(lost_breaks)} heading rows run on into the body: "
                       + ", ".join(f"after {w!r}" for w in lost_breaks[:4]))
    over = [(w, k) for w in found for k in kept if overlap(w, k) > OVERLAP_ALLOWED]
    if over:
        reasons.append(f"{len(over)} new words drawn over words outside it: "
                       + ", ".join(f"{describe(w)} over {describe(k)}" for w, k in over[:3]))
    resized = resized_words(inside, found)
    if resized:
        reasons.append(f"{len(resized)} new words drawn at another size: "
                       + ", ".join(f"{describe(w)} {ratio:.2f} times as wide" for w, ratio in resized[:3]))
    return reasons


def row_height(row):
    heights = sorted(w[4] - w[2] for w in row)
    return heights[len(heights) // 2]


def forced_breaks(rows, rect, headings=True):
    """The last words of the heading rows: rows (all but the last) set in
    another size than the row under them that end where that row's first
    word would still have fitted; with headings False, of every row that
    ends so (a break the page made: a row of a table of contents, a line
    of an address)."""
    breaks = []
    for row, following in zip(rows, rows[1:]):
        room = rect[2] - row[-1][3]
        needed = following[0][3] - following[0][1] + (following[0][4] - following[0][2])
        sizes = sorted((row_height(row), row_height(following)))
        if room > needed and room > 0.15 * (rect[2] - rect[0]) and \
                (not headings or sizes[1] > HEADING_RATIO * sizes[0]):
            breaks.append(norm(row[-1][0]))
    return breaks


def lost_row_breaks(inside, found, rect, new_text, headings=True):
    """The heading rows (see `forced_breaks`) that no new row ends at: body
    text pulled onto a heading's row (with headings False: onto any row
    that ended short)."""
    new_ends = [norm(row[-1][0]) for row in split_rows(found)]
    left = counted(new_text.split())
    lost = []
    for word in forced_breaks(split_rows(inside), rect, headings):
        if left.get(word, 0) <= 0:
            continue
        left[word] -= 1
        if word in new_ends:
            new_ends.remove(word)
        else:
            lost.append(word)
    return lost


def overlap(a, b):
    """The share of the smaller of two word boxes that the other covers."""
    width = min(a[3], b[3]) - max(a[1], b[1])
    height = min(a[4], b[4]) - max(a[2], b[2])
    if width <= 0 or height <= 0:
        return 0.0
    smaller = min((a[3] - a[1]) * (a[4] - a[2]), (b[3] - b[1]) * (b[4] - b[2]))
    return width * height / smaller if smaller > 0 else 0.0


def resized_words(inside, found):
    """New words of three letters or more drawn wider or narrower than the
    same word was anywhere in the item (another font or size), with the
    ratio."""
    widths = {}
    for w in inside:
        if w[3] > w[1]:
            widths.setdefault(norm(w[0]), []).append(w[3] - w[1])
    resized = []
    for w in found:
        if len(norm(w[0])) < 3 or not widths.get(norm(w[0])) or w[3] <= w[1]:
            continue
        # The nearest of the word's old widths: a heading and its body may
        # both hold it.
        ratio = min(((w[3] - w[1]) / old for old in widths[norm(w[0])]), key=lambda r: abs(math.log(r)))
        if not 1 / SIZE_RATIO <= ratio <= SIZE_RATIO:
            resized.append((w, ratio))
    return resized


# The rules of an edit that changes the text's length (a sentence added or
# taken out, a word made longer), besides those above: `judge_rules`.
ALIGN_SLACK = 2.5
# A kept word may draw this share wider or narrower than it did.
WIDTH_SHARE = 0.03
# A new word whose middle is this far below the item's box runs below it.
BELOW_SLACK = 1.0
# What an answer's warnings say when the new text ran out of its box.
GROWTH_WARNING = re.compile(r"overflow|cover|below|past|beyond|room|edge|outside|overlap|spill|runs", re.I)
PAGE_WARNING = re.compile(r"page", re.I)


def alignment(rows, page_width=None):
    """How a paragraph's rows (`split_rows`) are set: "justify", "center",
    "right", "left", or None when it cannot be told. A single row is
    "center" when its middle is the page's within 1 pt (and it is not as
    wide as the page), else None."""
    if len(rows) < 2:
        if rows and page_width:
            left, right = rows[0][0][1], rows[0][-1][3]
            if abs((left + right) / 2 - page_width / 2) <= 1.0 and right - left < 0.8 * page_width:
                return "center"
        return None
    lefts = [r[0][1] for r in rows]
    rights = [r[-1][3] for r in rows]
    centres = [(a + b) / 2 for a, b in zip(lefts, rights)]
    width = max(rights) - min(lefts)
    # A first-line indent does not make a paragraph flush right or centred.
    later = lefts[1:] if len(rows) >= 3 else lefts
    lefts_vary = max(later) - min(later) > 3.0
    if lefts_vary and max(rights) - min(rights) <= 1.5:
        return "right"
    if lefts_vary and max(centres) - min(centres) <= 1.5:
        return "center"
    later_aligned = max(lefts[1:]) - min(lefts[1:]) <= EDGE_SLACK
    full = rights[:-1]
    if len(rows) >= 3 and later_aligned and max(full) - min(full) <= 1.5 and \
            all(len(r) >= 2 for r in rows[:-1]) and min(full) - min(lefts) > 0.5 * width:
        return "justify"
    return "left"


def alignment_problems(kind, align, old_rows, new_rows, line_row=None, last_line=False):
    """[(rule, message)] where the new rows leave the alignment `align`
    the old rows showed; for a line, `line_row` is its old row."""
    if not align or not new_rows:
        return []
    lefts = [r[0][1] for r in old_rows]
    rights = [r[-1][3] for r in old_rows]
    right_edge = max(rights)
    centres = [(a + b) / 2 for a, b in zip(lefts, rights)]
    problems = []
    if kind == "line":
        new_left, new_right = min(r[0][1] for r in new_rows), max(r[-1][3] for r in new_rows)
        old_left, old_right = line_row[0][1], line_row[-1][3]
        if align == "justify" and not last_line and abs(new_right - old_right) > ALIGN_SLACK:
            problems.append(("justified-line-end", f"the line of a justified paragraph ends at {new_right:.1f}, "
                             f"not at its old end {old_right:.1f}"))
        elif align == "center" and abs((new_left + new_right) / 2 - (old_left + old_right) / 2) > ALIGN_SLACK:
            problems.append(("centred", f"the centred line's centre moved from {(old_left + old_right) / 2:.1f} "
                             f"to {(new_left + new_right) / 2:.1f}"))
        elif align == "right" and abs(new_right - old_right) > ALIGN_SLACK:
            problems.append(("flush-right", f"the flush-right line ends at {new_right:.1f}, not {old_right:.1f}"))
        return problems
    if align == "justify":
        short = [r for r in new_rows[:-1] if abs(r[-1][3] - right_edge) > ALIGN_SLACK]
        if short:
            problems.append(("justified", f"{len(short)} of {len(new_rows) - 1} full lines do not end at the right "
                             f"edge {right_edge:.1f}: " + ", ".join(f"{describe(r[-1])} to {r[-1][3]:.1f}"
                                                                   for r in short[:3])))
    elif align == "center":
        # Each new row is centred on one of the old rows' middles (which
        # differ by the width of a space or so).
        off = [r for r in new_rows if min(abs((r[0][1] + r[-1][3]) / 2 - c) for c in centres) > ALIGN_SLACK]
        if off:
            centre = sorted(centres)[len(centres) // 2]
            problems.append(("centred", f"{len(off)} lines not centred on {centre:.1f}: " + ", ".join(
                f"{describe(r[0])} centre {(r[0][1] + r[-1][3]) / 2:.1f}" for r in off[:3])))
    elif align == "right":
        off = [r for r in new_rows if abs(r[-1][3] - right_edge) > ALIGN_SLACK]
        if off:
            problems.append(("flush-right", f"{len(off)} lines do not end at the right edge {right_edge:.1f}: "
                             + ", ".join(f"{describe(r[-1])} to {r[-1][3]:.1f}" for r in off[:3])))
    return problems


# A word whose bottom is this share of its row's height (and RISE_POINTS)
# above or below the row's is raised or lowered (a superscript, a footnote
# mark, a subscript).
RISE_SHARE = 0.25
RISE_POINTS = 1.5


def shifts(words):
    """{index: "raised" or "lowered"} of the words set off their row's
    bottom (the middle one of the row's words)."""
    shifted = {}
    for row in split_rows(words):
        bottoms = sorted(w[4] for w in row)
        heights = sorted(w[4] - w[2] for w in row)
        bottom, height = bottoms[len(bottoms) // 2], heights[len(heights) // 2]
        for w in row:
            off = w[4] - bottom
            if len(row) > 1 and abs(off) > max(RISE_POINTS, RISE_SHARE * height):
                shifted[id(w)] = "raised" if off < 0 else "lowered"
    return shifted


def rise_changes(inside, found):
    """New words raised or lowered off their row where no word of that text
    was so in the item before (the new text set in a mark's run), and
    marks that were raised or lowered now set on the row (a footnote mark
    dropped to the line), each with how."""
    old_shifts, new_shifts = shifts(inside), shifts(found)
    was = {}
    for w in inside:
        was.setdefault(norm(w[0]), set()).add(old_shifts.get(id(w), "level"))
    changed = []
    for w in found:
        now = new_shifts.get(id(w), "level")
        before = was.get(norm(w[0]))
        if before is None:
            if now != "level":
                changed.append((w, f"{now}, a new word"))
        elif now not in before:
            changed.append((w, f"{now}, was {'/'.join(sorted(before))}"))
    return changed


def width_changes(inside, found, old_text, new_text):
    """Words kept from the old text (three letters or more, in both texts)
    drawn wider or narrower than WIDTH_SHARE off their nearest old width."""
    kept = set(counted(old_text.split())) & set(counted(new_text.split()))
    widths = {}
    for w in inside:
        if w[3] > w[1] and norm(w[0]) in kept:
            widths.setdefault(norm(w[0]), []).append(w[3] - w[1])
    changed = []
    for w in found:
        olds = widths.get(norm(w[0]))
        if len(norm(w[0])) < 3 or not olds or w[3] <= w[1]:
            continue
        ratio = min(((w[3] - w[1]) / old for old in olds), key=lambda r: abs(math.log(r)))
        if abs(ratio - 1) > WIDTH_SHARE:
            changed.append((w, ratio))
    return changed


MARKUPS = ("/Highlight", "/Underline", "/StrikeOut", "/Squiggly")
MARKUP_WARNING = re.compile(r"highlight|underline|strike|squiggl|annotation|markup|comment", re.I)


def markup_boxes(path, page):
    """The boxes (top-left points of the crop box, unturned) of the text
    markup annotations (highlights, underlines, strike-outs) on a page:
    each quadrilateral's, or the annotation's rectangle; [] when qpdf or
    pdfinfo cannot read them."""
    try:
        out = subprocess.run(["qpdf", "--json=2", "--json-key=pages", "--json-key=qpdf", path],
                             capture_output=True, timeout=TIMEOUT)
        data = json.loads(out.stdout)
        crop = subprocess.run(["pdfinfo", "-box", "-f", str(page), "-l", str(page), path],
                              capture_output=True, timeout=TIMEOUT).stdout.decode("utf-8", "replace")
    except (subprocess.TimeoutExpired, ValueError):
        return []
    found = re.search(r"CropBox:\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)", crop)
    if not found or len(data.get("pages", [])) < page:
        return []
    x0, _, _, y1 = (float(v) for v in found.groups())
    objects = data["qpdf"][1]

    def value(item):
        return objects.get(f"obj:{item}", {}).get("value") if isinstance(item, str) else item
    annots = value(value(data["pages"][page - 1]["object"]).get("/Annots")) or []
    boxes = []
    for annot in (value(a) for a in annots):
        if not isinstance(annot, dict) or annot.get("/Subtype") not in MARKUPS:
            continue
        quads = annot.get("/QuadPoints") or []
        pieces = [quads[i:i + 8] for i in range(0, len(quads) - 7, 8)] or [annot.get("/Rect") or []]
        for q in pieces:
            xs, ys = q[0::2], q[1::2]
            if xs and ys:
                boxes.append((min(xs) - x0, y1 - max(ys), max(xs) - x0, y1 - min(ys)))
    return boxes


def markups_over(rect, boxes):
    """The markup boxes that mark words inside the item's box (a third of
    their area or more in it)."""
    over = []
    for b in boxes:
        width = min(b[2], rect[2]) - max(b[0], rect[0])
        height = min(b[3], rect[3]) - max(b[1], rect[1])
        area = (b[2] - b[0]) * (b[3] - b[1])
        if width > 0 and height > 0 and area > 0 and width * height >= area / 3:
            over.append(b)
    return over


def judge_rules(kind, rect, listed_text, new_text, before, after, paragraph_rect=None, warnings=(),
                page_width=None, markups=()):
    """[(rule, message)] of every rule the saved page breaks ([] when it is
    right), for an edit of a paragraph or a line whose text may grow or
    shrink; `paragraph_rect` is a line's paragraph's box, `warnings` the
    edit's answer's warnings, which excuse new words below the box or over
    other words (and, naming the page, new words lost past its edge);
    `markups` the boxes of the page's highlights and the like
    (`markup_boxes`), which the warnings must name where they marked the
    item's words."""
    broken = []
    said_growth = any(GROWTH_WARNING.search(w) for w in warnings)
    said_page = said_growth and any(PAGE_WARNING.search(w) for w in warnings)
    inside = [w for w in before if centre_inside(w, rect)]
    missing = listing_missing(listed_text, inside)
    if inside and len(missing) > MISSING_ALLOWED * len(inside):
        broken.append(("listing", f"listing lacks {len(missing)} of the {len(inside)} words read in its box: "
                       + " ".join(repr(m) for m in missing[:6])))
    moved, left, kept = match_outside(before, after, rect)
    if moved:
        broken.append(("moved", f"{len(moved)} words outside it moved or changed: "
                       + ", ".join(describe(w) for w in moved[:4])))
    known = {norm(w[0]) for w in before} | set(counted(new_text.split()))
    found, strangers, lost = sort_new_words(left, new_text, known)
    lost = [w for w in lost if not glued_outside(w, after, rect, known)]
    if lost and not said_page:
        broken.append(("lost", f"{len(lost)} new words not on the page: " + " ".join(repr(w) for w in lost[:6])))
    if strangers:
        broken.append(("strangers", f"{len(strangers)} words neither the page nor the text had: "
                       + ", ".join(describe(w) for w in strangers[:4])))
    if kind == "line" and len(split_rows([w for w in before if centre_inside(w, paragraph_rect or rect)])) <= 1:
        paragraph_rect = line_column(before, rect, page_width)
    layout, align = layout_rules(kind, rect, inside, found, before, new_text, paragraph_rect, page_width)
    broken += edge_rules(rect, found, paragraph_rect, align, layout)
    below = [w for w in found if (w[2] + w[4]) / 2 > rect[3] + BELOW_SLACK]
    if below and not said_growth:
        broken.append(("below-box", f"{len(below)} new words below the box's bottom {rect[3]:.1f} unsaid: "
                       + ", ".join(describe(w) for w in below[:3])))
    over = [(w, k) for w in found for k in kept if overlap(w, k) > OVERLAP_ALLOWED]
    if over and not said_growth:
        broken.append(("over-others", f"{len(over)} new words drawn over words outside it unsaid: "
                       + ", ".join(f"{describe(w)} over {describe(k)}" for w, k in over[:3])))
    broken += layout
    marked = markups_over(rect, markups)
    if marked and not any(MARKUP_WARNING.search(w) for w in warnings):
        broken.append(("markups", f"{len(marked)} highlights, underlines or strike-outs over the item stay where "
                       f"they were, unsaid: the first at ({marked[0][0]:.1f}, {marked[0][1]:.1f})"))
    risen = rise_changes(inside, found)
    if risen:
        broken.append(("rise", f"{len(risen)} words raised or lowered otherwise than they were: "
                       + ", ".join(f"{describe(w)} {how}" for w, how in risen[:3])))
    resized = width_changes(inside, found, listed_text, new_text)
    if resized:
        broken.append(("kept-width", f"{len(resized)} kept words drawn at another width: "
                       + ", ".join(f"{describe(w)} {ratio:.3f} times as wide" for w, ratio in resized[:3])))
    return broken


def edge_rules(rect, found, paragraph_rect, align, layout):
    """No new word past the box's right edge (a line's paragraph's) or left
    of its left edge; a centred item that kept its centre may grow on both
    sides, a flush-right one that kept its right end to the left."""
    broken = []
    kept_alignment = not any(rule in ("centred", "flush-right") for rule, _ in layout)
    right_limit = max(rect[2], paragraph_rect[2]) if paragraph_rect else rect[2]
    right = [w for w in found if w[3] > right_limit + RIGHT_SLACK]
    if right and not (align == "center" and kept_alignment):
        broken.append(("right-edge", f"{len(right)} new words past the right edge {right_limit:.1f}: "
                       + ", ".join(f"{describe(w)} to {w[3]:.1f}" for w in right[:3])))
    left_of = [w for w in found if w[1] < rect[0] - LEFT_SLACK]
    if left_of and not (align in ("center", "right") and kept_alignment):
        broken.append(("left-edge", f"{len(left_of)} new words left of the left edge {rect[0]:.1f}: "
                       + ", ".join(describe(w) for w in left_of[:3])))
    return broken


def line_column(before, rect, page_width=None):
    """The box of the rows around a line that its paragraph's listing does
    not hold (each line of a paragraph listed as one): the rows within two
    and a half of its heights above and below it that overlap it by half
    its width, the line's included, where they are justified (their right
    edge is the column's). Another line (a heading, a label, a row of a
    ragged list) may grow to the page's right margin, as wide as its left
    one (what it then covers is judged apart)."""
    height = rect[3] - rect[1]
    middle = (rect[1] + rect[3]) / 2
    near = [w for w in before if abs((w[2] + w[4]) / 2 - middle) <= 2.5 * height
            and min(w[3], rect[2]) > max(w[1], rect[0])]
    rows = [r for r in split_rows(near)
            if min(r[-1][3], rect[2]) - max(r[0][1], rect[0]) >= 0.5 * (rect[2] - rect[0])]
    others = [r for r in rows if not any(centre_inside(w, rect) for w in r)]
    if not others or alignment(sorted(rows, key=lambda r: r[0][2])) != "justify":
        margin = page_width - min(w[1] for w in before) if page_width else max(w[3] for w in before)
        return (rect[0], rect[1], max(rect[2], margin), rect[3])
    words = [w for r in rows for w in r]
    return (min(w[1] for w in words), min(w[2] for w in words), max(w[3] for w in words), max(w[4] for w in words))


def layout_rules(kind, rect, inside, found, before, new_text, paragraph_rect, page_width):
    """The alignment rules and the alignment the item's rows showed: a
    paragraph's later lines at its left edge, its heading rows kept, and
    the alignment its rows showed before kept."""
    broken = []
    new_rows = split_rows(found)
    if kind == "paragraph":
        edge = edge_problem(inside, found, rect)
        if edge:
            broken.append(("later-lines-left-edge", edge))
        lost_breaks = lost_row_breaks(inside, found, rect, new_text)
        if lost_breaks:
            broken.append(("headings", f"{len(lost_breaks)} heading rows run on into the body: "
                           + ", ".join(f"after {w!r}" for w in lost_breaks[:4])))
        old_rows = split_rows(inside)
        align = alignment(old_rows, page_width)
        breaks = lost_row_breaks(inside, found, rect, new_text, False) if align in (None, "left", "justify") else []
        breaks = [w for w in breaks if w not in lost_breaks]
        if breaks:
            broken.append(("line-breaks", f"{len(breaks)} rows that ended short run on into the next: "
                           + ", ".join(f"after {w!r}" for w in breaks[:4])))
        return broken + alignment_problems(kind, align, old_rows, new_rows), align
    line_rows = split_rows(inside)
    old_rows = split_rows([w for w in before if centre_inside(w, paragraph_rect)]) if paragraph_rect else []
    if len(old_rows) < 2:
        old_rows = line_rows
    if not line_rows:
        return broken, None
    align = alignment(old_rows, page_width)
    # A line that ended short of the edge (a paragraph's last line) is no
    # full line; a last line that reached it is.
    short = max(r[-1][3] for r in old_rows) - line_rows[0][-1][3] > ALIGN_SLACK
    return broken + alignment_problems(kind, align, old_rows, new_rows, line_rows[0], short), align
