// What the command line's values mean once accepted.
#include "host/shell/options.h"

#include <gtest/gtest.h>

namespace skerry {
namespace {

TEST(OptionsTest, PortSpecsAndTheirDefaults) {
    using K = PortSpec::Kind;
    const struct {
        const char* text;
        K kind;
        const char* path;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"pty", K::Pty, "", "127.0.0.1", 10110},
        {"pty:/tmp/station", K::Pty, "/tmp/station", "127.0.0.1", 10110},
        {"tcp:", K::Tcp, "", "127.0.0.1", 10110},
        {"tcp:4001", K::Tcp, "", "127.0.0.1", 4001},
        {"tcp:0.0.0.0:4001", K::Tcp, "", "0.0.0.0", 4001}, // only when named
        {"tcp:[::1]:", K::Tcp, "", "::1", 10110},
        {"stdio", K::Stdio, "", "127.0.0.1", 10110},
        {"none", K::None, "", "127.0.0.1", 10110},
        {"/dev/ttyUSB0", K::Device, "/dev/ttyUSB0", "127.0.0.1", 10110},
        {"COM1", K::Device, "COM1", "127.0.0.1", 10110},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto spec = ParsePortSpec(c.text);
        ASSERT_TRUE(spec.has_value());
        EXPECT_EQ(spec->kind, c.kind);
        EXPECT_EQ(spec->path, c.path);
        EXPECT_EQ(spec->host, c.host);
        EXPECT_EQ(spec->port, c.port);
    }
    for (const char* bad : {"", "pty:", "tcp:65536", "tcp:x:1", "tcp:1:2:3", "ttyUSB0", "COMx"}) {
        EXPECT_FALSE(ParsePortSpec(bad).has_value()) << bad;
    }
}

TEST(OptionsTest, DurationsInStationPasses) {
    const struct {
        const char* text;
        uint64_t passes;
    } cases[] = {{"90s", 9000000},    {"5m", 30000000},     {"2h", 720000000},
                 {"250ms", 25000},    {"1.5s", 150000},     {"10us", 0},
                 {"7d", 60480000000}, {"0.5d", 4320000000}, {"d", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto passes = ParseDurationPasses(c.text);
        if (c.passes == 0) {
            EXPECT_FALSE(passes.has_value());
        } else {
            EXPECT_EQ(passes, c.passes);
        }
    }
}

TEST(OptionsTest, DefaultsAndRepeatedPanelSettings) {
    const auto out = ParseCommandLine(
        {"skerrylamp-sim", "--panel", "1223=2.5", "--panel", "1269=01 02", "--panel", "1214=100"});
    ASSERT_EQ(out.kind, ParseOutcome::Kind::Run) << out.text;
    const SimulatorOptions& o = out.options;
    EXPECT_EQ(o.port.kind, SimulatorOptions::DefaultPort().kind);
    EXPECT_EQ(o.pace.mode, Pace::Mode::Realtime);
    EXPECT_TRUE(o.eepromPath.empty());
    EXPECT_FALSE(o.runForPasses.has_value());
    EXPECT_FALSE(o.stepEveryPass);
    EXPECT_TRUE(ParseCommandLine({"skerrylamp-sim", "--step-every-pass"}).options.stepEveryPass);
    EXPECT_EQ(o.control.kind, ControlSpec::Kind::None);
    ASSERT_EQ(o.panel.size(), 3U);
    EXPECT_EQ(o.panel[1].id, 1269);
    EXPECT_EQ(o.panel[1].value, "01 02");
    EXPECT_EQ(ParseCommandLine({"skerrylamp-sim", "--speed", "2.5"}).options.pace.factor, 2.5);
}

} // namespace
} // namespace skerry
