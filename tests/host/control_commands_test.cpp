// The control channel's interpreter without its transports: whatever a line
// holds, each reply is one line, so a client reading a line per command can
// never fall out of step.
#include "host/control/control_channel.h"
#include "host/devices/epfd_sim.h"
#include "host/loop/host_inbox.h"
#include "host/panel/panel_model.h"

#include <gtest/gtest.h>

#include <string>

namespace skerry::test {
namespace {

class ControlCommandsTest : public ::testing::Test {
protected:
    PanelModel panel;
    FixedUtcClock clock{UtcTime{2024, 6, 1, 12, 0, 0}};
    SimulatedEpfd epfd{panel, clock};
    HostInbox inbox;
    ControlTarget target{
        panel, epfd, inbox, [] { return StationTime{}; }, [] { return std::string("max"); }, [] {}};

    std::vector<std::string> Run(const std::string& line) {
        return ExecuteControlCommand(target, line);
    }
};

TEST_F(ControlCommandsTest, EchoedWordsStayOnTheReplyLine) {
    const struct {
        std::string line;
        std::string reply;
    } cases[] = {
        {"get 12\r34", "error: unknown control '12\\r34'"},
        {"set 99\n1 x", "error: unknown control '99\\n1'"},
        {"ge\rt 1237", "error: unknown command 'ge\\rt'"},
        {"click a\\b", "error: unknown control 'a\\\\b'"},
    };
    for (const auto& c : cases) {
        const auto replies = Run(c.line);
        ASSERT_EQ(replies.size(), 1U) << c.line;
        EXPECT_EQ(replies[0], c.reply) << c.line;
    }
}

TEST_F(ControlCommandsTest, ControlTextWithLineEndsIsEscapedWhenRead) {
    ASSERT_EQ(Run("set 1269 a\rb\\c"), std::vector<std::string>{"ok 1269"});
    EXPECT_EQ(panel.Text(1269), "a\rb\\c") << "the control keeps the text as given";
    EXPECT_EQ(Run("get 1269"), std::vector<std::string>{"ok 1269 edit a\\rb\\\\c"});
}

} // namespace
} // namespace skerry::test
