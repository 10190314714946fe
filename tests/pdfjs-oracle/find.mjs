// Prints, as JSON, the 1-based pages on which pdf.js finds a text: the
// page's text content joined as its viewer's search joins it (items in
// order, a space where an item ends a line), white space collapsed, and
// compared without regard to case.
//   node find.mjs FILE.pdf TEXT
import { readFile } from "node:fs/promises";
import { getDocument } from "pdfjs-dist/legacy/build/pdf.mjs";

const [path, wanted] = process.argv.slice(2);
const data = new Uint8Array(await readFile(path));
const doc = await getDocument({ data, verbosity: 0, isEvalSupported: false }).promise;
const needle = wanted.toLowerCase().replace(/\s+/g, " ").trim();
const pages = [];
for (let n = 1; n <= doc.numPages; n++) {
  const page = await doc.getPage(n);
  const content = await page.getTextContent();
  const text = content.items
    .map((item) => (item.str ?? "") + (item.hasEOL ? " " : ""))
    .join("")
    .toLowerCase()
    .replace(/\s+/g, " ");
  if (text.includes(needle)) pages.push(n);
}
await doc.destroy();
process.stdout.write(JSON.stringify({ pages }));
