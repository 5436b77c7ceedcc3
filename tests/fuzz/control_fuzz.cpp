// Arbitrary text on the control channel: every line goes through the command
// interpreter against a real panel model, simulated receiver and host inbox,
// as the channel's reader would hand it over. Each reply must be a single
// "ok ..." or "error: ..." line. Afterwards the receiver builds its second
// from whatever the sliders now say, and the clicks' hand-overs run on a
// station, so what a command leaves behind is exercised as well.
#include "host/control/control_channel.h"
#include "host/devices/epfd_sim.h"
#include "host/loop/epfd_feed_buffer.h"
#include "host/loop/host_inbox.h"
#include "host/panel/panel_model.h"
#include "kernel/station.h"
#include "tests/support/recording_host.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace skerry;

// The channel drops longer lines before they reach the interpreter.
constexpr std::size_t MAX_LINE = 4096;
// A few commands in a row reach every interplay (set then get, slider then
// the second's sentence); more only slow the search down.
constexpr int MAX_LINES = 8;
constexpr UtcTime START{2024, 6, 1, 12, 0, 0};

bool WellFormed(const std::string& reply) {
    const bool prefix = reply.rfind("ok", 0) == 0 || reply.rfind("error: ", 0) == 0;
    return prefix && reply.find_first_of("\r\n") == std::string::npos;
}

struct Bench {
    PanelModel panel;
    FixedUtcClock clock{START};
    SimulatedEpfd epfd{panel, clock};
    HostInbox inbox;
    bool quit = false;
    ControlTarget target{panel,
                         epfd,
                         inbox,
                         [] {
                             return StationTime{123456, 7, 890, 1};
                         },
                         [] { return std::string("max"); },
                         [this] { quit = true; }};

    Bench() { epfd.EpfdSimInit(); }

    void Run(std::string_view line) {
        for (const std::string& reply : ExecuteControlCommand(target, line)) {
            if (!WellFormed(reply)) {
                std::abort();
            }
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    auto bench = std::make_unique<Bench>();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    for (int lines = 0; lines < MAX_LINES && start <= text.size(); ++lines) {
        const auto end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        if (line.size() <= MAX_LINE) {
            bench->Run(line);
        }
        start = end + 1;
    }

    EpfdFeedBuffer feed;
    for (int second = 0; second <= EPFD_SIM_BANNER_SECONDS; ++second) {
        bench->epfd.EpfdSimSecond(feed, nullptr);
    }
    if (bench->inbox.Pending()) {
        test::RecordingHost host;
        auto st = std::make_unique<Station>(host);
        bench->inbox.RunActions(*st);
    }
    return 0;
}
