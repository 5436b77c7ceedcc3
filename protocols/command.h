// SPDX-License-Identifier: MIT
// The operator's command task and the configuration / status dump.
#pragma once

namespace skerry {

struct Station;
struct TaskSlot;

void TaskCommand(Station& st, TaskSlot& slot);
void TaskConfigDump(Station& st, TaskSlot& slot);

} // namespace skerry
