/*
 * Carries four JavaScript helpers as string constants and gives callers their base names, their
 * sources and the file names that belong to the current sources. The usage, catalog and history
 * scripts are stand-alone Node programs: the answer is one JSON text on stdout, and a failure is a
 * message on stderr with exit code 1. The Pi script is instead a module whose default export
 * registers a command. A new helper needs an enum value, a case in both switches and an entry in
 * the file name list. No script text may contain the sequence that closes its raw string.
 */
#include "agent/upgrades/helper_scripts.h"

#include "agent/adapter_install.h"

namespace zephrin::agent {
namespace {

// The argument is trimmed before the comparison, so " saved " also counts as saved; that path
// refreshes with network off and sets no timer. Any other argument, or none, refreshes over the
// network and signals an abort after 15 seconds. The finally block clears the timer on success and
// on failure, so it can't fire after the refresh has ended. The registry of the command context is
// preferred, with the one on pi as the fallback.
constexpr std::string_view kPiRefreshModels =
    R"JS(// Registers the command that refreshes Pi's model catalogs; "saved" rereads what another Pi saved.
export default function zephrinRefreshModels(pi) {
  pi.registerCommand("zephrin-refresh-models", {
    description: "Refresh model catalogs",
    handler: async (args, ctx) => {
      const registry = ctx?.modelRegistry ?? pi.modelRegistry;
      if (String(args ?? "").trim() === "saved") {
        await registry.refresh({ network: false });
        return;
      }
      const controller = new AbortController();
      const timer = setTimeout(() => controller.abort(), 15000);
      try {
        await registry.refresh({ network: true, signal: controller.signal });
      } finally {
        clearTimeout(timer);
      }
    },
  });
}
)JS";

// The prompt is a generator that never yields, so a session opens and can be asked for usage
// without any message being sent. It loads no setting sources and is not persisted, which keeps
// the query apart from the user's own sessions. The usage function is called with the session as
// its this value, because it was taken off the object first. The session would stay open on its
// silent prompt, hence the explicit exit after writing. After 30 seconds the timer ends the
// process with code 1; unref keeps the timer alone from holding the process open.
constexpr std::string_view kClaudeUsage =
    R"JS(// Prints the Claude account's plan usage as one JSON text.
import { pathToFileURL } from "node:url";

const timer = setTimeout(() => {
  process.stderr.write("Claude did not report usage\n");
  process.exit(1);
}, 30000);
timer.unref();

try {
  const sdk = await import(pathToFileURL(process.argv[2]).href);
  async function* silence() {
    await new Promise(() => {});
  }
  const options = { settingSources: [], persistSession: false };
  if (process.env.CLAUDE_CODE_EXECUTABLE) options.pathToClaudeCodeExecutable = process.env.CLAUDE_CODE_EXECUTABLE;
  const session = sdk.query({ prompt: silence(), options });
  // The SDK has offered the plan usage under a name marked experimental; either name serves.
  const read = session.usage ?? session.usage_EXPERIMENTAL_MAY_CHANGE_DO_NOT_RELY_ON_THIS_API_YET;
  if (typeof read !== "function") throw new Error("This Claude Agent SDK cannot report usage");
  const usage = await read.call(session, { skipBehaviors: true });
  process.stdout.write(JSON.stringify(usage));
  process.exit(0);
} catch (error) {
  process.stderr.write(String(error?.message ?? error) + "\n");
  process.exit(1);
}
)JS";

// Codex is asked over JSON lines on the stdio of its app-server: initialize first, then model/list
// in pages of 100 until no cursor comes back, so 250 models take three requests. Replies are
// matched to waiters by id. The first failure, including the child's exit, rejects all waiters and
// later requests, so none hangs. Claude is asked through an SDK session whose prompt stays pending
// until release is called. Both paths return the same record keys. After 40 seconds the deadline
// runs the closers, which kill the child or close the session, and exits with 1 a second later.
constexpr std::string_view kModelCatalog =
    R"JS(// Prints the model catalog of Codex or Claude as one JSON array of model records.
import { spawn } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { pathToFileURL } from "node:url";
import readline from "node:readline";

const [harness, manifest, cwd] = process.argv.slice(2);
const closers = [];

// Packages are found from the manifest as `import` finds them: the package itself, else the
// nearest node_modules folder above that holds it. Its entry is its `exports` for an import
// (most adapter packages export for `import` alone, which `require.resolve` refuses), else `main`.
function packageDir(name) {
  if (JSON.parse(readFileSync(manifest, "utf8")).name === name) return dirname(manifest);
  for (let dir = dirname(manifest); ; dir = dirname(dir)) {
    const candidate = join(dir, "node_modules", name);
    if (existsSync(join(candidate, "package.json"))) return candidate;
    if (dirname(dir) === dir) throw new Error(`Cannot find package ${name} from ${manifest}`);
  }
}
function importTarget(target) {
  if (typeof target === "string") return target;
  if (Array.isArray(target)) {
    for (const t of target) {
      const found = importTarget(t);
      if (found) return found;
    }
  } else if (target && typeof target === "object") {
    for (const [condition, value] of Object.entries(target)) {
      if (condition !== "import" && condition !== "node" && condition !== "default") continue;
      const found = importTarget(value);
      if (found) return found;
    }
  }
  return null;
}
function entryUrl(name) {
  const dir = packageDir(name);
  const pkg = JSON.parse(readFileSync(join(dir, "package.json"), "utf8"));
  let exported = pkg.exports;
  if (exported && typeof exported === "object" && !Array.isArray(exported) &&
      Object.keys(exported).some((key) => key.startsWith(".")))
    exported = exported["."];
  const target = exported === undefined ? (pkg.main ?? "index.js") : importTarget(exported);
  if (!target) throw new Error(`Package ${name} exports nothing to import`);
  return pathToFileURL(join(dir, target)).href;
}
const deadline = setTimeout(() => {
  for (const close of closers) {
    try { close(); } catch {}
  }
  process.stderr.write("Model discovery timed out\n");
  process.exitCode = 1;
  setTimeout(() => process.exit(1), 1000).unref();
}, 40000);
deadline.unref();

const fastTier = (yes) => (yes ? [{ id: "fast", name: "Fast" }] : []);

async function codexModels() {
  const program = process.env.CODEX_PATH;
  const child = program
    ? spawn(program, ["app-server"], { cwd, stdio: ["pipe", "pipe", "ignore"] })
    : spawn(process.execPath, [join(packageDir("@openai/codex"), "bin/codex.js"), "app-server"],
        { cwd, stdio: ["pipe", "pipe", "ignore"] });
  closers.push(() => child.kill());
  const pending = new Map();
  let nextId = 1;
  let failure = null;
  const failAll = (error) => {
    failure = failure ?? error;
    for (const { reject } of pending.values()) reject(failure);
    pending.clear();
  };
  readline.createInterface({ input: child.stdout }).on("line", (line) => {
    let message;
    try { message = JSON.parse(line); } catch (error) { failAll(error); return; }
    const waiter = pending.get(message.id);
    if (!waiter) return;
    pending.delete(message.id);
    if (message.error) waiter.reject(new Error(message.error.message));
    else waiter.resolve(message.result);
  });
  child.on("exit", () => failAll(new Error("Model discovery connection closed")));
  const request = (method, params) => new Promise((resolve, reject) => {
    if (failure) return reject(failure);
    const id = nextId++;
    pending.set(id, { resolve, reject });
    child.stdin.write(JSON.stringify({ id, method, params }) + "\n");
  });
  await request("initialize", { clientInfo: { name: "zephrin-models", version: "1" } });
  const models = [];
  let cursor = null;
  do {
    const page = await request("model/list", { cursor, limit: 100, includeHidden: false });
    for (const m of page.data ?? []) {
      models.push({
        id: m.id, name: m.displayName, provider: null, capabilities_known: true,
        reasoning: (m.supportedReasoningEfforts ?? []).map((e) => e.reasoningEffort ?? e),
        default_reasoning: m.defaultReasoningEffort ?? null,
        service_tiers: fastTier((m.additionalSpeedTiers ?? []).includes("fast")),
      });
    }
    cursor = page.nextCursor ?? null;
  } while (cursor);
  child.kill();
  return models;
}

async function claudeModels() {
  const sdk = await import(entryUrl("@anthropic-ai/claude-agent-sdk"));
  const adapter = await import(entryUrl("@agentclientprotocol/claude-agent-acp"));
  // Newer adapters keep their settings reader to themselves: the catalog is then the SDK's own,
  // unfiltered by the user's allowed models.
  const settings = typeof adapter.SettingsManager === "function"
    ? new adapter.SettingsManager(cwd, { logger: { log() {}, error() {} } }) : null;
  await settings?.initialize?.();
  let release;
  const input = (async function* () { await new Promise((resolve) => (release = resolve)); })();
  const session = sdk.query({
    prompt: input,
    options: {
      cwd, persistSession: false, settingSources: ["user", "project", "local"], hooks: {}, allowedTools: [],
      mcpServers: {}, strictMcpConfig: true,
      pathToClaudeCodeExecutable: process.env.CLAUDE_CODE_EXECUTABLE ?? adapter.claudeCliPath?.(),
    },
  });
  closers.push(() => { release?.(); session.close?.(); });
  let models = await session.supportedModels();
  const available = settings?.getSettings?.().availableModels;
  if (Array.isArray(available) && adapter.filterAllowedModels) {
    const s = settings.getSettings();
    models = adapter.filterAllowedModels(models, available, s.modelOverrides, s.deniedModels);
  }
  release?.();
  session.close?.();
  return models.map((m) => ({
    id: m.value, name: m.displayName, provider: null, capabilities_known: true,
    reasoning: m.supportedEffortLevels ?? [], default_reasoning: null, service_tiers: fastTier(m.supportsFastMode),
  }));
}

try {
  const models = harness === "Codex" ? await codexModels() : await claudeModels();
  process.stdout.write(JSON.stringify(models));
  clearTimeout(deadline);
  process.exit(0);
} catch (error) {
  process.stderr.write(String(error?.message ?? error) + "\n");
  process.exitCode = 1;
  process.exit(1);
}
)JS";

// Without a message uuid, the chain is rebuilt by following parents back from the last message,
// then cut strictly between after and before. The human messages left must match the given prompts
// in number and content, images by position only, before index picks one. The fork ends at the
// nearest earlier user, assistant or system entry. Example: in u1, a1, u2, a2, u3 with after a1
// and before u3, the slice is u2, a2; one prompt must match u2, index 0 picks it, and the fork
// runs up to a1. The seen sets turn a parent cycle into an error.
constexpr std::string_view kClaudeHistory =
    R"JS(// Reads Claude's native history of a session: which user entries were not typed by a person, or
// forks the session just before an edited message. Never rewrites Claude's transcripts.
import { existsSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { pathToFileURL } from "node:url";

const manifest = process.argv[2];
const fail = (message) => { throw new Error(message); };

// Packages are found from the manifest as `import` finds them, entries by their `exports`.
function packageDir(name) {
  if (JSON.parse(readFileSync(manifest, "utf8")).name === name) return dirname(manifest);
  for (let dir = dirname(manifest); ; dir = dirname(dir)) {
    const candidate = join(dir, "node_modules", name);
    if (existsSync(join(candidate, "package.json"))) return candidate;
    if (dirname(dir) === dir) throw new Error(`Cannot find package ${name} from ${manifest}`);
  }
}
function importTarget(target) {
  if (typeof target === "string") return target;
  if (Array.isArray(target)) {
    for (const t of target) {
      const found = importTarget(t);
      if (found) return found;
    }
  } else if (target && typeof target === "object") {
    for (const [condition, value] of Object.entries(target)) {
      if (condition !== "import" && condition !== "node" && condition !== "default") continue;
      const found = importTarget(value);
      if (found) return found;
    }
  }
  return null;
}
function entryUrl(name) {
  const dir = packageDir(name);
  const pkg = JSON.parse(readFileSync(join(dir, "package.json"), "utf8"));
  let exported = pkg.exports;
  if (exported && typeof exported === "object" && !Array.isArray(exported) &&
      Object.keys(exported).some((key) => key.startsWith(".")))
    exported = exported["."];
  const target = exported === undefined ? (pkg.main ?? "index.js") : importTarget(exported);
  if (!target) throw new Error(`Package ${name} exports nothing to import`);
  return pathToFileURL(join(dir, target)).href;
}

// The session's native entries as the SDK's session import hands them to a store.
async function sessionEntries(sdk, session, cwd) {
  const entries = [];
  const store = { async append(_key, batch) { entries.push(...batch); }, async load() { return null; } };
  await sdk.importSessionToStore(session, store, { dir: cwd, includeSubagents: false });
  return entries;
}

async function readRequest() {
  let text = "";
  for await (const chunk of process.stdin) text += chunk;
  return JSON.parse(text);
}

function stripMetadata(text) {
  return text.replace(/<local-command-[a-z-]+>[\s\S]*?<\/local-command-[a-z-]+>/g, "")
    .replace(/<command-[a-z-]+>[\s\S]*?<\/command-[a-z-]+>/g, "").trim();
}

function contentBlocks(content) {
  if (typeof content === "string") content = [{ type: "text", text: content }];
  return (content ?? []).map((b) => {
    if (b.type === "text") return { type: "text", text: stripMetadata(b.text ?? "") };
    if (b.type === "image") return { type: "image" };
    return b;
  }).filter((b) => b.type !== "text" || b.text !== "");
}

function isHumanUser(entry) {
  if (entry?.type !== "user" || entry.isSidechain || entry.isMeta || entry.isCompactSummary) return false;
  if (entry.parentToolUseId || entry.parent_tool_use_id || entry.parentAgentId) return false;
  const origin = entry.origin?.kind ?? entry.message?.origin?.kind;
  if (origin) return origin === "human";
  return contentBlocks(entry.message?.content).some(
    (b) => b.type === "image" || (b.type === "text" && !b.text.startsWith("[Request interrupted by user")));
}

const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

// The content Claude keeps for a prompt sent as protocol content blocks: each text as a text
// block, each image as an image block (images then compare by position, as above), any other
// block as it was sent.
function promptContent(blocks) {
  return (blocks ?? []).map((b) => {
    if (b?.type === "text") return { type: "text", text: b.text ?? "" };
    if (b?.type === "image") return { type: "image" };
    return b;
  });
}

try {
  const request = await readRequest();
  const sdk = await import(entryUrl("@anthropic-ai/claude-agent-sdk"));
  const entries = new Map();
  for (const entry of await sessionEntries(sdk, request.session, request.cwd)) {
    if (entry.uuid) entries.set(entry.uuid, entry);
  }
  let answer;
  if (request.operation === "non-human-users") {
    answer = { uuids: [...entries.values()].filter((e) => e.type === "user" && !isHumanUser(e)).map((e) => e.uuid) };
  } else {
    const target = request.target ?? {};
    let selected;
    if (target.message) {
      selected = entries.get(target.message);
    } else {
      const messages = await sdk.getSessionMessages(request.session, { cwd: request.cwd, includeSystem: true });
      const chain = [];
      const seen = new Set();
      let uuid = messages.at(-1)?.uuid;
      while (uuid) {
        if (seen.has(uuid)) fail("Claude's saved history contains a cycle.");
        seen.add(uuid);
        const entry = entries.get(uuid);
        if (!entry) fail("Claude's saved history is incomplete. Reopen the conversation before editing.");
        chain.push(entry);
        uuid = entry.parentUuid ?? entry.logicalParentUuid;
      }
      chain.reverse();
      const changed = "The conversation changed. Reopen it before editing.";
      let start = 0;
      let end = chain.length;
      if (target.after) {
        const at = chain.findIndex((e) => e.uuid === target.after);
        if (at < 0) fail(changed);
        start = at + 1;
      }
      if (target.before) {
        const at = chain.findIndex((e) => e.uuid === target.before);
        if (at < 0) fail(changed);
        end = at;
      }
      if (end <= start) fail(changed);
      const candidates = chain.slice(start, end).filter(isHumanUser);
      const prompts = target.prompts ?? [];
      if (prompts.length === 0) fail("This message has no saved edit point yet.");
      if (candidates.length !== prompts.length)
        fail("Claude's saved messages have changed. Reopen the conversation before editing.");
      candidates.forEach((entry, i) => {
        const expected = contentBlocks(promptContent(prompts[i]));
        if (!same(contentBlocks(entry.message?.content), expected))
          fail("The sent message could not be matched to Claude's saved history. Reopen the conversation before editing.");
      });
      selected = candidates[target.index];
    }
    if (!isHumanUser(selected)) fail("This user message is not in Claude's saved history yet.");
    const seen = new Set();
    let uuid = selected.parentUuid;
    let boundary = null;
    while (uuid) {
      if (seen.has(uuid)) fail("Claude's saved history contains a cycle.");
      seen.add(uuid);
      const entry = entries.get(uuid);
      if (!entry) fail("Claude's saved edit boundary is incomplete.");
      if (["user", "assistant", "system"].includes(entry.type)) {
        boundary = entry;
        break;
      }
      uuid = entry.parentUuid;
    }
    answer = boundary ? (await sdk.forkSession(request.session, { cwd: request.cwd, upToMessageId: boundary.uuid })).sessionId : null;
  }
  process.stdout.write(JSON.stringify(answer));
} catch (error) {
  process.stderr.write(String(error?.message ?? error) + "\n");
  process.exitCode = 1;
}
)JS";

}  // namespace

// These base names are written out again in current_helper_file_names, so a rename has to be made
// in both places or the two will disagree about a script's file.
std::string_view helper_script_name(HelperScript script) {
    switch (script) {
        case HelperScript::PiRefreshModels:
            return "pi-refresh-models";
        case HelperScript::ClaudeUsage:
            return "claude-usage";
        case HelperScript::ModelCatalog:
            return "model-catalog";
        case HelperScript::ClaudeHistory:
            return "claude-history";
    }
    // Reached only by a value outside the four cases; the empty view means there is no such
    // script.
    return {};
}

// The returned view points into a string literal, so it stays valid for the whole run and the
// caller neither copies nor frees it.
std::string_view helper_script(HelperScript script) {
    switch (script) {
        // Loaded by Pi rather than run on its own: Pi calls the default export with its API
        // object, and the work happens when "zephrin-refresh-models" is invoked.
        case HelperScript::PiRefreshModels:
            return kPiRefreshModels;
        // Takes the path of the SDK's entry file as its first argument and turns it into a file
        // URL for import. CLAUDE_CODE_EXECUTABLE, when set, chooses the Claude program.
        case HelperScript::ClaudeUsage:
            return kClaudeUsage;
        // Takes the harness, the manifest path and the working directory, in that order. Only the
        // exact harness "Codex" selects Codex; any other value means Claude. CODEX_PATH, when set,
        // replaces the Codex program found from the manifest.
        case HelperScript::ModelCatalog:
            return kModelCatalog;
        // Takes the manifest path as its argument and one JSON request on stdin, which must be
        // closed before the script goes on. The operation "non-human-users" answers with an object
        // of uuids; any other operation forks and answers with the new session id, or with null
        // when nothing precedes the edited message.
        case HelperScript::ClaudeHistory:
            return kClaudeHistory;
    }
    return {};
}

// Each name is made from a base name and the full script text, so the list has to be given the
// same constants that helper_script returns. The array size is part of the return type and must
// grow with a new helper.
std::array<std::string, 5> current_helper_file_names() {
    // The pi-acp script is not a HelperScript case; its text comes from pi_acp_script, which is
    // why five names stand beside four helpers.
    return {adapter_file_name("pi-acp", pi_acp_script()),
            adapter_file_name("pi-refresh-models", kPiRefreshModels),
            adapter_file_name("claude-usage", kClaudeUsage),
            adapter_file_name("model-catalog", kModelCatalog),
            adapter_file_name("claude-history", kClaudeHistory)};
}

}  // namespace zephrin::agent
