// Drives zandrel-vocrest-mcp with the official MCP TypeScript client over stdio.
//   node mcp_client_test.mjs protocol SERVER
//   node mcp_client_test.mjs end-to-end SERVER EXAMPLE_TAKE_PROGRAM
// protocol: connects, checks the server's answer to initialize, lists every tool and compiles
// each input schema with ajv, and calls a few tools. end-to-end: imports a generated recording,
// lists its notes, sets a note's pitch, undoes that and saves the project. Exits 77 (skipped)
// when a command the run needs is not built in this tree.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import Ajv from "ajv";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [mode, server, exampleTake] = process.argv.slice(2);
const SKIPPED = 77;

function check(name, body) {
  return body().then(
    () => console.log(`ok - ${name}`),
    (error) => {
      console.log(`not ok - ${name}`);
      throw error;
    },
  );
}

// The server's standard error goes to the test's log: a pipe that nobody reads would stall a
// server that writes more than the pipe holds.
async function connect() {
  const transport = new StdioClientTransport({ command: server, args: [], stderr: "inherit" });
  const client = new Client({ name: "zandrel-vocrest-test-client", version: "1.0.0" });
  await client.connect(transport);
  return client;
}

// The number formats of the generated schemas ("uint32", "double", ...) name the machine type of
// a field; the type and bounds carry the check, so ajv takes them as known formats.
const numberFormats = ["int8", "int16", "int32", "int64", "uint8", "uint16", "uint32", "uint64", "uint", "float", "double"];
function makeAjv() {
  const ajv = new Ajv({ strict: true, allErrors: true });
  for (const format of numberFormats) ajv.addFormat(format, true);
  return ajv;
}

function textOf(result) {
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, "text");
  return result.content[0].text;
}

async function protocol() {
  const client = await connect();
  let passed = 0;
  await check("the server introduces itself", async () => {
    assert.deepEqual(client.getServerVersion(), { name: "zandrel-vocrest", version: "0.6.3" });
    assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: false } });
    passed++;
  });
  let tools = [];
  await check("every tool has an object schema that ajv compiles", async () => {
    ({ tools } = await client.listTools());
    assert.ok(tools.length > 200, `only ${tools.length} tools`);
    const names = new Set(tools.map((tool) => tool.name));
    assert.equal(names.size, tools.length, "tool names repeat");
    for (const wanted of ["note_set_pitch", "source_import", "file_save", "edit_undo", "read_notes", "read_analysis", "render"])
      assert.ok(names.has(wanted), `no tool ${wanted}`);
    const ajv = makeAjv();
    for (const tool of tools) {
      assert.equal(tool.inputSchema.type, "object", tool.name);
      assert.equal(typeof tool.description, "string", tool.name);
      assert.ok(ajv.validateSchema(tool.inputSchema), `${tool.name}: ${ajv.errorsText(ajv.errors)}`);
      ajv.compile(tool.inputSchema);
    }
    passed++;
  });
  await check("a tool call answers with text and structured content", async () => {
    const result = await client.callTool({ name: "transport_locate", arguments: { position: 960 } });
    assert.equal(result.isError, false);
    assert.deepEqual(result.structuredContent, { position: 960 });
    assert.deepEqual(JSON.parse(textOf(result)), { position: 960 });
    passed++;
  });
  await check("the arguments ajv accepts are accepted by the command", async () => {
    const locate = tools.find((tool) => tool.name === "transport_locate");
    const validate = makeAjv().compile(locate.inputSchema);
    assert.ok(validate({ position: 5 }));
    assert.ok(!validate({ position: "five" }));
    const refused = await client.callTool({ name: "transport_locate", arguments: { position: "five" } });
    assert.equal(refused.isError, true);
    assert.match(textOf(refused), /^invalid arguments: transport\.locate: /);
    passed++;
  });
  await check("failures come back inside the result; a tool that does not exist is an invalid request", async () => {
    await assert.rejects(client.callTool({ name: "no_such_tool", arguments: {} }), (error) => {
      assert.equal(error.code, -32602);
      assert.match(error.message, /unknown tool no_such_tool/);
      return true;
    });
    const undo = await client.callTool({ name: "edit_undo", arguments: {} });
    assert.equal(undo.isError, true);
    assert.equal(textOf(undo), "nothing to undo");
    await client.ping();
    passed++;
  });
  await client.close();
  return passed;
}

async function endToEnd() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zv-mcp-client-"));
  try {
    const take = path.join(dir, "take.wav");
    execFileSync(exampleTake, [take, "4"], { stdio: ["ignore", "ignore", "inherit"] });
    const client = await connect();
    // A detection in a sanitizer build on a loaded machine may take longer than the client's
    // default wait of 60 s for a reply; the test's own time limit bounds it instead.
    const call = async (name, args) => {
      const result = await client.callTool({ name, arguments: args }, undefined, { timeout: 540_000 });
      const text = textOf(result);
      if (result.isError && text.startsWith("not built yet: ")) {
        console.log(`skipped: ${text}`);
        await client.close();
        process.exit(SKIPPED);
      }
      assert.equal(result.isError, false, `${name}: ${text}`);
      return result.structuredContent;
    };
    let passed = 0;
    let note;
    await check("an imported recording has notes", async () => {
      await call("source_import", { path: take });
      const notes = await call("read_notes", {});
      const list = Array.isArray(notes.notes) ? notes.notes : notes.result;
      assert.ok(Array.isArray(list) && list.length >= 3, JSON.stringify(notes).slice(0, 400));
      note = list[Math.floor(list.length / 2)];
      assert.equal(typeof note.id, "number");
      passed++;
    });
    await check("a note's pitch is set and undone", async () => {
      const changed = await call("note_set_pitch", { select: `ids:${note.id}`, semitones: 2 });
      assert.deepEqual(changed.changed, [note.id]);
      const history = await call("edit_history", {});
      assert.ok(JSON.stringify(history).includes("note.set_pitch"), JSON.stringify(history));
      await call("edit_undo", {});
      const after = await call("edit_history", {});
      assert.ok(!JSON.stringify(after).includes("note.set_pitch"), JSON.stringify(after));
      passed++;
    });
    await check("the project is saved", async () => {
      const project = path.join(dir, "take.zandrel-vocrest");
      await call("file_save", { path: project });
      assert.ok(fs.statSync(project).size > 0);
      passed++;
    });
    await client.close();
    return passed;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

try {
  const passed = mode === "end-to-end" ? await endToEnd() : await protocol();
  console.log(`${passed} passed, 0 failed`);
} catch (error) {
  console.error(error);
  console.log("0 passed, 1 failed");
  process.exit(1);
}
