// SPDX-License-Identifier: MIT
// One station: every firmware record as a fixed-size member. No heap and no
// static state, so a test builds a fresh station in one line and a host may
// run several. Only the processor thread touches a Station.
#pragma once

#include "kernel/host.h"
#include "kernel/persistence.h"
#include "kernel/registers.h"
#include "kernel/slot_clock.h"
#include "kernel/startup.h"
#include "kernel/station_config.h"
#include "kernel/task_table.h"
#include "protocols/beacon_link.h"
#include "protocols/command.h"
#include "protocols/epfd_link.h"
#include "protocols/pp_interpreter.h"
#include "protocols/sentence.h"
#include "protocols/vdo_report.h"
#include "radio/events.h"
#include "radio/frame_builder.h"
#include "radio/met_hydro.h"
#include "radio/off_position.h"
#include "radio/report_assembly.h"
#include "radio/tx_keying.h"
#include "radio/waveform.h"

namespace skerry {

struct Station {
    explicit Station(Host& h) : host(&h) {}
    Station(const Station&) = delete; // registers point into the station's own buffers
    Station& operator=(const Station&) = delete;

    Host* host;

    // Kernel
    TaskTable tasks{};
    RegisterFile regs{};
    PpChannel ppChannel{};
    EpfdChannel epfdChannel{};
    BeaconChannel beaconChannel{};
    BeaconQueueChannel beaconQueue{};
    AuxChannel auxChannel{};
    StationConfig config{};
    SlotClock slotClock{};

    // Sentence protocols
    SentenceOutBuffer sentenceOut{};
    LongSentenceBuffer longSentence{};
    uint8_t debugLevel = 0; // DebugLevel
    PpAssembly ppAssembly{};
    EpfdLinkState epfd{};
    EpfdFix epfdFix{};
    uint8_t epfdFixQuality = 0; // EpfdFixQuality
    BeaconState beacon{};
    char vdoSeqId = '0';

    // Radio
    MetHydroRecord metHydro{};
    TxFrameWork txFrame{};
    VdoCopy vdoCopy{};
    TxSampleBuffer txSamples{};
    OffPositionWork offPosition{};
    EventState events{};
};

} // namespace skerry
