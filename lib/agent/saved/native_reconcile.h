#pragma once

// Fitting a reopened conversation's saved transcript to the history the harness replays. The
// saved items carry the ids the user saw; the native ones the harness's ids. The user messages are
// aligned first (equal texts, one contiguous run of native messages), then the agent's texts turn
// by turn; the live messages take the saved ids, and the two lists merge with the native items in
// their places and what only the app knew kept among them. When the user messages cannot be
// aligned the saved transcript stays; when the merge contradicts the saved order it fails.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "agent/records/harness.h"
#include "agent/saved/snapshot.h"
#include "base/result.h"

namespace zephrin::agent {

inline constexpr std::string_view kSavedMessagesDiffer =
    "Some saved messages are missing or different in the agent's history. New messages continue "
    "from the "
    "agent's history.";
inline constexpr std::string_view kNativeOrderChanged =
    "Native history ordering changed; the saved app transcript is retained";

// Native message id -> saved message id.
using MessageAlignment = std::unordered_map<std::string, std::string>;
enum class AlignmentFailure { NoAlignment, Ambiguous };

// Aligns the saved user messages (those not in `identity`'s controls) with the native ones. With
// `strict_ids`, a saved message whose recorded native id is among the native messages matches only
// that one. Anchored: the native messages must all be used, from the first.
std::variant<MessageAlignment, AlignmentFailure> reconcile_native_messages(
    const std::vector<JournalItem>& saved, const std::vector<JournalItem>& native,
    const Identity& identity, bool strict_ids, bool anchored);

// Turn key -> the (id, text) of the turn's agent texts that have a recorded native id, in order.
using TurnTexts = std::map<std::string, std::vector<std::pair<std::string, std::string>>>;
TurnTexts group_turn_texts(const std::set<std::string>& controls,
                           const std::vector<JournalItem>& items, const MessageAlignment& alignment,
                           const std::unordered_map<std::string, std::string>& recorded_native);

// The user messages that may be missing from the native history: not the agent's, not accepted,
// no native id.
std::set<std::string> pending_message_ids(const Identity& identity);

// The native items in their order, each in the place of the saved item with its id, and the saved
// items that the native history lacks kept among them in saved order.
Result<std::vector<JournalItem>> check_native_history_order(const std::vector<JournalItem>& saved,
                                                            const std::vector<JournalItem>& native,
                                                            const Identity& saved_identity);

// The live journal state of a connection that the reconciliation updates.
struct LiveJournal {
    Identity identity;
    // The saved identity kept as the base when the saved transcript stays.
    std::optional<Identity> base;
    std::uint64_t revision = 0;

    // Records the alias; the live message with `previous` takes `id`, keeps `previous` as its
    // native id and counts as accepted.
    void rename_message(const std::string& previous, const std::string& id);
};

struct Reconciled {
    std::vector<JournalItem> items;
    std::optional<std::string> notice;
};

Result<Reconciled> reconcile_with_native_history(const Snapshot& saved,
                                                 std::vector<JournalItem> native, LiveJournal& live,
                                                 Harness harness);

inline constexpr std::string_view kForkMismatch =
    "The native fork does not match the selected user boundary; the original conversation is "
    "retained";

// The transcript of a session forked just before an edited message, reconciled with the saved
// items up to that message (`boundary`): the new session must reproduce the boundary's user
// messages from its start. The new session's messages take the saved ids in `fresh`; `old` is the
// connection's record before the fork.
Result<std::vector<JournalItem>> reconcile_fork_boundary(const std::vector<JournalItem>& boundary,
                                                         std::vector<JournalItem> native,
                                                         const Identity& old, LiveJournal& fresh,
                                                         Harness harness);

}  // namespace zephrin::agent
