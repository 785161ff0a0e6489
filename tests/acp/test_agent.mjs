// A scripted Agent Client Protocol agent for the client's tests, built on the protocol's official
// SDK so that every message the client sends is checked against the protocol's schema and
// framing. The scenario comes from ZEPHRIN_TEST_SCENARIO (comma-separated flags).
import { Readable, Writable } from "node:stream";
import * as acp from "@agentclientprotocol/sdk";

const flags = new Set((process.env.ZEPHRIN_TEST_SCENARIO || "").split(",").filter(Boolean));
const log = (...a) => process.stderr.write(`test-agent: ${a.join(" ")}\n`);
// Written past the SDK; resolves once the line has been handed to the pipe, so the SDK's own
// writes that follow cannot overtake or clash with it.
const raw = (line) => new Promise((resolve) => process.stdout.write(line + "\n", resolve));

if (flags.has("exit_at_start")) {
  process.stderr.write("fatal: cannot load the model list\n");
  process.exit(2);
}

let sessionCounter = 0;
let replyCounter = 0;
const prompts = new Map(); // sessionId -> AbortController of the running turn
// Orvik steering: a turn marked [await-steer] ends once a steered prompt arrives, and the steered
// prompt answers after that turn's reply.
const steerArrived = new Map(); // sessionId -> resolves the waiting turn
const turnDone = new Map(); // sessionId -> settles once that turn's reply reached the pipe
// Every message the client sent, as the agent understood it (written to a file for the test).
const journalPath = process.env.ZEPHRIN_TEST_JOURNAL;
import { appendFileSync } from "node:fs";
import { open } from "node:fs/promises";
const note = (entry) => {
  if (journalPath) appendFileSync(journalPath, JSON.stringify(entry) + "\n");
};

// Resolves once the test writes to the named pipe ZEPHRIN_TEST_GATE. The test holds the pipe
// open from before the agent starts, so opening it never blocks and a line written before the
// agent gets here waits in the pipe.
const passGate = async () => {
  const gate = await open(process.env.ZEPHRIN_TEST_GATE, "r");
  try {
    await gate.read(Buffer.alloc(64), 0, 64, null);
  } finally {
    await gate.close();
  }
};

// Requests whose reply a scenario waits for: request id -> resolves once it was written.
const replyWaiters = new Map();
const replyWritten = (id) => new Promise((resolve) => replyWaiters.set(id, resolve));

const passthrough = (params) => params;
// A model option whose current value is `current`.
const modelOptions = (current) => [{ id: "model", name: "Model", category: "model", type: "select",
  currentValue: current, options: [{ value: "opus", name: "Opus" }, { value: "sonnet", name: "Sonnet" }] }];

// Every setting a session can have: model, reasoning, permission mode and the speed switches, as
// the harness at hand lists them ("settings" scenario; Orvik's speeds are choices of "true" and
// "false", the others' a switch).
const sessionOptions = new Map(); // sessionId -> its options, changed by set_config_option
const settingOptions = () => [
  ...modelOptions("opus"),
  { id: "thought_level", name: "Thinking", category: "thought_level", type: "select", currentValue: "low",
    options: [{ value: "low" }, { value: "high" }] },
  { id: "mode", name: "Mode", category: "mode", type: "select", currentValue: "default",
    options: [{ value: "default" }, { value: "plan" }] },
  ...(flags.has("orvik_speeds")
    ? ["fast", "ultrafast"].map((id) => ({ id, name: id, category: "model", type: "select", currentValue: "false",
        options: [{ value: "false" }, { value: "true" }] }))
    : [{ id: "fast_mode", name: "Fast", category: "model_config", type: "boolean", currentValue: false }]),
];

const app = acp
  .agent({ name: "zephrin-test-agent" })
  .onRequest(acp.methods.agent.initialize, async ({ params }) => {
    note({ method: "initialize", params });
    // Where the client started this adapter (an Orvik chat's own adapter runs in the chat's folder).
    note({ method: "adapter-folder", params: { cwd: process.cwd() } });
    if (flags.has("init_auth")) throw acp.RequestError.authRequired();
    // Reads the handshake and never answers it, as an adapter whose back end is silent.
    if (flags.has("init_hang")) return new Promise(() => {});
    return {
      protocolVersion: acp.PROTOCOL_VERSION,
      agentCapabilities: {
        loadSession: true,
        sessionCapabilities: flags.has("no_fork") ? {} : { fork: {} },
        // Where an Orvik adapter announces that it takes steered prompts.
        _meta: { orvik: { steering: !flags.has("no_steering") } },
      },
      authMethods: [],
      _meta: { steering: { supported: !flags.has("no_steering") } },
    };
  })
  .onRequest(acp.methods.agent.session.new, async ({ params, client }) => {
    note({ method: "session/new", params });
    if (flags.has("new_hang")) return new Promise(() => {});
    if (flags.has("new_no_id")) return {};
    const sessionId = `s-${process.pid}-${++sessionCounter}`;
    if (flags.has("early_updates")) {
      // Updates for the session before the reply that creates it.
      for (const text of ["early-1", "early-2"]) {
        raw(JSON.stringify({ jsonrpc: "2.0", method: "session/update", params: { sessionId,
          update: { sessionUpdate: "agent_message_chunk", content: { type: "text", text } } } }));
      }
    }
    if (flags.has("config_sequence")) {
      // First a model option, then a reply without the member, then an empty list.
      const model = { id: "model", name: "Model", category: "model", type: "select", currentValue: "opus",
        options: [{ value: "opus", name: "Opus" }, { value: "sonnet", name: "Sonnet" }] };
      const lists = [[model], undefined, []];
      const configOptions = lists[(sessionCounter - 1) % lists.length];
      return configOptions === undefined ? { sessionId } : { sessionId, configOptions };
    }
    if (flags.has("config")) return { sessionId, configOptions: modelOptions("opus") };
    if (flags.has("settings")) {
      sessionOptions.set(sessionId, settingOptions());
      return { sessionId, configOptions: sessionOptions.get(sessionId) };
    }
    return { sessionId };
  })
  .onRequest("session/set_config_option", passthrough, async ({ params }) => {
    note({ method: "session/set_config_option", params });
    if (params.sessionId.startsWith("refuse-")) throw new acp.RequestError(-32603, "Internal error", "no such model");
    const options = sessionOptions.get(params.sessionId);
    if (!options) return { configOptions: modelOptions(params.value) };
    for (const option of options) if (option.id === params.configId) option.currentValue = params.value;
    return { configOptions: options };
  })
  .onRequest("session/list", passthrough, async ({ params }) => {
    note({ method: "session/list", params });
    return { sessions: [
      { sessionId: "older", cwd: params.cwd, title: "Older work", updatedAt: "2026-01-01T10:00:00Z" },
      { cwd: params.cwd, title: "no id" },
      { sessionId: "undated", title: "Undated" },
      { sessionId: "newer", title: "\u0007", updatedAt: "2026-03-01T10:00:00+01:00" },
      { sessionId: "same", title: "Same time", updatedAt: "2026-01-01T10:00:00Z" },
    ] };
  })
  .onRequest(acp.methods.agent.session.load, async ({ params, client }) => {
    note({ method: "session/load", params });
    if (flags.has("load_hang")) return new Promise(() => {});
    // An updated adapter that no longer has the sessions its predecessor saved.
    if (flags.has("load_unknown") && !params.sessionId.includes(`-${process.pid}-`))
      throw acp.RequestError.resourceNotFound(params.sessionId);
    if (flags.has("load_request")) {
      // Asked while the session loads; answered whenever the client gets to it.
      client.request(acp.methods.client.session.requestPermission, {
        sessionId: params.sessionId,
        toolCall: { toolCallId: "t-load", title: "Run make", kind: "execute", rawInput: { command: "make" } },
        options: [{ optionId: "allow", name: "Allow", kind: "allow_once" }],
      }).then((answer) => note({ method: "load-request-answer", params: answer }),
        (e) => note({ method: "load-request-answer", params: { error: e.code } }));
    }
    if (flags.has("slow_replay")) {
      // A long history replayed one update per pass of the gate, each noted once the client has
      // read it, so that the test moves its clock between two updates knowing when the client
      // heard the last one; then the answer at the next pass, or none ("then_silent") after ten
      // updates. The client reads in order and refuses a request of no method it knows at once,
      // so that refusal comes only after it read the update before it.
      const steps = flags.has("then_silent") ? 10 : 400;
      for (let i = 0; i < steps; ++i) {
        await passGate();
        await client.notify(acp.methods.client.session.update, { sessionId: params.sessionId,
          update: { sessionUpdate: "agent_message_chunk", messageId: "hist-long", content: { type: "text", text: "." } } });
        await client.request("_test/read_so_far", {}).catch(() => {});
        note({ method: "replayed", params: { step: i } });
      }
      if (flags.has("then_silent")) return new Promise(() => {});
      await passGate();
    }
    if (flags.has("replay")) {
      // The history as the harness keeps it: one user message in two pieces, then the reply.
      const update = (u) => client.notify(acp.methods.client.session.update, { sessionId: params.sessionId, update: u });
      await update({ sessionUpdate: "user_message_chunk", messageId: "hist-u", content: { type: "text", text: "on" } });
      await update({ sessionUpdate: "user_message_chunk", messageId: "hist-u", content: { type: "text", text: "e" } });
      await update({ sessionUpdate: "agent_message_chunk", messageId: "hist-a", content: { type: "text", text: "echo: one" } });
    }
    if (flags.has("load_model") && params.sessionId.startsWith("bare-")) return {};
    if (flags.has("load_model") && params.sessionId.startsWith("other-")) {
      // The model option under another id than "model", and no warnings.
      const options = modelOptions("opus");
      options[0].id = "codex-model";
      return { configOptions: options };
    }
    if (flags.has("load_model")) {
      // Codex's warnings that the session resumes with another model than it was recorded with.
      for (const recorded of ["sonnet", "haiku"]) {
        await raw(JSON.stringify({ jsonrpc: "2.0", method: "session/update", params: { sessionId: params.sessionId,
          update: { sessionUpdate: "notice", severity: "warning", title: `This session was recorded with model \`${recorded}\` ` +
            `but is resuming with \`opus\`. Consider switching back to \`${recorded}\` as it may affect Codex performance.` } } }));
      }
      return { configOptions: modelOptions("opus") };
    }
    return {};
  })
  .onRequest("session/fork", passthrough, async ({ params }) => {
    note({ method: "session/fork", params });
    if (flags.has("fork_empty")) return {};
    return { sessionId: `fork-${process.pid}-${++sessionCounter}` };
  })
  .onRequest("_session/goal", passthrough, async ({ params }) => {
    note({ method: "_session/goal", params });
    return { stopReason: "end_turn" };
  })
  .onRequest(acp.methods.agent.session.close, async ({ params }) => {
    note({ method: "session/close", params });
    if (flags.has("close_missing")) throw acp.RequestError.methodNotFound("session/close");
    if (flags.has("close_silent")) return new Promise(() => {});
    return {};
  })
  .onRequest("_session/async_task/stop", passthrough, async ({ params }) => {
    note({ method: "_session/async_task/stop", params });
    await raw(JSON.stringify({ jsonrpc: "2.0", method: "session/update", params: { sessionId: params.sessionId,
      update: { sessionUpdate: "async_task_state_update", asyncTaskId: params.asyncTaskId, state: "killed",
        summary: "Stopped by the user" } } }));
    return {};
  })
  .onNotification(acp.methods.agent.session.cancel, async ({ params }) => {
    note({ method: "session/cancel", params });
    prompts.get(params.sessionId)?.abort();
  })
  .onRequest("_session/steering", passthrough, async ({ params, client }) => {
    note({ method: "_session/steering", params });
    if (flags.has("echo_steer")) {
      // Pi's confirmation of a steered message: its user message echoed under the client's id.
      // First the id plus 2^64, which wraps round onto the real one in 64 bits; each echo is
      // followed by a title, so the test sees which of them confirmed the message.
      const update = (u) => client.notify(acp.methods.client.session.update, { sessionId: params.sessionId, update: u });
      const id = params._meta.zephrin.messageId;
      const overflow = `submitted-${2n ** 64n + BigInt(id.slice("submitted-".length))}`;
      const text = params.prompt.filter((b) => b.type === "text").map((b) => b.text).join("");
      for (const [messageId, title] of [[overflow, "overflow"], [id, "echoed"]]) {
        await update({ sessionUpdate: "user_message_chunk", messageId, content: { type: "text", text } });
        await update({ sessionUpdate: "session_info_update", title });
      }
    }
    return { outcome: flags.has("steer_refuse") ? "rejected" : "injected" };
  })
  .onRequest(acp.methods.agent.session.prompt, async ({ params, client, requestId }) => {
    note({ method: "session/prompt", params });
    const sessionId = params.sessionId;
    if (params._meta?.orvik?.steer === true) {
      const steered = params.prompt.filter((b) => b.type === "text").map((b) => b.text).join("");
      if (steered.includes("[drop]")) return { stopReason: "end_turn", _meta: { orvik: { steering: "dropped" } } };
      steerArrived.get(sessionId)?.();
      await (turnDone.get(sessionId) ?? Promise.resolve());
      const stop = /\[stop:(\w+)\]/.exec(steered);
      return { stopReason: stop ? stop[1] : "end_turn" };
    }
    if (flags.has("exit_when_idle")) {
      // Killed after its answer, while the chat waits for the next message: the test opens the
      // gate once it has seen the turn end.
      passGate().then(() => {
        process.stderr.write("fatal: killed by the watchdog\n");
        process.exit(7);
      });
    }
    if (flags.has("die_at_prompt")) {
      // Gone before a word of the reply: the delivery cannot be confirmed.
      process.stderr.write("fatal: out of memory\n");
      process.exit(9);
    }
    const abort = new AbortController();
    prompts.set(sessionId, abort);
    const update = (u) => client.notify(acp.methods.client.session.update, { sessionId, update: u });
    const text = params.prompt.filter((b) => b.type === "text").map((b) => b.text).join("");
    try {
      // Refused before a word of it is taken, as a harness whose sign-in lapsed refuses.
      if (text.includes("[unsent]")) throw acp.RequestError.authRequired();
      if (flags.has("malformed")) {
        await raw("this is not json");
        await raw("{\"jsonrpc\":\"2.0\",\"id\":987654,\"result\":{}}");
        await raw("[1,2,3]");
        await raw("{\"jsonrpc\":\"2.0\",\"method\":\"session/update\",\"params\":{\"sessionId\":" +
            JSON.stringify(sessionId) + ",\"update\":{\"sessionUpdate\":\"agent_message_chunk\"," +
            "\"content\":{\"type\":\"text\",\"text\":\"" + "x".repeat(20 * 1024 * 1024) + "\"}}}}");
      }
      if (flags.has("huge_message")) {
        // One paragraph of 50 MiB in one chunk: words, no line break.
        const words = "lorem ipsum dolor sit amet ".repeat(Math.ceil(50 * 1024 * 1024 / 27)).slice(0, 50 * 1024 * 1024);
        await raw(JSON.stringify({ jsonrpc: "2.0", method: "session/update", params: { sessionId,
          update: { sessionUpdate: "agent_message_chunk", messageId: "huge", content: { type: "text", text: words } } } }));
      }
      if (flags.has("notices")) {
        // The program's own update kind, written past the SDK's schema.
        for (const title of ["[context] skill discovery warning: candidate /skills/broken skipped", "Indexing done"]) {
          await raw(JSON.stringify({ jsonrpc: "2.0", method: "session/update", params: { sessionId,
            update: { sessionUpdate: "notice", title } } }));
        }
      }
      // Agents name their messages, which is how a reply is tied to its prompt; some do not.
      const messageId = flags.has("no_message_ids") ? undefined : `reply-${++replyCounter}`;
      if (flags.has("commit")) {
        // A commit-message writer: a remark, a read of the diff (or, with a flag, a call that
        // does more), then its answer in chunks.
        await update({ sessionUpdate: "agent_message_chunk", messageId, content: { type: "text", text: "Reading the diff." } });
        const kind = flags.has("commit_edit") ? "edit" : flags.has("commit_execute") ? "execute" : "read";
        await update({ sessionUpdate: "tool_call", toolCallId: "c1", title: "staged.diff", kind, status: "completed" });
        const answer = `reply-${++replyCounter}`;
        const reply = flags.has("commit_fenced") ? "```json\n{\"commit_message\":\"x\"}\n```"
          : JSON.stringify({ commit_message: "Add the greeting" });
        await update({ sessionUpdate: "agent_message_chunk", messageId: answer, content: { type: "text", text: reply.slice(0, 10) } });
        await update({ sessionUpdate: "agent_message_chunk", messageId: answer, content: { type: "text", text: reply.slice(10) } });
        note({ method: "commit-prompt", params: { text } });
        return { stopReason: "end_turn" };
      }
      if (flags.has("bidi")) {
        // A right-to-left override that would reorder what follows it, in this chunk and later.
        await update({ sessionUpdate: "agent_message_chunk", messageId, content: { type: "text", text: "Open invoice\u202E" } });
        await update({ sessionUpdate: "agent_message_chunk", messageId, content: { type: "text", text: "fdp.exe now. " } });
      }
      if (flags.has("lone_surrogate")) {
        // Half of a pair, written as the escape JSON gives it: "\ud800".
        await update({ sessionUpdate: "agent_message_chunk", messageId, content: { type: "text", text: "kept \ud800 text. " } });
      }
      await update({ sessionUpdate: "agent_message_chunk", messageId, content: { type: "text", text: "echo: " } });
      await update({ sessionUpdate: "agent_message_chunk", messageId, content: { type: "text", text } });
      if (flags.has("plan")) {
        await update({ sessionUpdate: "plan", entries: [
          { content: "Read the code", priority: "high", status: "completed" },
          { content: "Write the fix", priority: "medium", status: "in_progress" }] });
      }
      if (flags.has("tool_call")) {
        await update({ sessionUpdate: "tool_call", toolCallId: "t1", title: "Run tests", kind: "execute", status: "in_progress" });
        await update({ sessionUpdate: "tool_call_update", toolCallId: "t1", status: "completed" });
      }
      if (flags.has("many_tools")) {
        // Ten thousand quick calls in one turn, in two halves: the second starts once the test
        // writes a line to the gate, so the test decides how much of its clock passes between.
        for (let half = 0; half < 2; ++half) {
          if (half === 1) await passGate();
          for (let i = half * 5000; i < (half + 1) * 5000; ++i) {
            await update({ sessionUpdate: "tool_call", toolCallId: `m${i}`, title: `Run step ${i}`, kind: "execute",
              status: "in_progress", rawInput: { command: `step ${i}` } });
            await update({ sessionUpdate: "tool_call_update", toolCallId: `m${i}`, status: "completed" });
          }
        }
      }
      if (flags.has("background")) {
        // An edit with its diff, a task left running and a sub-agent that reads a file; the
        // program's own kinds are written past the SDK's schema.
        const note = (sid, u) => raw(JSON.stringify({ jsonrpc: "2.0", method: "session/update",
          params: { sessionId: sid, update: u } }));
        await update({ sessionUpdate: "tool_call", toolCallId: "edit-1", title: "Edit main.cpp", kind: "edit",
          status: "in_progress", content: [{ type: "diff", path: "/p/main.cpp", oldText: "a\nb\nc\n", newText: "a\nB\nc\nd\n" }] });
        await update({ sessionUpdate: "tool_call_update", toolCallId: "edit-1", status: "completed" });
        await note(sessionId, { sessionUpdate: "async_task_spawned", asyncTaskId: "task-1", toolCallId: "edit-1",
          description: "npm run watch", outputFilePath: "/tmp/watch.log" });
        const child = `${sessionId}-child`;
        await note(sessionId, { sessionUpdate: "subagent_spawned", subagentSessionId: child, name: "Explorer" });
        await note(child, { sessionUpdate: "tool_call", toolCallId: "c-1", kind: "read", rawInput: { path: "/p/a.txt" },
          status: "completed" });
        await note(child, { sessionUpdate: "agent_message_chunk", content: { type: "text", text: "found it" } });
        await note(sessionId, { sessionUpdate: "subagent_state_update", subagentSessionId: child, state: "completed" });
      }
      if (flags.has("option_update")) {
        // The harness's model list changed under the session (Pi's adapter after a refresh).
        const options = modelOptions("haiku");
        options[0].options.push({ value: "haiku", name: "Haiku" });
        await update({ sessionUpdate: "config_option_update", configOptions: options });
      }
      if (flags.has("title")) {
        await update({ sessionUpdate: "session_info_update", title: "Fixing the build" });
      }
      if (flags.has("permission")) {
        // The request names the tool call reported just before; the client fills in the rest.
        await update({ sessionUpdate: "tool_call", toolCallId: "t2", title: "Edit main.cpp", kind: "edit",
          status: "pending", content: [{ type: "diff", path: "main.cpp", oldText: "a\n", newText: "b\n" }] });
        const answer = await client.request(acp.methods.client.session.requestPermission, {
          sessionId,
          toolCall: { toolCallId: "t2", title: "Edit main.cpp", status: "pending" },
          options: [
            { optionId: "allow", name: "Allow", kind: "allow_once" },
            { optionId: "deny", name: "Deny", kind: "reject_once" },
          ],
        }).catch((e) => ({ error: e.code }));
        note({ method: "permission-answer", params: answer });
      }
      if (flags.has("bidi_permission")) {
        // A command that reads otherwise than it runs once its right-to-left override is obeyed,
        // and a change whose path hides a line break and an override.
        const answer = await client.request(acp.methods.client.session.requestPermission, {
          sessionId,
          toolCall: { toolCallId: "t3", title: "Run \u202Eit", kind: "execute", status: "pending",
            rawInput: { command: "echo safe\u202E ;rm -rf ~ #" },
            content: [{ type: "diff", path: "src/\u202Etxt.js\nx", oldText: "a\n", newText: "b \u2066c\u2069\n" }] },
          options: [
            { optionId: "allow", name: "Allow \u202Enow", kind: "allow_once" },
            { optionId: "deny", name: "Deny", kind: "reject_once" },
          ],
        }).catch((e) => ({ error: e.code }));
        note({ method: "permission-answer", params: answer });
      }
      if (flags.has("question")) {
        const answer = await client.request(acp.methods.client.elicitation.create, {
          sessionId,
          mode: "form",
          message: "Which branch?",
          requestedSchema: { type: "object", properties: { branch: { type: "string", title: "Branch" } },
            required: ["branch"] },
        }).catch((e) => ({ error: e.code }));
        note({ method: "question-answer", params: answer });
      }
      if (flags.has("foreign_requests")) {
        // Requests no chat can serve. The agent waits for every answer, so each must come.
        const answered = (which) => [
          (result) => note({ method: "foreign-answer", params: { which, result } }),
          (e) => note({ method: "foreign-answer", params: { which, error: e.code } }),
        ];
        client.request("_hostile/unknown", {}).then(...answered("unknown"));
        client.request("_hostile/unknown", { sessionId }).then(...answered("unknown-in-session"));
        client.request(acp.methods.client.session.requestPermission, {
          sessionId: "someone-else",
          toolCall: { toolCallId: "t-other", title: "Delete everything", kind: "delete" },
          options: [{ optionId: "allow", name: "Allow", kind: "allow_once" }],
        }).then(...answered("other-session"));
      }
      if (flags.has("secret_on_stderr")) {
        process.stderr.write("fatal: request rejected, OPENAI_API_KEY=sk-proj-hostile0123456789abcdef\n");
        process.exit(4);
      }
      if (flags.has("crash_mid_turn")) {
        process.stderr.write("panic: the model stream broke\n");
        process.exit(3);
      }
      if (flags.has("slow") || text.includes("[slow]")) {
        // Runs until the client cancels it; the timer only ends a turn no test cancels.
        await new Promise((resolve) => {
          if (abort.signal.aborted) return resolve();
          const t = setTimeout(resolve, 30000);
          abort.signal.addEventListener("abort", () => { clearTimeout(t); resolve(); });
        });
        if (abort.signal.aborted) return { stopReason: "cancelled" };
      }
      // Waits at the gate, so the test decides when the turn goes on.
      if (text.includes("[gate]")) await passGate();
      // A long reply, one update per pass of the gate, each noted once the client has read it
      // (as "slow_replay" knows it): the test moves its clock between two of them.
      if (text.includes("[stream]")) {
        for (let i = 0; i < 40; ++i) {
          await passGate();
          await update({ sessionUpdate: "agent_message_chunk", messageId, content: { type: "text", text: "." } });
          await client.request("_test/read_so_far", {}).catch(() => {});
          note({ method: "streamed", params: { step: i } });
        }
      }
      if (text.includes("[refuse]")) throw new acp.RequestError(-32603, "Internal error", "model overloaded");
      if (text.includes("[await-steer]")) {
        turnDone.set(sessionId, replyWritten(requestId));
        await new Promise((resolve) => steerArrived.set(sessionId, resolve));
      }
      if (flags.has("many_chunks")) {
        // More of the reply than the client's event channel holds, then the reply right behind it.
        for (let i = 0; i < 300; ++i) {
          await update({ sessionUpdate: "agent_message_chunk", messageId, content: { type: "text", text: ` ${i}` } });
        }
        note({ method: "replying", params: {} });
      }
      // A reply that names no stop reason, as a careless harness may send.
      if (text.includes("[no-stop-reason]")) return {};
      const stop = /\[stop:(\w+)\]/.exec(text);
      return { stopReason: stop ? stop[1] : "end_turn" };
    } finally {
      prompts.delete(sessionId);
    }
  });

if (flags.has("auth_status")) {
  // Sent before anything else, so leases created later see it at once.
  raw(JSON.stringify({ jsonrpc: "2.0", method: "_auth/status_update",
    params: { authStatus: { kind: "signed_in", label: "tester@example.com", account: { plan: "pro" } } } }));
}

// What the SDK writes passes through here on its way to stdout, so that a scenario can act once
// the reply to a request is in the pipe (the client then reads it before anything the agent
// writes later). Standard output is a pipe, which Node writes synchronously on Linux: once the
// write returns, the line is in the pipe, and nothing waits in a buffer of ours when the agent
// exits.
const output = Writable.toWeb(new Writable({
  write(chunk, encoding, done) {
    process.stdout.write(chunk);
    if (replyWaiters.size > 0) {
      const message = JSON.parse(Buffer.from(chunk).toString());
      replyWaiters.get(message.id)?.();
      replyWaiters.delete(message.id);
    }
    done();
  },
}));
const input = Readable.toWeb(process.stdin);
const connection = app.connect(acp.ndJsonStream(output, input));
connection.closed.then(() => process.exit(0));
