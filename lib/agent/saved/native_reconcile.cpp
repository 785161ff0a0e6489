/*
 * Fits a saved transcript to the history a harness replays, either for a reopened conversation or
 * for a fork. Both entry points take the same path: align the user messages, pair the agent's
 * texts, rename the live messages and the native items to the saved ids, then merge the two lists
 * by id. The order is binding, since the texts are paired under the native ids and the merge
 * recognises items only once the ids agree. They differ when the alignment fails: reopening keeps
 * the saved items, forking returns an error.
 */
#include "agent/saved/native_reconcile.h"

#include <memory>
#include <unordered_set>

namespace zephrin::agent {
namespace {

struct UserMessage {
    // Points into the caller's list, which must outlive this record.
    const std::string* id;
    int text;  // interned
};

// One matched pair, chained to the pairs before it; chains are shared between cells.
struct Link {
    std::size_t saved;
    std::size_t native;
    std::shared_ptr<const Link> previous;
};

// The best way found so far to reach one column: how many pairs it has, which pairs, and whether a
// different set of pairs reaches the same count.
struct Cell {
    std::uint64_t count = 0;
    std::shared_ptr<const Link> chain;
    bool ambiguous = false;
};

// Compares from the newest pair backwards. Chains often share their tail, so the walk ends as soon
// as both sides reach the same link, or both reach the end.
bool same_chain(const Link* a, const Link* b) {
    while (a != b) {
        if (!a || !b || a->saved != b->saved || a->native != b->native)
            return false;
        a = a->previous.get();
        b = b->previous.get();
    }
    return true;
}

// A row of the table: reachable columns only.
using Row = std::map<std::size_t, Cell>;

// Keeps the candidate with more pairs. An equal count with other pairs marks the cell ambiguous
// instead of picking one, while a larger count replaces the cell together with its mark.
void offer(Row& row, std::size_t column, Cell candidate) {
    auto [it, fresh] = row.try_emplace(column, candidate);
    if (fresh)
        return;
    Cell& cell = it->second;
    if (candidate.count > cell.count) {
        cell = std::move(candidate);
    } else if (candidate.count == cell.count) {
        if (cell.ambiguous || candidate.ambiguous ||
            !same_chain(cell.chain.get(), candidate.chain.get()))
            cell.ambiguous = true;
    }
}

const std::string& item_id(const JournalItem& item) {
    return journal_item_id(item);
}

std::unordered_map<std::string, std::string> recorded_native_ids(const Identity& identity) {
    std::unordered_map<std::string, std::string> out;
    for (const Message& m : identity.messages) {
        if (m.native)
            out[m.id] = *m.native;
    }
    return out;
}

// Only user messages and agent texts are renamed; an item of another kind keeps its id.
void rename_item(JournalItem& item, const std::string& id) {
    if (auto* user = std::get_if<journal_item::User>(&item))
        user->id = id;
    if (auto* text = std::get_if<journal_item::Text>(&item))
        text->id = id;
}

}  // namespace

std::set<std::string> pending_message_ids(const Identity& identity) {
    std::set<std::string> out;
    for (const Message& m : identity.messages) {
        if (!m.agent && !m.accepted && !m.native)
            out.insert(m.id);
    }
    return out;
}

std::variant<MessageAlignment, AlignmentFailure> reconcile_native_messages(
    const std::vector<JournalItem>& saved, const std::vector<JournalItem>& native,
    const Identity& identity, bool strict_ids, bool anchored) {
    std::unordered_map<std::string_view, int> texts;
    auto intern = [&](const std::string& text) {
        // The size is read before the insertion, so a new text gets the next free number and a
        // known one its old number. Equal numbers therefore mean equal texts. The keys are views
        // into `saved` and `native`, which stay unchanged during the call.
        return texts.try_emplace(text, static_cast<int>(texts.size())).first->second;
    };
    std::vector<UserMessage> saved_users, native_users;
    for (const JournalItem& item : saved) {
        if (auto* user = std::get_if<journal_item::User>(&item);
            user && !identity.controls.count(user->id))
            saved_users.push_back({&user->id, intern(user->text)});
    }
    std::unordered_set<std::string_view> native_ids;
    for (const JournalItem& item : native) {
        if (auto* user = std::get_if<journal_item::User>(&item)) {
            native_users.push_back({&user->id, intern(user->text)});
            native_ids.insert(user->id);
        }
    }
    const std::set<std::string> pending = pending_message_ids(identity);
    const auto recorded = recorded_native_ids(identity);
    const std::size_t n = native_users.size();

    // A recorded native id binds only if the replay contains it. Otherwise the text alone decides,
    // so a history replayed under new ids can still be aligned.
    auto matches = [&](const UserMessage& s, const UserMessage& m) {
        if (s.text != m.text)
            return false;
        if (!strict_ids)
            return true;
        auto rec = recorded.find(*s.id);
        if (rec == recorded.end() || !native_ids.count(rec->second))
            return true;
        return *m.id == rec->second;
    };

    // Column j means that the next native message to be used is number j. Starting with every
    // column open lets the run begin anywhere, even after the last message; anchored, it can begin
    // only at 0.
    Row row;
    if (anchored) {
        row.emplace(0, Cell{});
    } else {
        for (std::size_t j = 0; j <= n; ++j)
            row.emplace(j, Cell{});
    }
    // Each saved message either pairs with native message j and moves to j + 1, or, if pending, is
    // passed over and stays at j. No step skips a native message, which keeps the run contiguous.
    // A saved message that can do neither ends its path, and an empty row means that no alignment
    // is left. Example: two pending messages "a" against one native "a" reach column 1 with one
    // pair each, through different links, so the cell becomes ambiguous.
    for (std::size_t i = 0; i < saved_users.size(); ++i) {
        const UserMessage& s = saved_users[i];
        bool may_be_missing = pending.count(*s.id) > 0;
        Row next;
        for (const auto& [j, cell] : row) {
            if (may_be_missing)
                offer(next, j, cell);
            if (j < n && matches(s, native_users[j])) {
                offer(next, j + 1,
                      Cell{cell.count + 1, std::make_shared<const Link>(Link{i, j, cell.chain}),
                           cell.ambiguous});
            }
        }
        row = std::move(next);
    }

    // Anchored, only column n counts, as every native message must be used. Otherwise the run may
    // end in any column and the most pairs win. With no saved messages, all columns tie at 0 with
    // equal, empty chains, which gives an empty alignment and not an ambiguous one.
    std::optional<Cell> result;
    if (anchored) {
        if (auto it = row.find(n); it != row.end())
            result = it->second;
    } else {
        for (const auto& [j, cell] : row) {
            if (!result || cell.count > result->count) {
                result = cell;
            } else if (cell.count == result->count &&
                       (cell.ambiguous || result->ambiguous ||
                        !same_chain(cell.chain.get(), result->chain.get()))) {
                result->ambiguous = true;
            }
        }
    }
    if (!result)
        return AlignmentFailure::NoAlignment;
    if (result->ambiguous)
        return AlignmentFailure::Ambiguous;
    MessageAlignment alignment;
    for (const Link* link = result->chain.get(); link; link = link->previous.get())
        alignment[*native_users[link->native].id] = *saved_users[link->saved].id;
    return alignment;
}

// A user message opens a turn under its saved id, if it has one in `alignment`, so saved and
// native turns get the same keys. A control opens none: the texts after it stay in the turn
// before. Texts ahead of the first user message go under the empty key.
TurnTexts group_turn_texts(const std::set<std::string>& controls,
                           const std::vector<JournalItem>& items, const MessageAlignment& alignment,
                           const std::unordered_map<std::string, std::string>& recorded_native) {
    TurnTexts turns;
    std::string turn;
    for (const JournalItem& item : items) {
        if (auto* user = std::get_if<journal_item::User>(&item)) {
            if (controls.count(user->id))
                continue;
            auto aligned = alignment.find(user->id);
            turn = aligned == alignment.end() ? user->id : aligned->second;
        } else if (auto* text = std::get_if<journal_item::Text>(&item)) {
            // A text without a recorded native id is left out, so it neither takes part in the
            // comparison nor gets renamed.
            if (recorded_native.count(text->id))
                turns[turn].emplace_back(text->id, text->text);
        }
    }
    return turns;
}

// GCC 12 warns that `held` may be read unset where every read is behind a check that it is set.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
Result<std::vector<JournalItem>> check_native_history_order(const std::vector<JournalItem>& saved,
                                                            const std::vector<JournalItem>& native,
                                                            const Identity& saved_identity) {
    const std::set<std::string>& controls = saved_identity.controls;
    const std::set<std::string> pending = pending_message_ids(saved_identity);
    std::unordered_set<std::string_view> saved_ids, native_ids;
    for (const JournalItem& item : saved)
        saved_ids.insert(item_id(item));
    for (const JournalItem& item : native)
        native_ids.insert(item_id(item));
    auto is_user = [](const JournalItem& item) {
        return std::holds_alternative<journal_item::User>(item);
    };

    std::vector<JournalItem> out;
    out.reserve(saved.size() + native.size());
    std::size_t cursor = 0;
    // Index of the saved item whose native counterpart is awaited. While it is set, `cursor` does
    // not advance in the loop below.
    std::optional<std::size_t> held;
    for (const JournalItem& item : native) {
        const std::string& id = item_id(item);
        while (!held && cursor < saved.size()) {
            const JournalItem& next = saved[cursor++];
            const std::string& next_id = item_id(next);
            // Known only to the app, so it goes out at once, in its saved place, and the next item
            // is looked at.
            if (controls.count(next_id) || (pending.count(next_id) && !native_ids.count(next_id))) {
                out.push_back(next);
            } else {
                held = cursor - 1;
            }
        }
        if (held && item_id(saved[*held]) == id) {
            out.push_back(item);
            held.reset();
            continue;
        }
        // A held user message that the native history still has to deliver is never jumped over.
        // Anything else may be, when the native item turns up further on in the saved list.
        if (held && !(is_user(saved[*held]) && native_ids.count(item_id(saved[*held])))) {
            std::optional<std::size_t> found;
            for (std::size_t k = cursor; k < saved.size(); ++k) {
                if (item_id(saved[k]) == id) {
                    found = k;
                    break;
                }
                // Tested after the id, so such a user message can itself be the match but nothing
                // behind it can. This keeps items from being pulled across a turn that is still to
                // come.
                if (is_user(saved[k]) && native_ids.count(item_id(saved[k])))
                    break;
            }
            if (found) {
                // The held item sits just before the cursor: the run up to the match is contiguous.
                for (std::size_t k = *held; k < *found; ++k) {
                    // Jumped items that the native history has are not written here, as they come
                    // in at their native place. Example: saved s1 b1 s2 against native s1 s2 b1
                    // gives s1 s2 b1.
                    if (!native_ids.count(item_id(saved[k])))
                        out.push_back(saved[k]);
                }
                out.push_back(item);
                held.reset();
                cursor = *found + 1;
                continue;
            }
        }
        // The saved list knows this user message, yet not at a place that can be reached from
        // here, so the two orders contradict each other. Agent texts and tools in such a position
        // are accepted as they come.
        if (is_user(item) && saved_ids.count(id))
            return Error(std::string(kNativeOrderChanged));
        out.push_back(item);
    }
    // What is left of the saved list follows in its own order, without the items already written
    // from the native side.
    if (held && !native_ids.count(item_id(saved[*held])))
        out.push_back(saved[*held]);
    for (std::size_t k = cursor; k < saved.size(); ++k) {
        if (!native_ids.count(item_id(saved[k])))
            out.push_back(saved[k]);
    }
    return out;
}
#pragma GCC diagnostic pop

void LiveJournal::rename_message(const std::string& previous, const std::string& id) {
    // The alias is recorded even if no message has the id, and the revision rises in that case
    // too.
    identity.aliases[previous] = id;
    for (Message& m : identity.messages) {
        if (m.id != previous)
            continue;
        m.id = id;
        m.native = previous;
        m.accepted = true;
        break;
    }
    ++revision;
}

Result<Reconciled> reconcile_with_native_history(const Snapshot& saved,
                                                 std::vector<JournalItem> native, LiveJournal& live,
                                                 Harness harness) {
    // Done before the alignment, so the live record knows the controls even when the saved
    // transcript stays.
    for (const JournalItem& item : saved.items) {
        if (saved.identity.controls.count(item_id(item)))
            live.identity.controls.insert(item_id(item));
    }
    ++live.revision;

    auto aligned = reconcile_native_messages(saved.items, native, saved.identity,
                                             harness != Harness::Orvik, false);
    if (auto* failure = std::get_if<AlignmentFailure>(&aligned)) {
        live.base = saved.identity;
        Reconciled kept{saved.items, std::nullopt};
        // An ambiguous alignment keeps the saved items as well, but without a notice.
        if (*failure == AlignmentFailure::NoAlignment)
            kept.notice = std::string(kSavedMessagesDiffer);
        return kept;
    }
    MessageAlignment alignment = std::get<MessageAlignment>(std::move(aligned));

    // Both groupings must come before the renames below: the live record still lists the native
    // texts under their native ids, which is what `group_turn_texts` looks up.
    TurnTexts saved_turns = group_turn_texts(saved.identity.controls, saved.items, {},
                                             recorded_native_ids(saved.identity));
    TurnTexts native_turns = group_turn_texts(saved.identity.controls, native, alignment,
                                              recorded_native_ids(live.identity));
    for (const auto& [turn, saved_texts] : saved_turns) {
        auto found = native_turns.find(turn);
        if (found == native_turns.end())
            continue;
        const auto& native_texts = found->second;
        const std::size_t s = saved_texts.size(), m = native_texts.size();
        if (s > m)
            continue;
        // Looks for the saved texts as one unbroken stretch of the native turn and takes the first
        // that fits. Example: one, two, three against zero, one, two, three fails at p = 0 and
        // fits at p = 1, so native texts 1 to 3 take the saved ids and text 0 keeps its own.
        // Without a full fit the turn's texts are not renamed.
        for (std::size_t p = 0; p + s <= m; ++p) {
            bool equal = true;
            for (std::size_t k = 0; k < s && equal; ++k)
                equal = saved_texts[k].second == native_texts[p + k].second;
            if (!equal)
                continue;
            for (std::size_t k = 0; k < s; ++k)
                alignment[native_texts[p + k].first] = saved_texts[k].first;
            break;
        }
    }

    for (const auto& [native_id, saved_id] : alignment)
        live.rename_message(native_id, saved_id);
    for (const auto& [key, blocks] : saved.identity.prompts)
        live.identity.prompts[key] = blocks;
    ++live.revision;

    std::unordered_map<std::string_view, const journal_item::User*> saved_users;
    for (const JournalItem& item : saved.items) {
        if (auto* user = std::get_if<journal_item::User>(&item))
            saved_users[user->id] = user;
    }
    // The rename comes first, because the images are looked up by the saved id.
    for (JournalItem& item : native) {
        if (auto renamed = alignment.find(item_id(item)); renamed != alignment.end())
            rename_item(item, renamed->second);
        if (auto* user = std::get_if<journal_item::User>(&item)) {
            if (auto same = saved_users.find(user->id); same != saved_users.end())
                user->images = same->second->images;
        }
    }
    // Items now match by id. A text that was not renamed counts as new on the native side and as
    // absent on the saved side, so both versions end up in the result.
    auto merged = ZTRY(check_native_history_order(saved.items, native, saved.identity));
    return Reconciled{std::move(merged), std::nullopt};
}

Result<std::vector<JournalItem>> reconcile_fork_boundary(const std::vector<JournalItem>& boundary,
                                                         std::vector<JournalItem> native,
                                                         const Identity& old, LiveJournal& fresh,
                                                         Harness harness) {
    auto aligned =
        reconcile_native_messages(boundary, native, old, harness != Harness::Orvik, true);
    // Both kinds of failure are treated alike here: a fork has no saved transcript to fall back on
    // in this function.
    if (std::holds_alternative<AlignmentFailure>(aligned))
        return Error(std::string(kForkMismatch));
    MessageAlignment renames = std::get<MessageAlignment>(std::move(aligned));
    std::vector<const journal_item::Text*> saved_texts, native_texts;
    for (const JournalItem& item : boundary) {
        if (auto* text = std::get_if<journal_item::Text>(&item))
            saved_texts.push_back(text);
    }
    for (const JournalItem& item : native) {
        if (auto* text = std::get_if<journal_item::Text>(&item))
            native_texts.push_back(text);
    }
    // Here the texts pair by position over the whole transcript, all or none. One differing text
    // or an unequal number leaves every native text id as it is.
    bool same_texts = saved_texts.size() == native_texts.size();
    for (std::size_t k = 0; same_texts && k < saved_texts.size(); ++k)
        same_texts = saved_texts[k]->text == native_texts[k]->text;
    if (same_texts) {
        for (std::size_t k = 0; k < saved_texts.size(); ++k)
            renames[native_texts[k]->id] = saved_texts[k]->id;
    }
    for (const auto& [native_id, saved_id] : renames)
        fresh.rename_message(native_id, saved_id);
    std::unordered_map<std::string_view, const journal_item::User*> saved_users;
    for (const JournalItem& item : boundary) {
        if (auto* user = std::get_if<journal_item::User>(&item))
            saved_users[user->id] = user;
    }
    for (JournalItem& item : native) {
        if (auto renamed = renames.find(item_id(item)); renamed != renames.end())
            rename_item(item, renamed->second);
        if (auto* user = std::get_if<journal_item::User>(&item)) {
            if (auto same = saved_users.find(user->id); same != saved_users.end())
                user->images = same->second->images;
        }
    }
    if (!old.controls.empty()) {
        for (const JournalItem& item : boundary) {
            // Controls of the old record that lie outside the boundary are not carried over.
            if (old.controls.count(item_id(item)))
                fresh.identity.controls.insert(item_id(item));
        }
    }
    ++fresh.revision;
    // Collected after the renames, so that it can be compared with the boundary's ids.
    std::unordered_set<std::string_view> native_ids;
    for (const JournalItem& item : native)
        native_ids.insert(item_id(item));
    // Drops the saved items that are neither controls nor in the fork, pending messages among
    // them; the merge would otherwise put them back. Example: three saved texts against two native
    // ones leave s1 m1 m2, without b1 to b3.
    std::vector<JournalItem> kept;
    for (const JournalItem& item : boundary) {
        if (old.controls.count(item_id(item)) || native_ids.count(item_id(item)))
            kept.push_back(item);
    }
    return check_native_history_order(kept, native, old);
}

}  // namespace zephrin::agent
