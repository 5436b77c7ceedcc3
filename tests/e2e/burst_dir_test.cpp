// --burst-dir: each keyed burst leaves a numbered WAV and CSV pair behind.
#include "tests/e2e/sim_process.h"

namespace skerry::e2e {
namespace {

TEST(BurstDirTest, EveryBurstIsWrittenAsANumberedPair) {
    ScratchDir dir;
    const auto bursts = dir.path / "bursts";
    SimProcess sim({"--headless", "--utc", "2024-06-01T12:00:00Z", "--speed", Speed("100"),
                    "--port", "tcp:0", "--control", "tcp:0", "--burst-dir", bursts.string()},
                   dir.path);
    TcpClient pp(PortOf(sim.StderrAfter("presentation port on ")));
    TcpClient control(PortOf(sim.StderrAfter("control channel on ")));
    ASSERT_TRUE(pp.connected() && control.connected());

    pp.Send("$PKWO,2,2,123456789\r\n$PKWO,1,47,0,0\r\n"); // log mode
    ASSERT_TRUE(pp.Until("LOG ON\r\n"));
    // One-off reports on A, then B; each is keyed 20 slots after its request.
    for (const char* channel : {"0", "2"}) {
        pp.Send(std::string("$PKWO,1,21,") + channel + ",0\r\n");
        const auto csv = bursts / (channel[0] == '0' ? "burst-0001.csv" : "burst-0002.csv");
        for (int i = 0; i < 6000 && !std::filesystem::exists(csv); ++i) {
            ::usleep(10000);
        }
    }
    EXPECT_EQ(control.Command("quit"), "ok quit");
    EXPECT_EQ(sim.Wait(), 0); // the shut-down writes what is still queued

    for (const char* stem : {"burst-0001", "burst-0002"}) {
        SCOPED_TRACE(stem);
        const auto wav = ReadFileBytes(bursts / (std::string(stem) + ".wav"));
        ASSERT_GT(wav.size(), 44U);
        EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
        std::ifstream csv(bursts / (std::string(stem) + ".csv"));
        std::string header;
        std::getline(csv, header);
        EXPECT_EQ(header, "index,sample,paLevel");
    }
    EXPECT_FALSE(std::filesystem::exists(bursts / "burst-0003.wav"));
}

} // namespace
} // namespace skerry::e2e
