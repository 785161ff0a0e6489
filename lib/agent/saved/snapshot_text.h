#pragma once

// The stored text of one conversation's snapshots, written again at each save from what changed
// since the last. A conversation is saved several times a turn, and turning its whole transcript
// into JSON each time cost more than all the rest of a turn; between two saves only the newest
// entries change. The text is byte for byte what `Snapshot::serialize` writes, so the stored form
// stays the one every reader knows.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "agent/saved/snapshot.h"
#include "base/result.h"

namespace zephrin::agent {

class SnapshotText {
public:
    // The snapshot's compact JSON. Entries equal to the ones met at the same place last time keep
    // their text; a user entry with images is written anew each time, since writing it also keeps
    // its images in the image folder.
    Result<std::string> serialize(AgentStores& stores, const Snapshot& snapshot);
    // The same for a snapshot given as its entries, its identity and the rest (whose own entries
    // and identity are not read).
    Result<std::string> serialize(AgentStores& stores, const std::vector<JournalItem>& items,
                                  const Identity& identity, const Snapshot& rest);

private:
    std::vector<std::pair<JournalItem, std::string>> items_;
    std::vector<std::pair<Message, std::string>> messages_;
    // Keyed like the identity's prompts: the content blocks and the text of the member.
    std::map<std::string, std::pair<std::vector<Json>, std::string>> prompts_;
    std::size_t last_size_ = 0;
};

}  // namespace zephrin::agent
