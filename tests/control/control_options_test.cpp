// SPDX-License-Identifier: MIT
// Where the control channel may listen: loopback, unless the command line
// says otherwise in so many words.
#include "host/control/control_channel.h"
#include "host/devices/epfd_sim.h"
#include "host/loop/host_inbox.h"
#include "host/panel/panel_model.h"
#include "host/port/tcp_listener.h"
#include "host/shell/options.h"
#include "tests/support/help_text.h"

#include <gtest/gtest.h>

#include <string>

namespace skerry::test {
namespace {

TEST(ControlOptionsTest, OnlyLoopbackAddressesUnlessRemoteIsAllowed) {
    const struct {
        const char* spec;
        bool loopback;
    } cases[] = {
        {"tcp:10111", true},
        {"tcp:127.0.0.1:0", true},
        {"tcp:127.3.4.5:0", true},
        {"tcp:localhost:0", true},
        {"tcp:[::1]:0", true},
        {"tcp:[::ffff:127.0.0.1]:0", true},
        {"tcp:0.0.0.0:10111", false},
        {"tcp:0.0.0.0:", false},
        {"tcp::::", false}, // "::", the default port: every IPv6 interface
        {"tcp:[::]:0", false},
        {"tcp:192.0.2.7:0", false},
        {"tcp:[::ffff:10.0.0.1]:0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec);
        const ParseOutcome plain = ParseCommandLine({"skerrylamp-sim", "--control", c.spec});
        const ParseOutcome allowed =
            ParseCommandLine({"skerrylamp-sim", "--control", c.spec, "--control-allow-remote"});
        ASSERT_EQ(allowed.kind, ParseOutcome::Kind::Run) << allowed.text;
        EXPECT_TRUE(allowed.options.control.allowRemote);
        EXPECT_EQ(RemoteControlWarning(allowed.options.control).empty(), c.loopback);
        if (c.loopback) {
            EXPECT_EQ(plain.kind, ParseOutcome::Kind::Run) << plain.text;
            EXPECT_FALSE(plain.options.control.allowRemote);
            continue;
        }
        EXPECT_EQ(plain.kind, ParseOutcome::Kind::Error);
        EXPECT_EQ(plain.text, std::string("skerrylamp-sim: bad value for --control: '") + c.spec +
                                  "' (not a loopback address; --control-allow-remote opens the "
                                  "panel and quit to other hosts)");
    }
    EXPECT_TRUE(
        RemoteControlWarning(ControlSpec{ControlSpec::Kind::Stdio, "0.0.0.0", 0, true}).empty());
    const ParseOutcome help = ParseCommandLine({"skerrylamp-sim", "--help"});
    const std::string shown = Unwrapped(help.text);
    EXPECT_NE(shown.find("\n  --control-allow-remote  "), std::string::npos) << help.text;
    EXPECT_NE(shown.find("The channel has no authentication"), std::string::npos) << help.text;
}

// The channel itself refuses too, whoever builds its spec: nothing is bound.
TEST(ControlOptionsTest, TheChannelWillNotOpenBeyondLoopbackOnItsOwn) {
    PanelModel panel;
    FixedUtcClock clock{UtcTime{2024, 6, 1, 12, 0, 0}};
    SimulatedEpfd epfd{panel, clock};
    HostInbox inbox;
    ControlTarget target{
        panel, epfd, inbox, [] { return StationTime{}; }, [] { return Pace::Realtime(); }, [] {}};
    ControlChannel channel(target, ControlSpec{ControlSpec::Kind::Tcp, "0.0.0.0", 0, false});
    EXPECT_FALSE(channel.Open());
    EXPECT_EQ(channel.Name(), "tcp:0.0.0.0:0");
}

} // namespace
} // namespace skerry::test
