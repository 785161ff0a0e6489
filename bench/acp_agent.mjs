// The trivial agent the chat connection benchmarks talk to, on the protocol's official SDK.
// A prompt "stream N" is answered with N agent message chunks of CHUNK_TEXT sent one by one
// through the SDK; "burst N" with the same N chunks written as ready-made lines in large writes,
// because the SDK's per-message checks cap it at a rate below what the client takes, and the
// figure is meant to be the client's; "tools N" with N tool calls, each carrying a 200-line diff,
// and their completions, written the same way; "pace N MS" with N chunks, one every MS milliseconds,
// as a model streams its answer while the user works elsewhere. Any other prompt gets the one
// chunk "pong". Every turn ends with end_turn.
import { Readable, Writable } from "node:stream";
import * as acp from "@agentclientprotocol/sdk";

// 24 bytes, about what a model streams per token group; the benchmark checks the sum.
const CHUNK_TEXT = "streamed text, 24 bytes ";
const BURST_LINES = 512;

// Written past the SDK; resolves once the pipe took it, so the SDK's reply cannot overtake it.
const raw = (text) => new Promise((resolve) => process.stdout.write(text, resolve));

let sessions = 0;
let turns = 0;

const app = acp
  .agent({ name: "zephrin-bench-agent" })
  .onRequest(acp.methods.agent.initialize, async () => ({
    protocolVersion: acp.PROTOCOL_VERSION,
    agentCapabilities: { loadSession: true },
    authMethods: [],
  }))
  .onRequest(acp.methods.agent.session.new, async () => ({
    sessionId: `bench-${process.pid}-${++sessions}`,
  }))
  .onRequest(acp.methods.agent.session.load, async () => ({}))
  .onRequest(acp.methods.agent.session.close, async () => ({}))
  .onNotification(acp.methods.agent.session.cancel, async () => {})
  .onRequest(acp.methods.agent.session.prompt, async ({ params, client }) => {
    const sessionId = params.sessionId;
    // One message id per turn, as real adapters send, so each turn is its own transcript item.
    const messageId = `bench-message-${++turns}`;
    const update = (text) => ({
      sessionId,
      update: { sessionUpdate: "agent_message_chunk", messageId, content: { type: "text", text } },
    });
    const text = params.prompt.filter((b) => b.type === "text").map((b) => b.text).join("");
    const [, mode, count, every] = /^(stream|burst|tools|pace) (\d+)(?: (\d+))?$/.exec(text) || [];
    if (mode === "pace") {
      const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
      for (let i = 0; i < Number(count); ++i) {
        // A line break now and then, so the answer grows by lines and paragraphs.
        await client.notify(acp.methods.client.session.update, update(i % 8 === 7 ? CHUNK_TEXT + "\n\n" : CHUNK_TEXT));
        await sleep(Number(every || 20));
      }
    } else if (mode === "stream") {
      for (let i = 0; i < Number(count); ++i) {
        await client.notify(acp.methods.client.session.update, update(CHUNK_TEXT));
      }
    } else if (mode === "burst") {
      const line = JSON.stringify({ jsonrpc: "2.0", method: "session/update", params: update(CHUNK_TEXT) }) + "\n";
      for (let left = Number(count); left > 0; left -= BURST_LINES) {
        await raw(line.repeat(Math.min(left, BURST_LINES)));
      }
    } else if (mode === "tools") {
      // N edits, each a tool call carrying a 200-line diff and then its completion.
      const diff = Array.from({ length: 200 }, (_, i) => `line ${i} of the changed file, as the edit leaves it`).join("\n");
      const note = (u) => JSON.stringify({ jsonrpc: "2.0", method: "session/update", params: { sessionId, update: u } }) + "\n";
      let lines = "";
      for (let i = 0; i < Number(count); ++i) {
        const toolCallId = `tool-${turns}-${i}`;
        lines += note({ sessionUpdate: "tool_call", toolCallId, title: `Edit file ${i}`, kind: "edit",
          status: "in_progress", content: [{ type: "diff", path: `/p/src/file${i}.cpp`, oldText: diff, newText: diff + "\nadded" }] });
        lines += note({ sessionUpdate: "tool_call_update", toolCallId, status: "completed" });
        if (lines.length > 1 << 20) {
          await raw(lines);
          lines = "";
        }
      }
      if (lines) await raw(lines);
    } else {
      await client.notify(acp.methods.client.session.update, update("pong"));
    }
    return { stopReason: "end_turn" };
  });

const output = Writable.toWeb(process.stdout);
const input = Readable.toWeb(process.stdin);
const connection = app.connect(acp.ndJsonStream(output, input));
connection.closed.then(() => process.exit(0));
