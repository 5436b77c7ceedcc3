#include "host/loop/host_inbox.h"

#include "kernel/station.h"

#include <array>

namespace skerry {

void PpReceiveByte(Station& st, uint8_t byte) {
    st.ppChannel.rx.Put(byte);
    st.regs.PpRxData() = byte;
    st.ppChannel.rxCount = static_cast<uint8_t>(st.ppChannel.rxCount + 1);
    if (st.ppChannel.rxCount == 16 || byte == '\r') {
        TaskMakeReady(st, TASK_PP_INTERPRETER);
        st.ppChannel.rxCount = 0;
    }
}

void HostInbox::PostPpBytes(const uint8_t* data, std::size_t length) {
    if (length == 0) {
        return;
    }
    std::lock_guard lock(mutex_);
    ppBytes_.insert(ppBytes_.end(), data, data + length);
    pending_.store(true, std::memory_order_release);
}

void HostInbox::PostAction(std::function<void(Station&)> action) {
    std::lock_guard lock(mutex_);
    actions_.push_back(std::move(action));
    pending_.store(true, std::memory_order_release);
}

void HostInbox::Drain(Station& st) {
    std::array<uint8_t, PP_BATCH> batch;
    std::size_t count = 0;
    std::vector<std::function<void(Station&)>> actions;
    {
        std::lock_guard lock(mutex_);
        while (count < PP_BATCH && !ppBytes_.empty()) {
            batch[count++] = ppBytes_.front();
            ppBytes_.pop_front();
        }
        actions.swap(actions_);
        pending_.store(!ppBytes_.empty(), std::memory_order_release);
    }
    for (std::size_t i = 0; i < count; ++i) {
        PpReceiveByte(st, batch[i]);
    }
    for (auto& action : actions) {
        action(st);
    }
}

} // namespace skerry
