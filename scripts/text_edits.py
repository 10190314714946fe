"""The text edits users make, as the text-edit checks make them: a
sentence added after a paragraph's first sentence (`grow`), its second
sentence taken out (`shrink`), a line's longest word made four letters
longer (`lengthen`)."""
import re

GROW_SENTENCE = "This added sentence of thirteen words tests how the editor handles longer text."
# Where a sentence ends: . ! ? (and closing quotes or brackets) then space
# and a capital or a digit; not after a lone letter, a number or a common
# abbreviation (`sentence_ends`).
SENTENCE_END = re.compile(r"[.!?][\"'”’)\]]*\s+(?=[\"“‘(\[]?[A-Z0-9\u00c0-\u00de\u0391-\u03a9\u0410-\u042f])")
ABBREVIATIONS = {"e.g", "i.e", "etc", "vs", "fig", "figs", "eq", "eqs", "dr", "mr", "mrs", "ms", "prof", "no",
                 "vol", "pp", "cf", "al", "ref", "refs", "sec", "ch", "st", "inc", "ltd", "co", "jr", "sr", "nr",
                 "z.b", "bzw", "ca", "vgl", "abs", "art", "s", "p"}


def sentence_ends(text):
    """Offsets where the text's sentences after the first begin."""
    starts = []
    for m in SENTENCE_END.finditer(text):
        before = text[:m.start() + 1].split()
        last = before[-1].rstrip(".!?").lower() if before else ""
        if text[m.start()] == "." and (last in ABBREVIATIONS or len(last) == 1 or re.fullmatch(r"[\d.,]+", last)):
            continue
        starts.append(m.end())
    return starts


def grow(text):
    """The text with GROW_SENTENCE after its first sentence (at its end
    when it has one)."""
    ends = sentence_ends(text)
    if not ends:
        return text.rstrip() + " " + GROW_SENTENCE
    return text[:ends[0]] + GROW_SENTENCE + " " + text[ends[0]:]


def shrink(text):
    """The text less its second sentence, or None with fewer than two."""
    ends = sentence_ends(text)
    if not ends:
        return None
    second_end = ends[1] if len(ends) > 1 else len(text)
    rest = text[second_end:]
    return (text[:ends[0]].rstrip() + (" " + rest if rest else "")).strip()


def lengthen(text):
    """The text with its longest word (by letters) four letters longer: its
    last four letters written twice; None when no word has four."""
    best = None
    for m in re.finditer(r"[^\W\d_]{4,}", text):
        if best is None or len(m.group(0)) > len(best.group(0)):
            best = m
    if best is None:
        return None
    return text[:best.end()] + best.group(0)[-4:] + text[best.end():]
