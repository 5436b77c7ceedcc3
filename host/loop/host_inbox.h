// The one way other threads reach the station: they post here, and the
// processor thread drains the inbox at the start of a pass.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace skerry {

struct Station;

// The host side of the presentation port's receive step: the byte goes into
// the receive ring, and the interpreter is woken after a CR or 16 characters.
void PpReceiveByte(Station& st, uint8_t byte);

class HostInbox {
public:
    static constexpr std::size_t PP_BATCH = 80; // bytes handed over per pass at most

    void PostPpBytes(const uint8_t* data, std::size_t length);
    void PostAction(std::function<void(Station&)> action);

    bool Pending() const { return pending_.load(std::memory_order_acquire); }
    void Drain(Station& st);

private:
    std::mutex mutex_;
    std::deque<uint8_t> ppBytes_;
    std::vector<std::function<void(Station&)>> actions_;
    std::atomic<bool> pending_{false};
};

} // namespace skerry
