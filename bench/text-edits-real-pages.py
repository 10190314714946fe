#!/usr/bin/env python3
"""Text edits as users make them, measured on real pages.

On the pages of the PDFs in the given folders (default pdf.js's and qpdf's
test files, /work/pdfs/pdfjs and /work/pdfs/qpdf) that are among the first
three of their file with 150 or more words (`pdftotext -cropbox`), and for
several paragraphs and lines spread over each page, three edits:
  - grow: a 13-word sentence added after the paragraph's first sentence
    (at its end when it has one sentence);
  - shrink: the paragraph's second sentence taken out (paragraphs with two
    or more sentences only);
  - word: the line's longest word made four letters longer (its own last
    four letters written twice, so that the font has them).
Each edit runs through `vexa-cli run` (doc_open, text_paragraphs or
text_lines, text_edit, doc_save) and the saved page is judged against the
page saved unedited by `scripts/text_edit_judge.py`'s `judge_rules`, with
pdftotext -bbox:
  moved          every word outside the item stays where it was (0.6 pt);
  below-box,     no new word runs below the item's box or is drawn over a
  over-others    word outside it, unless the answer's `warnings` say so;
  lost,          every word of the new text is on the page, and no word
  strangers      appears that neither the page nor the new text had;
  right-edge,    no new word is past the item's right edge by more than 2 pt
  left-edge      (a line may grow to its paragraph's right edge, a line that
                 is a paragraph of its own to the page's) or left of its left
                 edge;
  justified, centred, flush-right, later-lines-left-edge, justified-line-end
                 the alignment the paragraph's rows showed before is kept:
                 a justified paragraph's full lines end within 2.5 pt of its
                 right edge, a centred one's lines keep their centre, a left
                 one's later lines start at its left edge, a line of a
                 justified paragraph keeps its right end;
  kept-width     words kept from the old text draw within 3% of their width;
  rise           new words sit on their row unless the same word was raised
                 or lowered before, and raised or lowered marks stay so;
  markups        highlights, underlines and strike-outs over the item are
                 named in the warnings (they no longer mark the same words);
  listing        the item's listed text holds the words read in its box;
  headings       a heading row of the paragraph is not run into the body;
  line-breaks    a row that ended short of the edge with room for the next
                 row's first word (a break the page made) still ends a row.

Prints every edit that is not right, then per edit kind right / wrong /
refused, the wrong edits grouped by rule and by file and page, the
refusals by reason, and a summary line.

Usage: bench/text-edits-real-pages.py [--tool PATH] [--jobs N] [--per-page N]
           [--keep DIR] [--kinds grow,shrink,word] [--json FILE]
           [--named | --files FILE.pdf[:PAGE] ...] [FOLDER ...]
  --tool     the vexa-cli to measure (default build/release/apps/vexa-cli/vexa-cli)
  --jobs     pages measured side by side (default 6)
  --per-page edits of each kind on a page (default 3), spread over it
  --keep     keeps there the saved file of every edit that is not right
             and of the page saved unedited ($KEEP_RIGHT=1: of every edit)
  --files    measures the named files' pages instead (all the chosen pages
             of a file named without a page)
  --named    measures the items issue 122 names, found by their text
             (bench/text-edits-named.txt), in FOLDERs
  --json     writes every outcome there, one JSON object a line
"""
import collections
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(HERE, "scripts"))
import corpus_tools as tools  # noqa: E402
import text_edit_judge as judge  # noqa: E402
from text_edits import grow, lengthen, shrink  # noqa: E402

FOLDERS = ["/work/pdfs/pdfjs", "/work/pdfs/qpdf"]
NAMED = os.path.join(HERE, "bench", "text-edits-named.txt")
MIN_PAGE_WORDS = 150
PAGES_PER_FILE = 3
MIN_GROW_WORDS = 8
MIN_LINE_WORDS = 3
KINDS = ("grow", "shrink", "word")
# What breaks each rule, as issue 122 names the faults: an edge rule goes
# with alignment when the edit broke an alignment rule too.
ALIGNMENT = {"justified", "centred", "flush-right", "justified-line-end", "later-lines-left-edge"}
CAUSES = {"kept-width": "look", "below-box": "growth", "over-others": "growth", "lost": "growth",
          "listing": "listing", "headings": "listing", "line-breaks": "listing", "rise": "marks", "markups": "marks"}


def causes(rules):
    """The faults behind an edit's broken rules: alignment, look, growth,
    listing, marks, edge (longer text past a box that is not justified),
    other."""
    found = set()
    for rule in rules:
        if rule in ALIGNMENT or (rule in ("right-edge", "left-edge") and ALIGNMENT & set(rules)):
            found.add("alignment")
        elif rule in ("right-edge", "left-edge"):
            found.add("edge")
        else:
            found.add(CAUSES.get(rule, "other"))
    return found


def text_pages(path):
    """The first PAGES_PER_FILE pages of the file with MIN_PAGE_WORDS words
    or more, as pdftotext -cropbox reads them."""
    try:
        out = subprocess.run(["pdftotext", "-cropbox", "-enc", "UTF-8", path, "-"], capture_output=True, timeout=120)
    except subprocess.TimeoutExpired:
        return []
    if out.returncode != 0:
        return []
    chosen = []
    for number, text in enumerate(out.stdout.decode("utf-8", "replace").split("\f"), 1):
        if len(text.split()) >= MIN_PAGE_WORDS:
            chosen.append(number)
            if len(chosen) == PAGES_PER_FILE:
                break
    return chosen


def spread(rows, count):
    """At most `count` of the rows, spread evenly over them."""
    if len(rows) <= count:
        return rows
    return [rows[round(i * (len(rows) - 1) / (count - 1))] for i in range(count)] if count > 1 else [rows[0]]


def usable(row):
    return row.get("rect") and None not in row["rect"] and row.get("text", "").strip()


def plan(paragraphs, lines, per_page, kinds):
    """[(kind, listing kind, row, new text)] of the page's edits."""
    edits = []
    rows = [p for p in paragraphs if usable(p) and len(p["text"].split()) >= MIN_GROW_WORDS]
    if "grow" in kinds:
        edits += [("grow", "paragraph", p, grow(p["text"])) for p in spread(rows, per_page)]
    if "shrink" in kinds:
        two = [p for p in paragraphs if usable(p) and shrink(p["text"])]
        edits += [("shrink", "paragraph", p, shrink(p["text"])) for p in spread(two, per_page)]
    if "word" in kinds:
        long_lines = [ln for ln in lines if usable(ln) and len(ln["text"].split()) >= MIN_LINE_WORDS and lengthen(ln["text"])]
        edits += [("word", "line", ln, lengthen(ln["text"])) for ln in spread(long_lines, per_page)]
    return edits


def paragraph_of(line, paragraphs):
    """The box of the paragraph that holds the line, or None."""
    for p in paragraphs:
        if line["line"] in p.get("lines", []) and usable(p):
            return p["rect"]
    return None


def run_edit(work, page, listing, row, new_text, out):
    """("saved", warnings), ("refused", message) or ("error", message)."""
    steps = [{"tool": "doc_open", "args": {"path": "in.pdf"}},
             {"tool": "text_paragraphs" if listing == "paragraph" else "text_lines", "args": {"doc": 1, "page": page}},
             {"tool": "text_edit", "args": {"doc": 1, "page": page, listing: row[listing], "text": new_text}},
             {"tool": "doc_save", "args": {"doc": 1, "path": out}}]
    report, errors = tools.run_steps(work, steps)
    if report is None:
        return "error", errors or "no report"
    failed = {s["step"]: s.get("error") for s in report["steps"] if s.get("status") == "error"}
    if 3 in failed:
        return "refused", str(failed[3])
    if failed or len(report["steps"]) < len(steps):
        return "error", errors or "the save did not run"
    answer = tools.results(report)[2]
    warnings = answer.get("warnings") or []
    return "saved", [w if isinstance(w, str) else json.dumps(w) for w in warnings]


def measure_page(job):
    """The outcomes of one page's edits: dicts with file, page, kind, item,
    status (right, wrong, refused), rules and detail."""
    path, page, per_page, kinds, keep, items = job
    name = os.path.basename(path)
    work = tempfile.mkdtemp(prefix="text-edits-")
    outcomes = []

    def outcome(kind, item, status, rules=(), detail="", warnings=()):
        outcomes.append({"file": name, "page": page, "kind": kind, "item": item, "status": status,
                         "rules": list(rules), "detail": detail, "warnings": list(warnings)})
    try:
        shutil.copy(path, os.path.join(work, "in.pdf"))
        report, errors = tools.run_steps(work, [
            {"tool": "doc_open", "args": {"path": "in.pdf"}},
            {"tool": "doc_save", "args": {"doc": 1, "path": "plain.pdf"}},
            {"tool": "text_paragraphs", "args": {"doc": 1, "page": page}},
            {"tool": "text_lines", "args": {"doc": 1, "page": page}}])
        if report is None or errors:
            outcome("page", 0, "unusable", detail=f"not opened, saved or listed: {errors or 'no report'}")
            return outcomes
        answers = tools.results(report)
        paragraphs, lines = answers[2].get("paragraphs", []), answers[3].get("lines", [])
        plain = judge.read_pages(os.path.join(work, "plain.pdf"), page)
        if not plain or page not in plain:
            outcome("page", 0, "unusable", detail="pdftotext cannot read the page saved unedited")
            return outcomes
        rotation, width, height, before = plain[page]
        markups = judge.markup_boxes(os.path.join(work, "plain.pdf"), page)
        edits = named_edits(items, paragraphs, lines, outcome) if items else plan(paragraphs, lines, per_page, kinds)
        for kind, listing, row, new_text in edits:
            item = f"{listing} {row[listing]}"
            out = f"{kind}-{listing}{row[listing]}.pdf"
            status, detail = run_edit(work, page, listing, row, new_text, out)
            if status == "refused":
                outcome(kind, item, "refused", detail=detail)
                continue
            if status == "error":
                outcome(kind, item, "wrong", ["failed"], detail)
                continue
            saved = judge.read_pages(os.path.join(work, out), page)
            if not saved or page not in saved:
                outcome(kind, item, "wrong", ["unreadable"], "pdftotext cannot read the saved page")
                continue
            rect = judge.upright(row["rect"], rotation, width, height)
            para = paragraph_of(row, paragraphs) if listing == "line" else None
            para = judge.upright(para, rotation, width, height) if para else None
            broken = judge.judge_rules(listing, rect, row["text"], new_text, before, saved[page][3], para, detail,
                                       width if rotation in (0, 180) else height, markups)
            outcome(kind, item, "wrong" if broken else "right", [r for r, _ in broken],
                    "; ".join(m for _, m in broken), detail)
            if keep and (broken or os.environ.get("KEEP_RIGHT")):
                stem = f"{re.sub(r'[^A-Za-z0-9.-]', '_', name)}-p{page}-{kind}-{listing}{row[listing]}"
                shutil.copy(os.path.join(work, out), os.path.join(keep, stem + ".pdf"))
                shutil.copy(os.path.join(work, "plain.pdf"), os.path.join(keep, f"{stem}-plain.pdf"))
    except Exception as error:  # a fault of the harness itself, shown with the page
        outcome("page", 0, "unusable", detail=f"the harness failed: {error!r}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return outcomes


def named_edits(items, paragraphs, lines, outcome):
    """The edits of the named items: each found by the words its text
    starts with."""
    edits = []
    for kind, listing, words in items:
        rows = paragraphs if listing == "paragraph" else lines
        key = " ".join(words.split())
        row = next((r for r in rows if usable(r) and " ".join(r["text"].split()).startswith(key)), None)
        if row is None:
            row = next((r for r in rows if usable(r) and key in " ".join(r["text"].split())), None)
        if row is None:
            outcome(kind, f"{listing} {key[:30]!r}", "unusable", detail="no such item listed")
            continue
        new_text = {"grow": grow, "shrink": shrink, "word": lengthen}[kind](row["text"])
        if new_text is None:
            outcome(kind, f"{listing} {row[listing]}", "unusable", detail="the item's text has no such edit")
            continue
        edits.append((kind, listing, row, new_text))
    return edits


def read_named(path):
    """{(file, page): [(kind, listing, words)]} of the named list: lines
    "FILE PAGE KIND paragraph|line WORDS..." (# comments)."""
    named = collections.defaultdict(list)
    with open(path) as f:
        for line in f:
            fields = line.split("#", 1)[0].split(None, 4)
            if len(fields) == 5:
                named[(fields[0], int(fields[1]))].append((fields[2], fields[3], fields[4]))
    return named


def summarise(outcomes):
    """Prints the outcomes grouped; answers the summary line."""
    for o in outcomes:
        if o["status"] != "right":
            print(f"{o['status']} {o['kind']} {o['file']}:{o['page']} {o['item']}: "
                  f"[{', '.join(o['rules'])}] {o['detail']}")
    print()
    edits = [o for o in outcomes if o["status"] in ("right", "wrong", "refused")]
    pages = {(o["file"], o["page"]) for o in edits}
    print(f"{len(pages)} pages of {len({o['file'] for o in edits})} files; "
          f"{sum(1 for o in outcomes if o['status'] == 'unusable')} pages or items unusable")
    for kind in KINDS + ("all",):
        mine = [o for o in edits if kind in ("all", o["kind"])]
        if not mine:
            continue
        counts = collections.Counter(o["status"] for o in mine)
        warned = sum(1 for o in mine if o["status"] == "right" and o["warnings"])
        print(f"{kind:7} {len(mine):5} edits: {counts['right']:5} right ({counts['right'] / len(mine):.0%}, "
              f"{warned} with warnings), {counts['wrong']:5} wrong, {counts['refused']:4} refused "
              f"({counts['refused'] / len(mine):.0%})")
    wrong = [o for o in edits if o["status"] == "wrong"]
    print("\nwrong edits by broken rule (an edit may break several):")
    by_rule = collections.Counter(r for o in wrong for r in o["rules"])
    for rule, count in by_rule.most_common():
        kinds = collections.Counter(o["kind"] for o in wrong if rule in o["rules"])
        print(f"  {rule:24} {count:4}  ({', '.join(f'{k} {n}' for k, n in sorted(kinds.items()))})")
        where = collections.defaultdict(list)
        for o in wrong:
            if rule in o["rules"]:
                where[f"{o['file']}:{o['page']}"].append(f"{o['kind']} {o['item'].split()[-1]}")
        print("      " + "; ".join(f"{page} ({', '.join(items)})" for page, items in sorted(where.items())))
    print("\nwrong edits by the faults behind them (one fault alone: right once it is mended):")
    alone = collections.Counter(next(iter(causes(o["rules"]))) for o in wrong if len(causes(o["rules"])) == 1)
    involved = collections.Counter(c for o in wrong for c in causes(o["rules"]))
    for cause, count in involved.most_common():
        print(f"  {cause:10} in {count:4} wrong edits, alone in {alone[cause]:4}")
    print("\nwrong edits by file and page:")
    by_page = collections.defaultdict(list)
    for o in wrong:
        by_page[(o["file"], o["page"])].append(o)
    for (name, page), items in sorted(by_page.items()):
        print(f"  {name}:{page}  " + "; ".join(f"{o['kind']} {o['item']} [{', '.join(o['rules'])}]" for o in items))
    print("\nrefusals by reason:")
    for reason, count in collections.Counter(re.sub(r"\d+", "N", o["detail"])[:120] for o in edits
                                             if o["status"] == "refused").most_common():
        print(f"  {count:4}  {reason}")
    right = sum(1 for o in edits if o["status"] == "right")
    refused = sum(1 for o in edits if o["status"] == "refused")
    total = max(1, len(edits))
    return (f"text-edits-real-pages: {len(edits)} edits on {len(pages)} pages: {right} right ({right / total:.1%}), "
            f"{len(wrong)} wrong, {refused} refused ({refused / total:.1%})")


def parse_args(argv):
    options = {"tool": tools.PROGRAM, "jobs": 6, "per_page": 3, "keep": None, "kinds": KINDS, "json": None,
               "files": None, "named": False, "folders": []}
    while argv:
        arg = argv.pop(0)
        if arg == "--tool":
            options["tool"] = os.path.abspath(argv.pop(0))
        elif arg == "--jobs":
            options["jobs"] = int(argv.pop(0))
        elif arg == "--per-page":
            options["per_page"] = int(argv.pop(0))
        elif arg == "--keep":
            options["keep"] = os.path.abspath(argv.pop(0))
        elif arg == "--kinds":
            options["kinds"] = tuple(argv.pop(0).split(","))
        elif arg == "--json":
            options["json"] = argv.pop(0)
        elif arg == "--named":
            options["named"] = True
        elif arg == "--files":
            options["files"], argv = argv, []
        elif arg in ("-h", "--help"):
            print(__doc__)
            sys.exit(0)
        else:
            options["folders"].append(arg)
    return options


def jobs_of(options, pool):
    """(path, page, per_page, kinds, keep, named items) of every page."""
    common = (options["per_page"], options["kinds"], options["keep"])
    folders = options["folders"] or FOLDERS
    if options["named"]:
        return [(os.path.join(folder, name), page) + common + (items,)
                for (name, page), items in read_named(NAMED).items()
                for folder in folders if os.path.exists(os.path.join(folder, name))]
    if options["files"] is not None:
        chosen = []
        for entry in options["files"]:
            path, _, page = entry.rpartition(":") if re.search(r":\d+$", entry) else (entry, "", "")
            chosen.append((path, [int(page)] if page else None))
        found = pool.map(text_pages, [p for p, pages in chosen if pages is None])
        listed = dict(zip([p for p, pages in chosen if pages is None], found))
        return [(p, n) + common + (None,) for p, pages in chosen for n in (pages or listed[p])]
    paths = sorted(os.path.join(folder, name) for folder in folders for name in os.listdir(folder)
                   if name.lower().endswith(".pdf") and os.path.isfile(os.path.join(folder, name)))
    return [(p, n) + common + (None,) for p, pages in zip(paths, pool.map(text_pages, paths)) for n in pages]


def main(argv):
    options = parse_args(list(argv[1:]))
    tools.PROGRAM = options["tool"]
    if not os.access(tools.PROGRAM, os.X_OK):
        print(f"no program at {tools.PROGRAM}", file=sys.stderr)
        return 2
    if options["keep"]:
        os.makedirs(options["keep"], exist_ok=True)
    outcomes = []
    with concurrent.futures.ProcessPoolExecutor(options["jobs"]) as pool:
        jobs = jobs_of(options, pool)
        for result in pool.map(measure_page, jobs):
            outcomes.extend(result)
    if options["json"]:
        with open(options["json"], "w") as f:
            for o in outcomes:
                f.write(json.dumps(o) + "\n")
    print(summarise(outcomes), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
