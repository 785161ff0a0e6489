#include "agent/upgrades/helper_scripts.h"

namespace zephrin::agent {
namespace {

constexpr std::string_view kPiAcp = R"JS(#!/usr/bin/env node
// pi ACP adapter: speaks the Agent Client Protocol (version 1, newline-delimited JSON on standard
// input and output) and drives one Pi process per session in Pi's RPC mode.
import { spawn } from "node:child_process";
import { mkdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { homedir } from "node:os";
import { dirname, isAbsolute, join } from "node:path";
import { randomUUID } from "node:crypto";
import readline from "node:readline";

const PI_COMMAND = process.env.PI_ACP_PI_COMMAND || "pi";
const PI_EXTENSION = process.env.PI_ACP_PI_EXTENSION || "";
const DEV = process.env.PI_ACP_DEV === "1";
const REFRESH_INTERVAL_MS = 4 * 60 * 60 * 1000;
const AUTH_MESSAGE = "Configure an API key or log in with an OAuth provider.";
const AUTH_METHODS = [{ id: "pi_terminal_login", name: "Log in to Pi", type: "terminal", args: ["--terminal-login"] }];
const PROVIDER_NAMES = { openrouter: "OpenRouter", openai: "OpenAI", anthropic: "Anthropic", google: "Google",
  xai: "xAI", deepseek: "DeepSeek", groq: "Groq", mistral: "Mistral" };

if (process.argv[2] === "--terminal-login") {
  const child = spawn(PI_COMMAND, [], { stdio: "inherit" });
  child.on("error", (error) => {
    process.stderr.write(`Cannot run the Pi command "${PI_COMMAND}" (${error.code ?? error.message}). ` +
      "Install Pi with npm install -g @earendil-works/pi-coding-agent.\n");
    process.exit(1);
  });
  child.on("exit", (code) => process.exit(code ?? 1));
} else {
  serve();
}

function providerName(id) {
  return PROVIDER_NAMES[id] ?? id.split(/[-_]/).filter(Boolean).map((w) => w[0].toUpperCase() + w.slice(1)).join(" ");
}

function sessionMapPath() {
  return join(homedir(), ".pi", "pi-acp", "session-map.json");
}

function readSessionMap() {
  try {
    const map = JSON.parse(readFileSync(sessionMapPath(), "utf8"));
    if (map.version === 1 && map.sessions && typeof map.sessions === "object") return map;
  } catch {}
  return { version: 1, sessions: {} };
}

function remember(sessionId, cwd, sessionFile) {
  const map = readSessionMap();
  map.sessions[sessionId] = { sessionId, cwd, sessionFile, updatedAt: new Date().toISOString() };
  const path = sessionMapPath();
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path + ".partial", JSON.stringify(map));
  renameSync(path + ".partial", path);
}

class ProtocolError extends Error {
  constructor(code, message, data) {
    super(message);
    this.code = code;
    this.data = data;
  }
}

const looksLikeAuth = (text) => /api key|apikey|missing key|no key|not configured|unauthorized|authentication|permission denied|forbidden|401|403/i.test(text);
const authRequired = () => new ProtocolError(-32000, AUTH_MESSAGE, { authMethods: AUTH_METHODS });

function piFailure(error) {
  const text = String(error?.message ?? error);
  if (error?.piAcp) return new ProtocolError(-32603, text, { piAcp: error.piAcp });
  if (looksLikeAuth(text)) return authRequired();
  return new ProtocolError(-32603, text);
}

// One Pi process in RPC mode.
class Pi {
  constructor(cwd, sessionFile) {
    const args = ["--mode", "rpc", "--no-themes"];
    if (sessionFile) args.push("--session", sessionFile);
    if (PI_EXTENSION) args.push("--extension", PI_EXTENSION);
    this.pending = new Map();
    this.nextId = 1;
    this.listeners = new Set();
    this.child = spawn(PI_COMMAND, args, { cwd, stdio: ["pipe", "pipe", "inherit"], env: process.env });
    this.child.on("error", (error) => this.fail({ processError: "spawn", code: error.code, details: error.message }, error.message));
    this.child.on("exit", (code) => this.fail({ processError: "exited", details: `pi exited with status ${code}` },
      `pi exited with status ${code}`));
    readline.createInterface({ input: this.child.stdout }).on("line", (line) => {
      let message;
      try { message = JSON.parse(line); } catch { return; }
      if (message.type === "response" && this.pending.has(message.id)) {
        const { resolve, reject } = this.pending.get(message.id);
        this.pending.delete(message.id);
        if (message.success === false) reject(new Error(message.error ?? "pi request failed"));
        else resolve(message.data);
        return;
      }
      for (const listener of this.listeners) listener(message);
    });
  }
  fail(piAcp, text) {
    this.dead = true;
    for (const { reject } of this.pending.values()) reject(Object.assign(new Error(text), { piAcp }));
    this.pending.clear();
    for (const listener of this.listeners) listener({ type: "pi_exit", text, piAcp });
  }
  request(type, params = {}) {
    if (this.dead) return Promise.reject(Object.assign(new Error("pi is not running"), { piAcp: { processError: "exited", details: "pi is not running" } }));
    const id = String(this.nextId++);
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.child.stdin.write(JSON.stringify({ id, type, ...params }) + "\n");
    });
  }
  stop() {
    this.dead = true;
    this.child.kill();
  }
}

function serve() {
  const sessions = new Map();
  const clientPending = new Map();
  let lastRefresh = 0;

  const send = (message) => process.stdout.write(JSON.stringify({ jsonrpc: "2.0", ...message }) + "\n");
  const notify = (method, params) => send({ method, params });
  const update = (sessionId, update) => notify("session/update", { sessionId, update });

  async function configOptions(session) {
    const models = (await session.pi.request("get_available_models"))?.models ?? [];
    session.models = models;
    const groups = [];
    for (const m of models) {
      let group = groups.find((g) => g.provider === m.provider);
      if (!group) groups.push((group = { provider: m.provider, name: providerName(m.provider), options: [] }));
      group.options.push({ value: `${m.provider}/${m.id}`, name: String(m.name ?? m.id).replace(/^[^:]*: /, "") });
    }
    const state = await session.pi.request("get_state");
    session.state = state;
    const current = state?.model ? `${state.model.provider}/${state.model.id}` : groups[0]?.options[0]?.value ?? null;
    return [
      { id: "model", name: "Model", type: "select", currentValue: current,
        options: groups.map((g) => ({ group: g.provider, name: g.name, options: g.options })) },
      { id: "thought_level", name: "Thinking", type: "select", currentValue: state?.thinkingLevel ?? "medium",
        options: ["off", "minimal", "low", "medium", "high"].map((v) => ({ value: v, name: v })) },
    ];
  }

  async function publishConfig(session) {
    try { update(session.id, { sessionUpdate: "config_option_update", configOptions: await configOptions(session) }); } catch {}
  }

  async function refreshModels() {
    const live = [...sessions.values()].filter((s) => !s.pi.dead);
    if (!PI_EXTENSION || Date.now() - lastRefresh < REFRESH_INTERVAL_MS || live.length === 0) return;
    lastRefresh = Date.now();
    try { await live[0].pi.request("prompt", { message: "/zephrin-refresh-models" }); } catch {}
    for (const [i, session] of live.entries()) {
      if (i > 0) { try { await session.pi.request("prompt", { message: "/zephrin-refresh-models saved" }); } catch {} }
      await publishConfig(session);
    }
  }

  function attach(session) {
    session.counter = session.counter ?? 0;
    session.pi.listeners.add((event) => {
      const turn = session.turn;
      switch (event.type) {
        case "message_update": {
          const delta = event.assistantMessageEvent;
          if (!turn) break;
          if (!turn.agentId) turn.agentId = `pi-agent-${++session.counter}`;
          if (delta?.type === "text_delta")
            update(session.id, { sessionUpdate: "agent_message_chunk", messageId: turn.agentId, content: { type: "text", text: delta.delta } });
          else if (delta?.type === "thinking_delta")
            update(session.id, { sessionUpdate: "agent_thought_chunk", content: { type: "text", text: delta.delta } });
          break;
        }
        case "tool_execution_start":
          update(session.id, { sessionUpdate: "tool_call", toolCallId: event.toolCallId, title: event.toolName, status: "in_progress", rawInput: event.args });
          break;
        case "tool_execution_end":
          update(session.id, { sessionUpdate: "tool_call_update", toolCallId: event.toolCallId, status: event.isError ? "failed" : "completed" });
          break;
        case "message_start":
          if (event.message?.role === "user" && turn?.steer) {
            const steer = turn.steer;
            turn.steer = null;
            // The steered input is a user message of the conversation like any other: forks count it.
            (session.userNumbers ??= []).push((session.counter = (session.counter ?? 0) + 1));
            update(session.id, { sessionUpdate: "user_message_chunk", messageId: steer.messageId, content: { type: "text", text: steer.text } });
            turn.agentId = null;
            steer.resolve({ outcome: "injected" });
          }
          break;
        case "auto_compaction_end":
        case "compaction_end":
          if (!event.aborted) update(session.id, { sessionUpdate: "compaction_update", status: "completed" });
          break;
        case "agent_end":
          if (turn && !turn.continuing) finishTurn(session, turn.cancelled ? "cancelled" : "end_turn");
          else if (turn) turn.continuing = false;
          break;
        case "pi_exit":
          if (turn) turn.reject(piFailure(Object.assign(new Error(event.text), { piAcp: event.piAcp })));
          break;
      }
    });
  }

  function finishTurn(session, stopReason) {
    const turn = session.turn;
    if (!turn) return;
    session.turn = null;
    if (turn.steer) turn.steer.reject(new ProtocolError(-32603, "Pi stopped before taking the message"));
    turn.resolve({ stopReason });
  }

  async function openSession(cwd, sessionFile, id) {
    if (typeof cwd !== "string" || !isAbsolute(cwd)) throw new ProtocolError(-32602, "cwd must be an absolute path: " + cwd);
    const session = { id: id ?? randomUUID(), cwd, pi: new Pi(cwd, sessionFile), steering: Promise.resolve() };
    attach(session);
    const state = await session.pi.request("get_state").catch((e) => { throw piFailure(e); });
    session.file = state?.sessionFile ?? sessionFile ?? null;
    sessions.set(session.id, session);
    if (session.file) remember(session.id, cwd, session.file);
    return session;
  }

  function known(params) {
    const session = sessions.get(params?.sessionId);
    if (!session) throw new ProtocolError(-32602, "Unknown session: " + params?.sessionId);
    return session;
  }

  const handlers = {
    async initialize() {
      return {
        protocolVersion: 1,
        agentInfo: { name: "pi-acp", title: "pi ACP adapter", version: "1.0.0" },
        authMethods: AUTH_METHODS,
        agentCapabilities: {
          loadSession: true,
          promptCapabilities: { image: true, audio: false, embeddedContext: true },
          sessionCapabilities: { list: {}, delete: {}, fork: {}, close: {} },
        },
        _meta: { steering: { supported: true } },
      };
    },
    async authenticate() { return {}; },
    async "session/new"(params) {
      const session = await openSession(params?.cwd);
      const configOptionsNow = await configOptions(session).catch((e) => { throw piFailure(e); });
      if (session.models.length === 0) {
        sessions.delete(session.id);
        session.pi.stop();
        throw authRequired();
      }
      setImmediate(() => {
        // A new session holds nothing yet; the window is the current model's.
        const current = session.state?.model;
        const known = session.models.find((m) => m.provider === current?.provider && m.id === current?.id);
        const size = Number(current?.contextWindow ?? known?.contextWindow ?? 0);
        update(session.id, { sessionUpdate: "usage_update", used: 0, size: Number.isFinite(size) ? size : 0 });
        refreshModels();
        update(session.id, { sessionUpdate: "available_commands_update", availableCommands: [] });
      });
      return { sessionId: session.id, configOptions: configOptionsNow };
    },
    async "session/load"(params) {
      const saved = readSessionMap().sessions[params?.sessionId];
      if (!saved) throw new ProtocolError(-32602, "Unknown session: " + params?.sessionId);
      const session = await openSession(params.cwd ?? saved.cwd, saved.sessionFile, saved.sessionId);
      return { configOptions: await configOptions(session).catch((e) => { throw piFailure(e); }) };
    },
    async "session/list"(params) {
      const all = Object.values(readSessionMap().sessions).filter((s) => !params?.cwd || s.cwd === params.cwd);
      return { sessions: all.map((s) => ({ sessionId: s.sessionId, cwd: s.cwd, updatedAt: s.updatedAt })) };
    },
    async "session/delete"(params) {
      const map = readSessionMap();
      delete map.sessions[params?.sessionId];
      const path = sessionMapPath();
      mkdirSync(dirname(path), { recursive: true });
      writeFileSync(path, JSON.stringify(map));
      sessions.get(params?.sessionId)?.pi.stop();
      sessions.delete(params?.sessionId);
      return {};
    },
    async "session/close"(params) {
      const session = known(params);
      session.pi.stop();
      sessions.delete(session.id);
      return {};
    },
    async "session/cancel"(params) {
      const session = sessions.get(params?.sessionId);
      if (!session?.turn) return null;
      session.turn.cancelled = true;
      if (session.turn.steer) {
        session.turn.steer.reject(new ProtocolError(-32603, "Stopped before Pi took the message"));
        session.turn.steer = null;
      }
      await session.pi.request("abort").catch(() => {});
      return null;
    },
    async "session/prompt"(params) {
      const session = known(params);
      const text = (params.prompt ?? []).filter((b) => b.type === "text").map((b) => b.text).join("");
      const images = (params.prompt ?? []).filter((b) => b.type === "image").map((b) => ({ type: "image", data: b.data, mimeType: b.mimeType }));
      const userNumber = (session.counter = (session.counter ?? 0) + 1);
      (session.userNumbers ??= []).push(userNumber);
      const userId = `pi-user-${userNumber}`;
      return new Promise((resolve, reject) => {
        session.turn = { resolve, reject, userId, agentId: null, cancelled: false, steer: null };
        session.pi.request("prompt", { message: text, images }).catch((e) => {
          session.turn = null;
          reject(piFailure(e));
        });
      });
    },
    async "session/set_config_option"(params) {
      const session = known(params);
      if (params.configId === "model") {
        const [provider, ...rest] = String(params.value).split("/");
        await session.pi.request("set_model", { provider, modelId: rest.join("/") }).catch((e) => { throw piFailure(e); });
      } else if (params.configId === "thought_level") {
        await session.pi.request("set_thinking_level", { level: params.value }).catch((e) => { throw piFailure(e); });
      } else {
        throw new ProtocolError(-32602, "Unknown configuration option: " + params.configId);
      }
      return { configOptions: await configOptions(session) };
    },
    async "session/set_model"(params) {
      return handlers["session/set_config_option"]({ sessionId: params.sessionId, configId: "model", value: params.modelId });
    },
    async "session/set_mode"() { return {}; },
    async "session/fork"(params) {
      const source = sessions.get(params?.sessionId);
      const messageId = params?._meta?.rezararez?.air?.fork?.messageId;
      if (!source?.file || typeof messageId !== "string")
        throw new ProtocolError(-32602, "Fork needs a loaded session and the message to keep last");
      const number = Number(messageId.replace(/^pi-agent-/, ""));
      if (!messageId.startsWith("pi-agent-") || !(number <= (source.counter ?? 0)))
        throw new ProtocolError(-32602, "Unknown message: " + messageId);
      const usersBefore = (source.userNumbers ?? []).filter((n) => n < number).length;
      const pi = new Pi(params.cwd ?? source.cwd, source.file);
      try {
        const points = (await pi.request("get_fork_messages"))?.messages ?? [];
        const point = points[usersBefore];
        const forked = point ? await pi.request("fork", { entryId: point.entryId }) : await pi.request("clone");
        const state = await pi.request("get_state");
        if (!state?.sessionId || !state?.sessionFile) throw new Error("pi did not report the new session");
        remember(state.sessionId, params.cwd ?? source.cwd, state.sessionFile);
        return { sessionId: state.sessionId, ...(forked ?? {}) };
      } catch (e) {
        throw piFailure(e);
      } finally {
        pi.stop();
      }
    },
    async "_session/steering"(params) {
      const session = known(params);
      const previous = session.steering;
      const asked = session.turn;
      let done;
      session.steering = new Promise((r) => (done = r));
      await previous;
      try {
        const turn = session.turn;
        // The turn it was meant for was stopped, or another one began, while earlier input waited.
        if (asked && (asked.cancelled || turn !== asked)) throw new ProtocolError(-32603, "Pi stopped before taking the message");
        if (!turn) return { outcome: "promptRequired" };
        if (turn.cancelled) throw new ProtocolError(-32603, "Pi stopped before taking the message");
        const text = (params.prompt ?? []).filter((b) => b.type === "text").map((b) => b.text).join("");
        return await new Promise((resolve, reject) => {
          turn.steer = { text, messageId: params?._meta?.zephrin?.messageId, resolve, reject };
          turn.continuing = true;
          session.pi.request("abort").then(() => session.pi.request("prompt", { message: text }))
            .catch((e) => { turn.steer = null; reject(piFailure(e)); });
        });
      } finally {
        done();
      }
    },
    async "_pi/crash"() {
      if (DEV) process.exit(70);
      throw new ProtocolError(-32601, "Method not found");
    },
  };

  readline.createInterface({ input: process.stdin }).on("line", async (line) => {
    let message;
    try { message = JSON.parse(line); } catch { return; }
    if (message.id !== undefined && message.method === undefined) {
      const waiter = clientPending.get(message.id);
      clientPending.delete(message.id);
      waiter?.(message);
      return;
    }
    if (message.method === "_models/refresh") { refreshModels(); return; }
    const handler = handlers[message.method];
    if (message.id === undefined) {
      if (handler) handler(message.params).catch(() => {});
      return;
    }
    if (!handler) { send({ id: message.id, error: { code: -32601, message: "Method not found" } }); return; }
    inFlight++;
    try {
      send({ id: message.id, result: (await handler(message.params)) ?? null });
    } catch (error) {
      const e = error instanceof ProtocolError ? error : piFailure(error);
      send({ id: message.id, error: { code: e.code, message: e.message, ...(e.data ? { data: e.data } : {}) } });
    } finally {
      inFlight--;
      if (closing && inFlight === 0) shutdown();
    }
  });
  // The client closed its side: answer what is under way, then stop every Pi process.
  let inFlight = 0;
  let closing = false;
  const shutdown = () => {
    for (const session of sessions.values()) session.pi.stop();
    process.exit(0);
  };
  process.stdin.on("end", () => {
    closing = true;
    if (inFlight === 0) shutdown();
  });
}
)JS";

}  // namespace

std::string_view pi_acp_script() {
    return kPiAcp;
}

}  // namespace zephrin::agent
