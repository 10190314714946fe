// Prints, as JSON, the form fields pdf.js finds in each PDF named on the
// command line: {file: {field name: [{type, value, page, rect, ...}]}}.
// The forms checks compare it with what the program wrote.
import { readFile } from "node:fs/promises";
import { getDocument } from "pdfjs-dist/legacy/build/pdf.mjs";

const out = {};
for (const path of process.argv.slice(2)) {
  const data = new Uint8Array(await readFile(path));
  const doc = await getDocument({ data, verbosity: 0, isEvalSupported: false }).promise;
  const fields = (await doc.getFieldObjects()) ?? {};
  const answer = {};
  for (const [name, widgets] of Object.entries(fields)) {
    answer[name] = widgets.map((w) => ({
      type: w.type,
      value: w.value,
      defaultValue: w.defaultValue,
      exportValues: w.exportValues,
      editable: w.editable,
      page: w.page,
      rect: w.rect,
      multiline: w.multiline,
      password: w.password,
      charLimit: w.charLimit,
      comb: w.comb,
      hidden: w.hidden,
      numItems: w.numItems,
      items: w.items,
    }));
  }
  out[path] = answer;
  await doc.destroy();
}
process.stdout.write(JSON.stringify(out));
