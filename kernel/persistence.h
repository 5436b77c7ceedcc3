// SPDX-License-Identifier: MIT
// The three tasks that move the configuration between RAM and the EEPROM,
// one byte per run.
#pragma once

namespace skerry {

struct Station;
struct TaskSlot;

void TaskConfigLoad(Station& st, TaskSlot& slot);
void TaskConfigSave(Station& st, TaskSlot& slot);
void TaskEepromClear(Station& st, TaskSlot& slot);

} // namespace skerry
