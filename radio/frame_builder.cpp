#include "radio/frame_builder.h"

#include "kernel/station.h"

namespace skerry {

void TxFrameInit(Station& st) { st.txFrame = TxFrameWork{}; }

// Stub until the frame-builder work lands.
void TaskTxBuild(Station&, TaskSlot& slot) { TaskAck(slot); }

} // namespace skerry
