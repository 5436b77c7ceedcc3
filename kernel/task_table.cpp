// SPDX-License-Identifier: MIT
#include "kernel/task_table.h"

#include "kernel/station.h"

namespace skerry {

void TaskRegister(Station& st, uint8_t id, uint8_t restState, uint8_t period, uint16_t word,
                  TaskHandler handler) {
    TaskSlot& slot = st.tasks.slots[id];
    slot.restState = restState;
    slot.state = restState;
    slot.msgWord = word;
    slot.taskId = id;
    slot.armed = period != 0 ? 1 : 0;
    slot.period = period;
    slot.countdown = period;
    slot.handler = handler;
}

void TaskArm(Station& st, uint8_t id) {
    st.tasks.slots[id].armed = 1;
}

void TaskDisarm(Station& st, uint8_t id) {
    st.tasks.slots[id].armed = 0;
}

void TaskPost(Station& st, uint8_t id, uint8_t code, uint16_t word, uint8_t arg) {
    TaskSlot& slot = st.tasks.slots[id];
    slot.msgCode = code;
    slot.msgWord = word;
    slot.msgArg = arg;
}

void TaskSetCode(Station& st, uint8_t id, uint8_t code) {
    st.tasks.slots[id].msgCode = code;
}

void TaskMakeReady(Station& st, uint8_t id) {
    st.tasks.slots[id].state = READY;
    st.tasks.maybeReady = 1;
}

namespace {

void CountDown(TaskTable& table, TaskSlot& slot) {
    if (slot.armed == 0 || slot.state == READY) {
        return;
    }
    slot.countdown = static_cast<uint8_t>(slot.countdown - 1);
    if (slot.countdown <= 1) {
        slot.state = READY;
        table.maybeReady = 1;
    }
}

} // namespace

void TaskTimerTick(Station& st) {
    InterruptEntry(st);
    TaskTable& table = st.tasks;
    auto& slots = table.slots;
    // Only the four timed tasks are counted, always in this order.
    if (st.epfdFixQuality != 0) {
        CountDown(table, slots[TASK_OFF_POSITION]);
    }
    CountDown(table, slots[TASK_EPFD_CONTROL]);
    CountDown(table, slots[TASK_EVENTS]);
    CountDown(table, slots[TASK_SPARE]);
}

void TaskDispatch(Station& st) {
    TaskTable& table = st.tasks;
    if (table.maybeReady == 0) {
        return;
    }
    if (table.slots[0].restState == 0) {
        return; // registration has not finished
    }
    for (TaskSlot& slot : table.slots) {
        if (slot.restState == 0) {
            break;
        }
        if (slot.state == READY) {
            slot.handler(st, slot);
            return;
        }
    }
    table.maybeReady = 0;
}

void TaskIdle(Station&, TaskSlot& slot) {
    TaskAck(slot);
}

void TaskSpare(Station&, TaskSlot& slot) {
    TaskAck(slot);
}

} // namespace skerry
