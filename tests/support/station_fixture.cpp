// SPDX-License-Identifier: MIT
#include "tests/support/station_fixture.h"

namespace skerry::test {

void StationFixture::Receive(std::string_view text) {
    for (char c : text) {
        PpReceiveByte(st, static_cast<uint8_t>(c));
    }
}

void StationFixture::DrainTasks(int maxRuns) {
    for (int i = 0; i < maxRuns; ++i) {
        bool anyReady = false;
        for (const TaskSlot& slot : st.tasks.slots) {
            if (slot.restState != 0 && slot.state == READY) {
                anyReady = true;
                break;
            }
        }
        if (!anyReady) {
            return;
        }
        TaskDispatch(st);
    }
}

void StationFixture::KeyAndReport() {
    TxKeyOnFrame(st);
    DrainTasks();
    TxKeyOff(st);
}

} // namespace skerry::test
