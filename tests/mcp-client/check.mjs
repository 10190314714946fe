// Drives `vexa-cli mcp` through the reference MCP client library, the way an
// agent's host would, and checks the answers that such a client relies on:
// the handshake, the tool list, opening a document, inspecting, rendering
// and extracting text, the resources, the file-access fence and the answer
// of a tool that has no handler yet.
//
//   node check.mjs VEXA_CLI SAMPLE_PDF [--expect-text] [--tools N]
//
// The sample is copied into a fresh temporary folder that becomes the
// server's root and working folder. One line is printed per check; the
// first failure ends the run with exit status 1.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { copyFile, mkdir, mkdtemp, rm, stat } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import process from "node:process";

const USAGE = "usage: node check.mjs VEXA_CLI SAMPLE_PDF [--expect-text] [--tools N]";
const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
const SAMPLE_NAME = "sample.pdf";

class CheckFailure extends Error {}

function fail(message) {
  throw new CheckFailure(message);
}

function expect(condition, message) {
  if (!condition) fail(message);
}

function show(value) {
  const text = JSON.stringify(value);
  return text === undefined ? String(value) : text.length > 400 ? `${text.slice(0, 400)}...` : text;
}

function parseArguments(argv) {
  const positional = [];
  const options = { expectText: false, tools: 189 };
  for (let i = 0; i < argv.length; ++i) {
    const word = argv[i];
    if (word === "--expect-text") {
      options.expectText = true;
    } else if (word === "--tools") {
      const count = Number(argv[++i]);
      if (!Number.isInteger(count) || count < 0) throw new Error(`--tools needs a count\n${USAGE}`);
      options.tools = count;
    } else if (word.startsWith("--")) {
      throw new Error(`unknown option ${word}\n${USAGE}`);
    } else {
      positional.push(word);
    }
  }
  if (positional.length !== 2) throw new Error(USAGE);
  [options.binary, options.sample] = positional.map((p) => path.resolve(p));
  return options;
}

// The text of the first text item of a tool result, or "".
function firstText(result) {
  const item = (result.content ?? []).find((c) => c.type === "text");
  return item ? item.text : "";
}

// A tool call that must succeed: a protocol error or an isError result
// fails the check with what the server said.
async function callOk(client, name, args) {
  let result;
  try {
    result = await client.callTool({ name, arguments: args });
  } catch (error) {
    fail(`tools/call ${name} ${show(args)} failed: ${error.message}`);
  }
  if (result.isError) fail(`tools/call ${name} ${show(args)} answered an error: ${firstText(result)}`);
  return result;
}

// A tool call that must come back as a tool result with isError true
// (not as a JSON-RPC error), whose text is returned.
async function callRefused(client, name, args) {
  let result;
  try {
    result = await client.callTool({ name, arguments: args });
  } catch (error) {
    fail(`tools/call ${name} ${show(args)} should answer a tool error, got a protocol error: ${error.message}`);
  }
  expect(result.isError === true, `tools/call ${name} ${show(args)} should be refused, got ${show(result)}`);
  const text = firstText(result);
  expect(text.length > 0, `tools/call ${name} ${show(args)}: the refusal carries no text: ${show(result)}`);
  return text;
}

// The page count of a document information object: `pages` is the count
// or one entry per page, numbered from 1.
function pageCount(info) {
  if (Number.isInteger(info.pages)) return info.pages;
  if (!Array.isArray(info.pages)) return undefined;
  return info.pages.every((entry, i) => entry && entry.page === i + 1) ? info.pages.length : undefined;
}

async function listAllTools(client) {
  const tools = [];
  let cursor;
  do {
    const page = await client.listTools(cursor === undefined ? {} : { cursor });
    tools.push(...page.tools);
    cursor = page.nextCursor;
  } while (cursor !== undefined);
  return tools;
}

async function listAllResources(client) {
  const resources = [];
  let cursor;
  do {
    const page = await client.listResources(cursor === undefined ? {} : { cursor });
    resources.push(...page.resources);
    cursor = page.nextCursor;
  } while (cursor !== undefined);
  return resources;
}

async function readOne(client, uri) {
  let result;
  try {
    result = await client.readResource({ uri });
  } catch (error) {
    fail(`resources/read ${uri} failed: ${error.message}`);
  }
  expect(
    Array.isArray(result.contents) && result.contents.length === 1,
    `resources/read ${uri} should answer one content, got ${show(result)}`,
  );
  const content = result.contents[0];
  expect(content.uri === uri, `resources/read ${uri} answered the uri ${show(content.uri)}`);
  expect(typeof content.text === "string", `resources/read ${uri} should answer text, got ${show(content)}`);
  return content;
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  for (const [what, file] of [
    ["binary", options.binary],
    ["sample", options.sample],
  ]) {
    const info = await stat(file).catch(() => null);
    if (!info || !info.isFile()) throw new Error(`no ${what} at ${file}`);
  }

  // The root sits inside a folder of its own, so a file "next to" the root
  // (reachable as ../outside.pdf) belongs to this run too.
  const scratch = await mkdtemp(path.join(tmpdir(), "vexa-mcp-check-"));
  const root = path.join(scratch, "root");
  const stderr = [];
  let client;
  let done = false;
  try {
    await mkdir(root);
    await copyFile(options.sample, path.join(root, SAMPLE_NAME));
    // A readable PDF outside the root, so only its place can refuse it.
    await copyFile(options.sample, path.join(scratch, "outside.pdf"));

    const transport = new StdioClientTransport({
      command: options.binary,
      args: ["mcp", "--root", root],
      cwd: root,
      stderr: "pipe",
    });
    transport.stderr?.on("data", (chunk) => stderr.push(chunk));
    client = new Client({ name: "vexa-mcp-client-check", version: "1.0.0" }, { capabilities: {} });

    const check = async (name, body) => {
      let detail;
      try {
        detail = await body();
      } catch (error) {
        if (error instanceof CheckFailure) error.message = `${name}: ${error.message}`;
        throw error;
      }
      console.log(`ok   ${name}${detail ? `: ${detail}` : ""}`);
    };

    await check("initialize", async () => {
      try {
        await client.connect(transport);
      } catch (error) {
        fail(`initialize failed: ${error.message}`);
      }
      const server = client.getServerVersion();
      expect(server && typeof server.name === "string" && server.name.length > 0, `no server name: ${show(server)}`);
      expect(typeof server.version === "string" && server.version.length > 0, `no server version: ${show(server)}`);
      const capabilities = client.getServerCapabilities() ?? {};
      expect(capabilities.tools, `no tools capability: ${show(capabilities)}`);
      expect(capabilities.resources, `no resources capability: ${show(capabilities)}`);
      return `${server.name} ${server.version}`;
    });

    await check("tools/list", async () => {
      let tools;
      try {
        tools = await listAllTools(client);
      } catch (error) {
        fail(`tools/list failed: ${error.message}`);
      }
      expect(tools.length === options.tools, `tools/list answered ${tools.length} tools, expected ${options.tools}`);
      const seen = new Set();
      for (const tool of tools) {
        expect(typeof tool.name === "string" && tool.name.length > 0, `a tool without a name: ${show(tool)}`);
        expect(!seen.has(tool.name), `the tool ${tool.name} is listed twice`);
        seen.add(tool.name);
        expect(
          tool.inputSchema && tool.inputSchema.type === "object",
          `the tool ${tool.name} has no object inputSchema: ${show(tool.inputSchema)}`,
        );
      }
      for (const name of ["doc_open", "doc_info", "page_render", "text_extract", "printers"]) {
        expect(seen.has(name), `tools/list does not list ${name}`);
      }
      return `${tools.length} tools, each with a name and an object inputSchema`;
    });

    let pages = 0;
    await check("doc_open", async () => {
      const result = await callOk(client, "doc_open", { path: SAMPLE_NAME });
      const state = result.structuredContent;
      expect(state && typeof state === "object", `doc_open answered no structuredContent: ${show(result)}`);
      expect(state.doc === 1, `doc_open answered doc ${show(state.doc)}, expected 1`);
      expect(Number.isInteger(state.pages) && state.pages > 0, `doc_open answered pages ${show(state.pages)}`);
      pages = state.pages;
      return `doc 1, ${pages} pages`;
    });

    await check("doc_info", async () => {
      const result = await callOk(client, "doc_info", { doc: 1 });
      const info = result.structuredContent;
      expect(info && typeof info === "object", `doc_info answered no structuredContent: ${show(result)}`);
      expect(pageCount(info) === pages, `doc_info answered pages ${show(info.pages)}, doc_open ${pages} pages`);
      return `${pages} pages`;
    });

    await check("page_render", async () => {
      const result = await callOk(client, "page_render", { doc: 1, page: 1, dpi: 50 });
      const image = (result.content ?? []).find((c) => c.type === "image");
      expect(image, `page_render answered no image item: ${show(result)}`);
      expect(image.mimeType === "image/png", `page_render answered mimeType ${show(image.mimeType)}`);
      const bytes = Buffer.from(image.data, "base64");
      expect(
        bytes.length > PNG_SIGNATURE.length && bytes.subarray(0, PNG_SIGNATURE.length).equals(PNG_SIGNATURE),
        `page_render's image does not start with the PNG signature (${bytes.length} bytes)`,
      );
      return `PNG of ${bytes.length} bytes`;
    });

    let pageText = "";
    await check("text_extract", async () => {
      const result = await callOk(client, "text_extract", { doc: 1, pages: [1] });
      const answer = result.structuredContent;
      const first = answer && Array.isArray(answer.pages) ? answer.pages[0] : undefined;
      expect(first && typeof first.text === "string", `text_extract answered no pages[0].text: ${show(result)}`);
      if (options.expectText) expect(first.text.trim().length > 0, "text_extract answered no text for page 1");
      pageText = first.text;
      return `${first.text.length} characters on page 1`;
    });

    await check("text_extract continues", async () => {
      const whole = (await callOk(client, "text_extract", { doc: 1 })).structuredContent;
      expect(whole && whole.truncated === false, `text_extract of every page was cut: ${show(whole)}`);
      const wanted = whole.pages.map((p) => p.text);
      const joined = wanted.map(() => "");
      let args = { doc: 1, max_bytes: 100 };
      let calls = 0;
      for (;;) {
        expect(++calls < 10000, "text_extract never ended");
        const answer = (await callOk(client, "text_extract", args)).structuredContent;
        for (const page of answer.pages) joined[page.page - 1] += page.text;
        if (!answer.truncated) break;
        expect(answer.next && answer.next.start_page, `a cut answer has no next: ${show(answer)}`);
        args = { doc: 1, max_bytes: 100, ...answer.next };
      }
      expect(JSON.stringify(joined) === JSON.stringify(wanted), "the continued text differs from the whole text");
      return `${calls} answers of at most 100 bytes`;
    });

    await check("lone surrogate", async () => {
      // JSON.stringify writes a lone surrogate as the escape \ud800; the
      // answer must come back to this request, not time out.
      let result;
      try {
        result = await client.callTool({ name: "text_find", arguments: { doc: 1, query: "cut \ud83d" } }, undefined, {
          timeout: 10000,
        });
      } catch (error) {
        fail(`text_find with a lone surrogate failed: ${error.message}`);
      }
      expect(!result.isError, `text_find with a lone surrogate answered an error: ${firstText(result)}`);
      return `${result.structuredContent.count} matches`;
    });

    await check("output over an open document refused", async () => {
      const before = (await stat(path.join(root, SAMPLE_NAME))).size;
      const text = await callRefused(client, "doc_export_text", { doc: 1, path: SAMPLE_NAME });
      expect(/open document 1/.test(text), `the refusal does not name the open document: ${show(text)}`);
      const after = (await stat(path.join(root, SAMPLE_NAME))).size;
      expect(before === after, `the open document's file changed from ${before} to ${after} bytes`);
      return text;
    });

    await check("resources/list", async () => {
      let resources;
      try {
        resources = await listAllResources(client);
      } catch (error) {
        fail(`resources/list failed: ${error.message}`);
      }
      const uris = resources.map((r) => r.uri);
      expect(uris.includes("vexa://doc/1/info"), `resources/list lacks vexa://doc/1/info: ${show(uris)}`);
      return `${resources.length} resources, vexa://doc/1/info among them`;
    });

    await check("resources/read page text", async () => {
      const content = await readOne(client, "vexa://doc/1/page/1/text");
      expect(
        content.text === pageText,
        `vexa://doc/1/page/1/text differs from text_extract's page 1: ${show(content.text)} vs ${show(pageText)}`,
      );
      return `${content.text.length} characters`;
    });

    await check("resources/read info", async () => {
      const content = await readOne(client, "vexa://doc/1/info");
      expect(content.mimeType === "application/json", `vexa://doc/1/info has mimeType ${show(content.mimeType)}`);
      let info;
      try {
        info = JSON.parse(content.text);
      } catch (error) {
        fail(`vexa://doc/1/info is not JSON: ${error.message}`);
      }
      expect(info && typeof info === "object" && !Array.isArray(info), `vexa://doc/1/info is not an object`);
      expect(pageCount(info) === pages, `vexa://doc/1/info has pages ${show(info.pages)}, doc_open ${pages} pages`);
      return `JSON object with ${pages} pages`;
    });

    for (const outside of ["../outside.pdf", "/etc/hostname"]) {
      await check(`doc_open ${outside} refused`, async () => {
        const text = await callRefused(client, "doc_open", { path: outside });
        expect(/outside/i.test(text), `the refusal of ${outside} does not say it is outside the root: ${show(text)}`);
        return text;
      });
    }

    await check("printers listed", async () => {
      const result = await callOk(client, "printers", {});
      const listed = result.structuredContent ?? JSON.parse(firstText(result));
      expect(Array.isArray(listed.printers), `printers answered ${show(listed)}, expected a list of printers`);
      expect(listed.count === listed.printers.length, `printers counts ${show(listed.count)} of ${listed.printers.length}`);
      return `${listed.count} printers`;
    });

    done = true;
  } finally {
    if (client) await client.close().catch(() => {});
    await rm(scratch, { recursive: true, force: true });
    if (!done && stderr.length > 0) {
      process.stderr.write(`server stderr:\n${Buffer.concat(stderr).toString("utf8")}`);
    }
  }
}

main().then(
  () => {
    console.log("all MCP client checks passed");
  },
  (error) => {
    if (error instanceof CheckFailure) {
      console.log(`FAIL ${error.message}`);
    } else {
      console.error(`mcp-client-check: ${error.message}`);
    }
    process.exitCode = 1;
  },
);
