"""What the corpus check scripts share: running the program's tools through
`vexa-cli run --script`, qpdf's findings, pdftotext's words and boxes, and
mutool's pixels."""
import json
import os
import re
import subprocess

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("VEXA_BUILD_DIR", os.path.join(HERE, "build", "release"))
PROGRAM = os.path.join(BUILD, "apps", "vexa-cli", "vexa-cli")
DEVTOOL = os.path.join(BUILD, "tools", "devtool", "vexa-devtool")
TIMEOUT = 300

failures = []


def fail(message):
    failures.append(message)
    print("FAIL " + message, flush=True)


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, timeout=TIMEOUT, **kwargs)


def corpus_files(corpus):
    """(name, path) of every readable file the corpus lists that is present."""
    folder = os.path.join(corpus, "sample-files")
    with open(os.path.join(folder, "files.json")) as f:
        entries = json.load(f)["data"]
    for entry in entries:
        path = os.path.join(folder, entry["path"])
        if entry.get("encrypted") or not os.path.exists(path):
            continue
        yield os.path.basename(path), path


def form_corpus_files(corpus):
    """(name, path) of every PDF under <corpus>/forms-and-scripts/ (real
    forms, XFA forms and files with scripts), by name; none when the folder
    is missing."""
    folder = os.path.join(corpus, "forms-and-scripts")
    found = []
    for root, _, names in os.walk(folder):
        for name in names:
            if name.lower().endswith(".pdf"):
                path = os.path.join(root, name)
                found.append((os.path.relpath(path, folder), path))
    return sorted(found)


def run_steps(work, steps):
    """Runs the steps in one session with `work` as the root; answers the
    report (None when it could not be read) and the steps' errors joined."""
    with open(os.path.join(work, "steps.json"), "w") as f:
        json.dump(steps, f)
    result = run([PROGRAM, "run", "--script", os.path.join(work, "steps.json"), "--root", work, "--report"])
    try:
        report = json.loads(result.stdout)
    except json.JSONDecodeError:
        return None, result.stderr.decode("utf-8", "replace").strip()
    errors = ["{} ({}): {}".format(s["step"], s["tool"], s.get("error")) for s in report["steps"]
              if s.get("status") == "error"]
    return report, "; ".join(errors)


def results(report):
    """Each step's answer (its first content item), {} where there is none."""
    return [s["result"][0] if s.get("result") else {} for s in report["steps"]]


def page_count(path):
    result = run(["qpdf", "--show-npages", path])
    try:
        return int(result.stdout.decode().strip())
    except ValueError:
        return None


def qpdf_problems(path):
    result = run(["qpdf", "--check", path])
    lines = (result.stdout + result.stderr).decode("utf-8", "replace").splitlines()
    skip = ("checking ", "PDF Version", "File is ", "R = ", "P = ", "User password", "Supplied password",
            "extract ", "print ", "modify ", "No syntax", "errors that qpdf", "Object stream")
    return result.returncode, [line for line in lines if line.strip() and not line.startswith(skip)]


def qpdf_new_problems(original, saved):
    """What qpdf finds wrong with `saved` that it did not find in `original`,
    or None."""
    code0, lines0 = qpdf_problems(original)
    code1, lines1 = qpdf_problems(saved)
    if code1 > code0 or code1 == 2:
        new = [line for line in lines1 if line not in lines0]
        return "; ".join(new[:3]) or f"exit status {code1}"
    return None


def page_words(path, page):
    """The words of one page as pdftotext -bbox gives them: (word, xMin,
    yMin, xMax, yMax) in displayed-page points from the top-left corner."""
    out = run(["pdftotext", "-bbox", "-enc", "UTF-8", "-f", str(page), "-l", str(page), path, "-"])
    text = out.stdout.decode("utf-8", "replace")
    return [(m.group(5), float(m.group(1)), float(m.group(2)), float(m.group(3)), float(m.group(4)))
            for m in re.finditer(
                r'<word xMin="([\d.-]+)" yMin="([\d.-]+)" xMax="([\d.-]+)" yMax="([\d.-]+)">([^<]*)</word>', text)]


def page_text_words(path, page):
    """The words of one page's plain pdftotext output, in reading order
    (the -bbox listing leaves out some words that this output keeps)."""
    out = run(["pdftotext", "-enc", "UTF-8", "-f", str(page), "-l", str(page), path, "-"])
    return out.stdout.decode("utf-8", "replace").split()


def read_pgm(path):
    """(width, height, pixels) of a binary greymap."""
    width, height, _, pixels = read_pnm(path)
    return width, height, pixels


def read_pnm(path):
    """(width, height, channels, samples) of a binary PBM, PGM or PPM, a PBM
    widened to one byte per pixel (0 black, 255 white, as PGM shows it)."""
    with open(path, "rb") as f:
        data = f.read()
    magic = data[:2]
    wanted = 3 if magic == b"P4" else 4
    fields, position = [], 0
    while len(fields) < wanted:
        while data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            while data[position:position + 1] not in (b"\n", b""):
                position += 1
            continue
        end = position
        while end < len(data) and not data[end:end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    width, height = int(fields[1]), int(fields[2])
    body = data[position + 1:]
    if magic == b"P4":
        row_bytes = (width + 7) // 8
        table = [bytes(0 if (byte >> (7 - b)) & 1 else 255 for b in range(8)) for byte in range(256)]
        rows = (b"".join(table[v] for v in body[y * row_bytes:(y + 1) * row_bytes])[:width] for y in range(height))
        return width, height, 1, b"".join(rows)
    channels = 3 if magic == b"P6" else 1
    return width, height, channels, body[:width * height * channels]


def render_page(path, page, folder, tag, dpi=36):
    """One page's pixels as mutool draws them, or None."""
    target = os.path.join(folder, f"{tag}.pgm")
    if run(["mutool", "draw", "-q", "-r", str(dpi), "-o", target, path, str(page)]).returncode != 0:
        return None
    pixels = read_pgm(target)
    os.remove(target)
    return pixels
