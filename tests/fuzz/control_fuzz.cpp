// SPDX-License-Identifier: MIT
// Arbitrary text on the control channel: it goes through the session that
// the transports use (line assembly, the command table, replies that wait for
// the processor thread) against a real panel model, simulated receiver and
// host inbox, in pieces of a few bytes, as a socket may hand it over. Every
// reply must be a single "ok ..." or "error: ..." line. A click's work runs on
// a station before its reply is settled, or, when the input's last byte is
// odd, the station is taken as stopped and the reply must be the error, with
// the click never run afterwards. Then the receiver builds its second from
// whatever the sliders now say, so what a command leaves behind is exercised
// as well.
#include "host/control/control_session.h"
#include "host/devices/epfd_sim.h"
#include "host/loop/epfd_feed_buffer.h"
#include "host/loop/host_inbox.h"
#include "host/panel/panel_model.h"
#include "kernel/station.h"
#include "tests/support/recording_host.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace skerry;

// A few commands in a row reach every interplay (set then get, slider then
// the second's sentence, click then get); more only slow the search down.
constexpr int MAX_LINES = 8;
// Small enough that a `panel` reply pauses the session mid-input.
constexpr std::size_t OUT_LIMIT = 1024;
constexpr UtcTime START{2024, 6, 1, 12, 0, 0};

bool WellFormed(std::string_view reply) {
    const bool prefix = reply.rfind("ok", 0) == 0 || reply.rfind("error: ", 0) == 0;
    return prefix && reply.find('\r') == std::string_view::npos &&
           reply.find('\0') == std::string_view::npos;
}

struct Bench {
    PanelModel panel;
    FixedUtcClock clock{START};
    SimulatedEpfd epfd{panel, clock};
    HostInbox inbox;
    test::RecordingHost host;
    std::unique_ptr<Station> station;
    bool quit = false;
    ControlTarget target{panel,
                         epfd,
                         inbox,
                         [] {
                             return StationTime{123456, 7, 890, 1};
                         },
                         [] { return Pace::Max(); },
                         [this] { quit = true; }};
    ControlSession session{target};
    std::string out;

    Bench() { epfd.EpfdSimInit(); }

    void Drain() {
        if (!station) {
            station = std::make_unique<Station>(host);
        }
        inbox.RunActions(*station);
    }

    // The processor thread's part in a waiting reply.
    void Answer(bool stopped) {
        StationAction* action = session.Awaited();
        if (action == nullptr) {
            return;
        }
        if (!stopped) {
            Drain();
            if (!action->HasRun()) {
                std::abort();
            }
        }
        const std::size_t before = out.size();
        session.Settle(out);
        const bool refused = out.compare(before, 7, "error: ") == 0;
        if (refused != stopped) {
            std::abort();
        }
    }

    void Check() {
        std::size_t start = 0;
        for (auto end = out.find('\n'); end != std::string::npos; end = out.find('\n', start)) {
            if (!WellFormed(std::string_view(out).substr(start, end - start))) {
                std::abort();
            }
            start = end + 1;
        }
        if (start != out.size()) {
            std::abort(); // a reply without its line end
        }
        out.clear();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    auto bench = std::make_unique<Bench>();
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool stopped = size > 0 && (data[size - 1] & 1) != 0;
    std::size_t cut = 0;
    for (int lines = 0; lines < MAX_LINES; ++lines) {
        const auto end = text.find('\n', cut);
        if (end == std::string_view::npos) {
            cut = text.size();
            break;
        }
        cut = end + 1;
    }
    text = text.substr(0, cut);

    // Pieces of 1 to 16 bytes, their sizes taken from the text itself.
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t length =
            std::min<std::size_t>(text.size() - at, 1 + static_cast<unsigned char>(text[at]) % 16);
        std::string_view piece = text.substr(at, length);
        at += length;
        while (!piece.empty()) {
            bench->session.Run(piece, bench->out, OUT_LIMIT);
            bench->Answer(stopped);
            bench->Check();
        }
    }
    bench->session.Finish(bench->out);
    bench->Answer(stopped);
    bench->Check();

    const bool pending = bench->inbox.Pending() != 0;
    EpfdFeedBuffer feed;
    for (int second = 0; second <= EPFD_SIM_BANNER_SECONDS; ++second) {
        bench->epfd.EpfdSimSecond(feed, nullptr);
    }
    if (pending) {
        // A withdrawn click must not run now: the event displays stay as they were.
        const uint64_t serial = bench->panel.Serial();
        bench->Drain();
        if (stopped && bench->panel.Serial() != serial) {
            std::abort();
        }
    }
    return 0;
}
