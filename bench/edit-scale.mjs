// How the cost of an edit grows with the document: for each file, one
// `vexa-cli mcp` process opens it, then times EDITS rotations of page 1,
// EDITS note comments added to page 1 and EDITS text boxes added to page 1,
// strictly one request at a time, and then one render and one text
// extraction of page 1, each timed on its own (these two pay for whatever
// the edits left to rebuild).
//
//   node bench/edit-scale.mjs VEXA_CLI --root DIR [--edits N[,N...]] FILE...
//
// FILE is a path the server can open under its root DIR. --edits is one
// count for every file or one count per file, in order (default 200). Every
// answer is checked: an error answer, or a tool result marked isError, ends
// the run with its message. The table gives rotations/s, comment additions/s,
// text additions/s, render ms and text ms per file, then the rates at the
// largest document over those at the smallest.
import { spawn } from "node:child_process";
import path from "node:path";
import process from "node:process";

const USAGE = "usage: node edit-scale.mjs VEXA_CLI --root DIR [--edits N[,N...]] FILE...";
const DEFAULT_EDITS = 200;

function parseArguments(argv) {
  const options = { root: null, edits: [DEFAULT_EDITS], files: [] };
  const positional = [];
  for (let i = 0; i < argv.length; ++i) {
    if (argv[i] === "--root") {
      if (i + 1 >= argv.length) throw new Error(`--root needs a folder\n${USAGE}`);
      options.root = path.resolve(argv[++i]);
    } else if (argv[i] === "--edits") {
      const counts = (argv[++i] ?? "").split(",").map(Number);
      if (counts.some((n) => !Number.isInteger(n) || n < 1)) {
        throw new Error(`--edits needs positive counts separated by commas\n${USAGE}`);
      }
      options.edits = counts;
    } else if (argv[i].startsWith("--")) {
      throw new Error(`unknown option ${argv[i]}\n${USAGE}`);
    } else {
      positional.push(argv[i]);
    }
  }
  if (positional.length < 2 || !options.root) throw new Error(USAGE);
  options.binary = path.resolve(positional[0]);
  options.files = positional.slice(1);
  if (options.edits.length !== 1 && options.edits.length !== options.files.length) {
    throw new Error(`--edits gives ${options.edits.length} counts for ${options.files.length} files\n${USAGE}`);
  }
  return options;
}

// One server process; requests go out one at a time and each answer line is
// parsed in full, since every answer is checked.
class Server {
  constructor(binary, root) {
    this.child = spawn(binary, ["mcp", "--root", root], { cwd: root, stdio: ["pipe", "pipe", "pipe"] });
    this.pending = new Map();
    this.nextId = 1;
    this.parts = [];
    this.stderr = "";
    this.child.stdout.on("data", (chunk) => this.receive(chunk));
    this.child.stderr.setEncoding("utf8");
    this.child.stderr.on("data", (chunk) => (this.stderr += chunk));
    this.exited = new Promise((resolve) => {
      this.child.on("exit", (code, signal) => resolve({ code, signal }));
      this.child.on("error", (error) => {
        this.failAll(new Error(`cannot run ${binary}: ${error.message}`));
        resolve({ code: null, signal: null });
      });
    });
    this.exited.then(({ code, signal }) => {
      const how = signal ?? `exit ${code}`;
      this.failAll(new Error(`the server ended (${how}) with requests outstanding\n${this.stderr}`));
    });
    this.child.stdin.on("error", () => {});
  }

  failAll(error) {
    for (const { reject } of this.pending.values()) reject(error);
    this.pending.clear();
  }

  receive(chunk) {
    let start = 0;
    for (;;) {
      const feed = chunk.indexOf(10, start);
      if (feed < 0) break;
      this.parts.push(chunk.subarray(start, feed));
      this.answer(Buffer.concat(this.parts).toString("utf8"));
      this.parts = [];
      start = feed + 1;
    }
    if (start < chunk.length) this.parts.push(chunk.subarray(start));
  }

  answer(text) {
    let message;
    try {
      message = JSON.parse(text);
    } catch {
      this.failAll(new Error(`the server wrote a line that is not JSON: ${text.slice(0, 200)}`));
      return;
    }
    const waiting = this.pending.get(message.id);
    if (!waiting) {
      this.failAll(new Error(`an answer to no outstanding request: ${text.slice(0, 200)}`));
      return;
    }
    this.pending.delete(message.id);
    if (message.error) {
      waiting.reject(new Error(`${waiting.what} failed: ${message.error.message} (${message.error.code})`));
    } else if (message.result?.isError) {
      const said = (message.result.content ?? []).map((item) => item.text ?? "").join(" ");
      waiting.reject(new Error(`${waiting.what} failed: ${said}`));
    } else {
      waiting.resolve(message.result);
    }
  }

  request(method, params, what = method) {
    const id = this.nextId++;
    const request = { jsonrpc: "2.0", id, method };
    if (params !== undefined) request.params = params;
    const promise = new Promise((resolve, reject) => this.pending.set(id, { resolve, reject, what }));
    this.child.stdin.write(`${JSON.stringify(request)}\n`);
    return promise;
  }

  call(name, args) {
    return this.request("tools/call", { name, arguments: args }, name);
  }

  async close() {
    this.child.stdin.end();
    const timer = setTimeout(() => this.child.kill("SIGKILL"), 5000);
    await this.exited;
    clearTimeout(timer);
  }
}

const seconds = (start) => Number(process.hrtime.bigint() - start) / 1e9;

// `count` calls of `name`, one at a time: the seconds they took.
async function timedCalls(server, name, count, args) {
  const start = process.hrtime.bigint();
  for (let i = 0; i < count; ++i) await server.call(name, args(i));
  return seconds(start);
}

async function timedCall(server, name, args) {
  const start = process.hrtime.bigint();
  await server.call(name, args);
  return seconds(start);
}

async function measure(options, file, edits) {
  const server = new Server(options.binary, options.root);
  try {
    await server.request("initialize", {
      protocolVersion: "2025-06-18",
      capabilities: {},
      clientInfo: { name: "vexa-edit-scale", version: "1.0.0" },
    });
    server.child.stdin.write(`${JSON.stringify({ jsonrpc: "2.0", method: "notifications/initialized" })}\n`);
    const opened = (await server.call("doc_open", { path: file })).structuredContent;
    const doc = opened.doc;
    const rotate = await timedCalls(server, "page_rotate", edits, () => ({ doc, degrees: 90, pages: [1] }));
    const comment = await timedCalls(server, "comment_add", edits, (i) => ({
      doc,
      page: 1,
      type: "note",
      at: [72 + (i % 20) * 20, 72],
      contents: `Note ${i + 1}`,
    }));
    const addText = await timedCalls(server, "page_add_text", edits, (i) => ({
      doc,
      page: 1,
      at: [72 + (i % 20) * 20, 144],
      text: `Added ${i + 1}`,
    }));
    const render = await timedCall(server, "page_render", { doc, page: 1 });
    const text = await timedCall(server, "text_extract", { doc, pages: [1] });
    return { file, pages: opened.pages, edits, rotate, comment, addText, render, text };
  } finally {
    await server.close();
  }
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const rows = [];
  for (const [i, file] of options.files.entries()) {
    const edits = options.edits.length === 1 ? options.edits[0] : options.edits[i];
    rows.push(await measure(options, file, edits));
  }

  console.log("vexa-cli mcp, one process per file; edits of page 1 one at a time");
  const header = [
    "pages",
    "edits",
    "rotations/s",
    "comment additions/s",
    "text additions/s",
    "render ms",
    "text ms",
  ];
  const table = rows.map((r) => [
    String(r.pages),
    String(r.edits),
    (r.edits / r.rotate).toFixed(1),
    (r.edits / r.comment).toFixed(1),
    (r.edits / r.addText).toFixed(1),
    (r.render * 1e3).toFixed(1),
    (r.text * 1e3).toFixed(1),
  ]);
  const widths = header.map((h, i) => Math.max(h.length, ...table.map((row) => row[i].length)));
  const format = (cells) => cells.map((c, i) => c.padStart(widths[i])).join("  ");
  console.log(format(header));
  for (const row of table) console.log(format(row));
  if (rows.length > 1) {
    const bySize = [...rows].sort((a, b) => a.pages - b.pages);
    const small = bySize[0];
    const large = bySize[bySize.length - 1];
    const rate = (row, key) => row.edits / row[key];
    const ratio = (key) => rate(large, key) / rate(small, key);
    console.log(
      `rate at ${large.pages} pages / rate at ${small.pages} pages: ` +
        `rotations ${ratio("rotate").toFixed(3)}, comment additions ${ratio("comment").toFixed(3)}, ` +
        `text additions ${ratio("addText").toFixed(3)}`,
    );
  }
}

main().catch((error) => {
  console.error(`edit-scale: ${error.message}`);
  process.exitCode = 1;
});
