#pragma once

// One entry per reader of outside input: each takes any bytes, runs them through the reader's
// public functions as the application does, and aborts on a broken promise (a validated record that
// cannot be written back and read again). The fuzz programs and the corpus replay test call these
// same functions, so what the fuzzer explores is what the suite replays.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zephrin::fuzz {

struct FuzzTarget {
    std::string_view name;  // also the corpus folder, fuzz/corpus/<name>/
    void (*run)(const std::uint8_t* data, std::size_t size);
};

// Adapter standard output: cut into lines, each line decoded as a JSON-RPC message.
void run_rpc_lines(const std::uint8_t* data, std::size_t size);
// The text of config.json: read, validated, written and read back.
void run_config(const std::uint8_t* data, std::size_t size);
// The stored session text: parsed, upgraded, read, cleaned, validated, written and read back.
void run_session_json(const std::uint8_t* data, std::size_t size);
// A saved conversation's snapshot: read past the version rule, written and read back.
void run_snapshot(const std::uint8_t* data, std::size_t size);
// The chat input store's records (a chat's queue, its chat record): read, written, read back.
void run_chat_input(const std::uint8_t* data, std::size_t size);
// harnesses.json in the state folder: read, written after an install, read back.
void run_harnesses(const std::uint8_t* data, std::size_t size);
// limits.json: read, written with every entry kept, read back.
void run_limits(const std::uint8_t* data, std::size_t size);
// A harness's session updates, one JSON value per line, turned into chat events.
void run_session_update(const std::uint8_t* data, std::size_t size);
// A harness's session file read by the usage import, and the import's saved state.
void run_usage_history(const std::uint8_t* data, std::size_t size);
// A harness's native session file projected across a compaction.
void run_native_history(const std::uint8_t* data, std::size_t size);
// The release feed's body.
void run_release_feed(const std::uint8_t* data, std::size_t size);
// A downloaded update archive unpacked into a staging folder.
void run_update_archive(const std::uint8_t* data, std::size_t size);
// An agent's markdown reply, parsed and converted for the text view.
void run_markdown(const std::uint8_t* data, std::size_t size);
// An agent's markdown reply as it streams in, parsed after every chunk as the text view does;
// the last document must be the one a whole parse of the final text gives.
void run_markdown_stream(const std::uint8_t* data, std::size_t size);
// Random edits made through the markdown preview to random markdown: the document's bytes are
// the same edits made on the source, and the rows end equal to a fresh build.
void run_markdown_preview(const std::uint8_t* data, std::size_t size);
// HTML converted for the text view.
void run_html(const std::uint8_t* data, std::size_t size);
// A program's output fed to the terminal, with a resize, scrolling and a selection.
void run_terminal_feed(const std::uint8_t* data, std::size_t size);
void run_model_catalog(const std::uint8_t* data, std::size_t size);
// npm's output when an install fails, and the redaction every shown or logged text goes through.
void run_npm_output(const std::uint8_t* data, std::size_t size);
// /proc/PID/stat texts, executable paths and /proc link targets.
void run_proc_inspection(const std::uint8_t* data, std::size_t size);
// The Codex app server's rate-limit answer and the Claude usage helper's.
void run_codex_limits(const std::uint8_t* data, std::size_t size);
// machines.json.
void run_machines(const std::uint8_t* data, std::size_t size);
// Skill files' front matter and skill mentions in a message.
void run_skills(const std::uint8_t* data, std::size_t size);
// An agent's message cut for the transcript.
void run_long_message(const std::uint8_t* data, std::size_t size);
// An SVG file checked for its preview.
void run_svg_preview(const std::uint8_t* data, std::size_t size);
// An image attachment's drawing record and label draft.
void run_drawing_record(const std::uint8_t* data, std::size_t size);
void run_chat_preferences(const std::uint8_t* data, std::size_t size);
// Git's status, branch and stash listings, and the two sides of a diff laid out as rows.
void run_git_output(const std::uint8_t* data, std::size_t size);
// A ".gitignore" (up to the first NUL) and paths matched against its rules.
void run_ignore_file(const std::uint8_t* data, std::size_t size);
// A typed needle (the first line) scored against texts (the other lines) with match positions.
void run_fuzzy(const std::uint8_t* data, std::size_t size);
// Text typed into a browser page's address field, resolved by the address rules.
void run_web_address(const std::uint8_t* data, std::size_t size);
// A file name in a folder whose listing page a browser page shows.
void run_folder_listing(const std::uint8_t* data, std::size_t size);
// The device list simctl prints: read, each device saved as a pane's state and read back.
void run_simctl_list(const std::uint8_t* data, std::size_t size);
// A ZIP file browsed as folders: every child's folder is in the tree, no path is both a file and
// a folder, and no entry path escapes the ZIP.
void run_zip_tree(const std::uint8_t* data, std::size_t size);
// A file name and its bytes: the kind and language of the name, the bytes decoded as a document.
void run_file_kind(const std::uint8_t* data, std::size_t size);
// Any bytes as a ZIP whose members the member view reads.
void run_zip_member(const std::uint8_t* data, std::size_t size);
// The application's reply frame to the ssh password helper.
void run_askpass_reply(const std::uint8_t* data, std::size_t size);
// The Codex app server's output lines while it is asked for the account, limits and models.
void run_codex_app_server(const std::uint8_t* data, std::size_t size);
// The orvik release host's "latest.txt" and checksum files.
void run_orvik_release(const std::uint8_t* data, std::size_t size);
// A chat image's stored marks and label draft: read, written and read back.
void run_annotation(const std::uint8_t* data, std::size_t size);
// Rows of history.sqlite3 listed and recorded over.
void run_history_rows(const std::uint8_t* data, std::size_t size);
// An adapter package's manifest, as the launch recipes read it.
void run_launch_recipes(const std::uint8_t* data, std::size_t size);
// The stored parts of a large document draft, reassembled when the session loads.
void run_draft_chunks(const std::uint8_t* data, std::size_t size);

// The clipboard's text and metadata as the platform layer reads them.
void run_clipboard_text(const std::uint8_t* data, std::size_t size);
// Images on the clipboard, attached by a chat and decoded into thumbnails.
void run_clipboard_images(const std::uint8_t* data, std::size_t size);

inline constexpr FuzzTarget kFuzzTargets[] = {
    {"rpc_lines", &run_rpc_lines},
    {"config", &run_config},
    {"session_json", &run_session_json},
    {"snapshot", &run_snapshot},
    {"chat_input", &run_chat_input},
    {"harnesses", &run_harnesses},
    {"limits", &run_limits},
    {"session_update", &run_session_update},
    {"usage_history", &run_usage_history},
    {"native_history", &run_native_history},
    {"release_feed", &run_release_feed},
    {"update_archive", &run_update_archive},
    {"markdown", &run_markdown},
    {"markdown_stream", &run_markdown_stream},
    {"html", &run_html},
    {"ignore_file", &run_ignore_file},
    {"fuzzy", &run_fuzzy},
    {"terminal_feed", &run_terminal_feed},
    {"model_catalog", &run_model_catalog},
    {"chat_preferences", &run_chat_preferences},
    {"git_output", &run_git_output},
    {"web_address", &run_web_address},
    {"folder_listing", &run_folder_listing},
    {"simctl_list", &run_simctl_list},
    {"zip_tree", &run_zip_tree},
    {"npm_output", &run_npm_output},
    {"proc_inspection", &run_proc_inspection},
    {"codex_limits", &run_codex_limits},
    {"machines", &run_machines},
    {"skills", &run_skills},
    {"long_message", &run_long_message},
    {"file_kind", &run_file_kind},
    {"zip_member", &run_zip_member},
    {"askpass_reply", &run_askpass_reply},
    {"codex_app_server", &run_codex_app_server},
    {"orvik_release", &run_orvik_release},
    {"annotation", &run_annotation},
    {"history_rows", &run_history_rows},
    {"launch_recipes", &run_launch_recipes},
    {"draft_chunks", &run_draft_chunks},
    {"markdown_preview", &run_markdown_preview},
    {"svg_preview", &run_svg_preview},
    {"drawing_record", &run_drawing_record},
    {"clipboard_text", &run_clipboard_text},
    {"clipboard_images", &run_clipboard_images},
};

}  // namespace zephrin::fuzz
