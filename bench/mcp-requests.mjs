// Requests per second of one `vexa-cli mcp` process over its standard
// input and output: `ping` (the bare cost of reading, routing and answering
// a line), `tools/list` (the largest fixed answer) and a call of the
// cheapest tool, doc_list (what routing a tool call adds), each pipelined
// with a window of outstanding requests and strictly one at a time.
//
//   node bench/mcp-requests.mjs VEXA_CLI [--pings N] [--lists N] [--calls N]
//        [--window N] [--serial-pings N] [--serial-lists N] [--serial-calls N]
//
// The client writes newline-delimited JSON-RPC itself and reads only the
// head of each answer line (id and result or error), so what is timed is
// mostly the server and the pipe, not a JSON parser here. The server runs
// in a fresh temporary folder, which is its root.
import { spawn } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import process from "node:process";

const USAGE =
  "usage: node mcp-requests.mjs VEXA_CLI [--pings N] [--lists N] [--calls N] [--window N] " +
  "[--serial-pings N] [--serial-lists N] [--serial-calls N]";
const WARM_UP = 50;
// Enough bytes of an answer line to hold {"id":N,"jsonrpc":"2.0","result":.
const HEAD_BYTES = 64;

function parseArguments(argv) {
  const options = {
    pings: 20000,
    lists: 500,
    calls: 20000,
    window: 64,
    serialPings: 5000,
    serialLists: 200,
    serialCalls: 5000,
  };
  const names = {
    "--pings": "pings",
    "--lists": "lists",
    "--calls": "calls",
    "--window": "window",
    "--serial-pings": "serialPings",
    "--serial-lists": "serialLists",
    "--serial-calls": "serialCalls",
  };
  const positional = [];
  for (let i = 0; i < argv.length; ++i) {
    const key = names[argv[i]];
    if (key) {
      const value = Number(argv[++i]);
      if (!Number.isInteger(value) || value < 1) throw new Error(`${argv[i - 1]} needs a positive count\n${USAGE}`);
      options[key] = value;
    } else if (argv[i].startsWith("--")) {
      throw new Error(`unknown option ${argv[i]}\n${USAGE}`);
    } else {
      positional.push(argv[i]);
    }
  }
  if (positional.length !== 1) throw new Error(USAGE);
  options.binary = path.resolve(positional[0]);
  return options;
}

// One server process and the bookkeeping of its answers by request id.
class Server {
  constructor(binary, folder) {
    this.child = spawn(binary, ["mcp", "--root", folder], { cwd: folder, stdio: ["pipe", "pipe", "pipe"] });
    this.pending = new Map();
    this.nextId = 1;
    this.parts = [];
    this.stderr = "";
    this.afterBatch = null;
    this.child.stdout.on("data", (chunk) => this.receive(chunk));
    this.child.stderr.setEncoding("utf8");
    this.child.stderr.on("data", (chunk) => (this.stderr += chunk));
    this.exited = new Promise((resolve) => {
      this.child.on("exit", (code, signal) => resolve({ code, signal }));
      // A server that could not start has no exit event.
      this.child.on("error", (error) => {
        this.failAll(new Error(`cannot run ${binary}: ${error.message}`));
        resolve({ code: null, signal: null });
      });
    });
    this.exited.then(({ code, signal }) => {
      const how = signal ?? `exit ${code}`;
      this.failAll(new Error(`the server ended (${how}) with requests outstanding\n${this.stderr}`));
    });
    // A write to a server that has gone fails the requests through `exited`.
    this.child.stdin.on("error", () => {});
  }

  failAll(error) {
    for (const { reject } of this.pending.values()) reject(error);
    this.pending.clear();
  }

  // Answers are split at line feeds in the raw bytes; only the head of a
  // line is decoded unless it has to be parsed.
  receive(chunk) {
    let start = 0;
    for (;;) {
      const feed = chunk.indexOf(10, start);
      if (feed < 0) break;
      this.parts.push(chunk.subarray(start, feed));
      this.answer(this.parts.length === 1 ? this.parts[0] : Buffer.concat(this.parts));
      this.parts = [];
      start = feed + 1;
    }
    if (start < chunk.length) this.parts.push(chunk.subarray(start));
    // Lets a pipelined run refill its window with one write per chunk.
    if (this.afterBatch) this.afterBatch();
  }

  // The server writes object keys in sorted order, so a success starts
  // with {"id":N,"jsonrpc":"2.0","result": and needs no parse; anything
  // else is parsed in full.
  answer(bytes) {
    let id;
    let error = null;
    const head = /^\{"id":(\d+),"jsonrpc":"2\.0","result":/.exec(bytes.subarray(0, HEAD_BYTES).toString("latin1"));
    const text = () => bytes.toString("utf8");
    if (head) {
      id = Number(head[1]);
    } else {
      let message;
      try {
        message = JSON.parse(text());
      } catch {
        throw new Error(`the server wrote a line that is not JSON: ${text().slice(0, 200)}`);
      }
      id = message.id;
      if (message.error) error = new Error(`request ${id} failed: ${JSON.stringify(message.error)}`);
    }
    const waiting = this.pending.get(id);
    if (!waiting) throw new Error(`an answer to no outstanding request: ${text().slice(0, 200)}`);
    this.pending.delete(id);
    if (error) waiting.reject(error);
    else waiting.resolve(bytes);
  }

  // Registers a request and returns its line and the promise of its answer.
  prepare(method, params) {
    const id = this.nextId++;
    const request = { jsonrpc: "2.0", id, method };
    if (params !== undefined) request.params = params;
    const promise = new Promise((resolve, reject) => this.pending.set(id, { resolve, reject }));
    return { line: `${JSON.stringify(request)}\n`, promise };
  }

  request(method, params) {
    const { line, promise } = this.prepare(method, params);
    this.child.stdin.write(line);
    return promise;
  }

  async close() {
    this.child.stdin.end();
    const timer = setTimeout(() => this.child.kill("SIGKILL"), 5000);
    await this.exited;
    clearTimeout(timer);
  }
}

// `count` requests with at most `window` outstanding; new requests go out
// in one write per chunk of answers read.
function pipelined(server, [method, params], count, window) {
  return new Promise((resolve, reject) => {
    let sent = 0;
    let answered = 0;
    let inFlight = 0;
    let failed = false;
    const start = process.hrtime.bigint();
    const refill = () => {
      let lines = "";
      while (inFlight < window && sent < count) {
        const { line, promise } = server.prepare(method, params);
        promise.then(
          () => {
            --inFlight;
            if (++answered === count) {
              server.afterBatch = null;
              resolve(Number(process.hrtime.bigint() - start) / 1e9);
            }
          },
          (error) => {
            if (!failed) reject(error);
            failed = true;
          },
        );
        ++inFlight;
        ++sent;
        lines += line;
      }
      if (lines) server.child.stdin.write(lines);
    };
    // Promise callbacks run after the data handler, so the refill waits for
    // them on a microtask of its own.
    server.afterBatch = () => queueMicrotask(refill);
    refill();
  });
}

async function oneAtATime(server, [method, params], count) {
  const start = process.hrtime.bigint();
  for (let i = 0; i < count; ++i) await server.request(method, params);
  return Number(process.hrtime.bigint() - start) / 1e9;
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const folder = await mkdtemp(path.join(tmpdir(), "vexa-mcp-bench-"));
  const server = new Server(options.binary, folder);
  try {
    await server.request("initialize", {
      protocolVersion: "2025-06-18",
      capabilities: {},
      clientInfo: { name: "vexa-mcp-bench", version: "1.0.0" },
    });
    server.child.stdin.write(`${JSON.stringify({ jsonrpc: "2.0", method: "notifications/initialized" })}\n`);

    const listLine = await server.request("tools/list");
    const tools = JSON.parse(listLine.toString("utf8")).result.tools.length;
    const listBytes = listLine.length + 1;
    const requests = {
      ping: ["ping"],
      "tools/list": ["tools/list"],
      "tools/call doc_list": ["tools/call", { name: "doc_list", arguments: {} }],
    };
    // Each kind of request must succeed before it is timed.
    for (const [what, request] of Object.entries(requests)) {
      const answer = JSON.parse((await server.request(...request)).toString("utf8")).result;
      if (answer.isError) throw new Error(`${what} answered an error: ${JSON.stringify(answer.content)}`);
    }
    for (let i = 0; i < WARM_UP; ++i) {
      for (const request of Object.values(requests)) await server.request(...request);
    }

    const window = `pipelined, window ${options.window}`;
    const runs = [
      ["ping", window, options.pings],
      ["ping", "one at a time", options.serialPings],
      ["tools/list", window, options.lists],
      ["tools/list", "one at a time", options.serialLists],
      ["tools/call doc_list", window, options.calls],
      ["tools/call doc_list", "one at a time", options.serialCalls],
    ];
    const rows = [];
    for (const [method, mode, count] of runs) {
      const seconds =
        mode === window
          ? await pipelined(server, requests[method], count, options.window)
          : await oneAtATime(server, requests[method], count);
      rows.push({ method, mode, count, seconds });
    }

    console.log(`vexa-cli mcp, one process; tools/list answers ${tools} tools in ${listBytes} bytes`);
    const header = ["method", "mode", "requests", "seconds", "requests/s", "us/request"];
    const table = rows.map(({ method, mode, count, seconds }) => [
      method,
      mode,
      String(count),
      seconds.toFixed(3),
      (count / seconds).toFixed(0),
      ((seconds / count) * 1e6).toFixed(1),
    ]);
    const widths = header.map((h, i) => Math.max(h.length, ...table.map((r) => r[i].length)));
    const format = (cells) => cells.map((c, i) => (i < 2 ? c.padEnd(widths[i]) : c.padStart(widths[i]))).join("  ");
    console.log(format(header));
    for (const row of table) console.log(format(row));
    const list = rows.find((r) => r.method === "tools/list" && r.mode === window);
    const megabytes = (list.count * listBytes) / list.seconds / 1e6;
    console.log(`tools/list, pipelined: ${megabytes.toFixed(1)} MB/s of answers`);
  } finally {
    await server.close();
    await rm(folder, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(`mcp-requests: ${error.message}`);
  process.exitCode = 1;
});
