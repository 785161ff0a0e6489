/*
 * Gathers texts from several channels for one reader: watch gives a receiver its waker and keeps
 * it, drain empties the channels in the order they were watched, and stop detaches the wakers
 * before the receivers go.
 */
#include "app/notice_watch.h"

namespace zephrin::app {

void NoticeWatch::watch(persist::Receiver<std::string> receiver, Wake wake) {
    if (!receiver)
        return;
    receiver.set_waker(std::move(wake));
    receivers_.push_back(std::move(receiver));
}

std::vector<std::string> NoticeWatch::drain() {
    std::vector<std::string> texts;
    // The inner loop empties one channel before the next, so texts are grouped by channel, not by
    // time sent.
    for (auto& receiver : receivers_)
        while (auto text = receiver.try_receive())
            texts.push_back(std::move(*text));
    return texts;
}

void NoticeWatch::stop() {
    for (auto& receiver : receivers_)
        receiver.set_waker(nullptr);
    receivers_.clear();
}

}  // namespace zephrin::app
