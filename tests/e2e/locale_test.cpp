// SPDX-License-Identifier: MIT
// A desktop whose locale writes decimal commas: every number the station
// shows and sends keeps its decimal point.
#include "tests/e2e/sim_process.h"

#include <clocale>

namespace skerry::e2e {
namespace {

constexpr char GERMAN[] = "de_DE.UTF-8";

bool LocaleInstalled(const char* name) {
    const bool installed = std::setlocale(LC_NUMERIC, name) != nullptr;
    std::setlocale(LC_NUMERIC, "C");
    return installed;
}

TEST(LocaleTest, GermanDesktopStillGetsDecimalPoints) {
    if (!LocaleInstalled(GERMAN)) {
        GTEST_SKIP() << "no de_DE.UTF-8 locale (localedef -i de_DE -f UTF-8 de_DE.UTF-8)";
    }
    ScratchDir dir;
    SimProcess sim({"--headless", "--utc", "2024-06-01T12:00:00Z", "--speed", "10", "--port",
                    "tcp:0", "--control", "tcp:0"},
                   dir.path, std::nullopt, {{"LC_ALL", GERMAN}, {"LANG", GERMAN}});
    TcpClient pp(PortOf(sim.StderrAfter("presentation port on ")));
    TcpClient control(PortOf(sim.StderrAfter("control channel on ")));
    ASSERT_TRUE(pp.connected());
    ASSERT_TRUE(control.connected());

    // Event 3: input 1 between 2.5 V and 4.75 V, shown by its selector. Sent
    // and shown again until both labels show it: a sentence that arrives
    // before the stored configuration has loaded is overwritten by it, and the
    // station writes the selector's two labels one after another, so the load
    // can come between them.
    std::string lower;
    std::string upper;
    for (int i = 0; i < 600 && (lower != "ok 1151 label 2.50" || upper != "ok 1493 label 4.75");
         ++i) {
        pp.Send("$PKWO,2,17,0,3,5,3,1,2.5,4.75\r\n");
        ::usleep(10000);
        control.Command("click 1275");
        lower = control.Command("get 1151");
        upper = control.Command("get 1493");
    }
    EXPECT_EQ(lower, "ok 1151 label 2.50");
    EXPECT_EQ(upper, "ok 1493 label 4.75");

    // The off-position monitor's distance from the (unset) reference position.
    const std::string distance = AwaitReply(control, "get 1242", ".");
    EXPECT_NE(distance.find("label 41"), std::string::npos) << distance;
    EXPECT_EQ(distance.find(','), std::string::npos) << distance;
    const std::string time = control.Command("time");
    EXPECT_NE(time.find("seconds="), std::string::npos);
    EXPECT_EQ(time.find(','), std::string::npos) << time;

    control.Command("quit");
    EXPECT_EQ(sim.Wait(), 0);
}

} // namespace
} // namespace skerry::e2e
