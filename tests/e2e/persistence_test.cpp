// The EEPROM image across runs: a saved configuration survives a kill, and an
// orderly end leaves the file whole.
#include "tests/e2e/sim_process.h"

namespace skerry::e2e {
namespace {

constexpr std::size_t CONFIG_SIZE = 1008;
constexpr std::size_t DUMP_HEAD = 14; // "$PKWO,2,17,00,"

struct Station {
    ScratchDir& dir;
    SimProcess sim;
    std::unique_ptr<TcpClient> pp;
    std::unique_ptr<TcpClient> control;

    explicit Station(ScratchDir& d)
        : dir(d),
          sim({"--headless", "--utc", "2024-06-01T12:00:00Z", "--speed", "10", "--port", "tcp:0",
               "--control", "tcp:0", "--eeprom", (d.path / "station.eeprom").string()},
              d.path) {
        pp = std::make_unique<TcpClient>(PortOf(sim.StderrAfter("presentation port on ")));
        control = std::make_unique<TcpClient>(PortOf(sim.StderrAfter("control channel on ")));
    }

    uint64_t Passes() {
        const std::string reply = control->Command("time");
        const auto at = reply.find("passes=");
        return at == std::string::npos ? 0 : std::stoull(reply.substr(at + 7));
    }
    // Waits until the station has run this many more passes.
    void RunOn(uint64_t passes) {
        const uint64_t until = Passes() + passes;
        for (int i = 0; i < 6000 && Passes() < until; ++i) {
            ::usleep(10000);
        }
    }

    // The configuration as the dump shows it (bytes 0..1006 in hexadecimal).
    // The dump also reloads the stored configuration, after it has been shown.
    std::string Dump() {
        pp->received().clear();
        pp->Send("$PKWO,1,45,0,0\r\n");
        if (!pp->Until("$PKWO,2,17,00,") || !pp->Until("\r\n")) {
            return {};
        }
        const std::string& r = pp->received();
        const auto at = r.find("$PKWO,2,17,00,") + DUMP_HEAD;
        return r.substr(at, r.find("\r\n", at) - at);
    }
};

std::string Hex(const std::vector<uint8_t>& bytes, std::size_t count) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < count && i < bytes.size(); ++i) {
        out += DIGITS[bytes[i] >> 4];
        out += DIGITS[bytes[i] & 15];
    }
    return out;
}

TEST(PersistenceTest, SavedConfigurationSurvivesAKill) {
    ScratchDir dir;
    const auto eeprom = dir.path / "station.eeprom";
    std::string configured;
    {
        Station first(dir);
        ASSERT_TRUE(first.pp->connected() && first.control->connected());
        first.RunOn(10000); // past the load at start
        first.pp->Send("$PKWO,2,2,123456789\r\n$AISSD,,SKERRY TEST,10,20,3,4\r\n");
        first.pp->Send("$PKWO,2,1,ignored\r\n$PKWO,2,6,6\r\n$PKWO,1,44,0,0\r\n");
        // The save writes one byte per dispatch: 1008 of them, well inside a second.
        first.RunOn(100000);
        const std::vector<uint8_t> stored = ReadFileBytes(eeprom);
        configured = Hex(stored, CONFIG_SIZE - 1);
        ASSERT_EQ(configured.size(), 2 * (CONFIG_SIZE - 1));
        EXPECT_EQ(configured.substr(2 * 8, 8), "15CD5B07") << "MMSI 123456789, little-endian";
        EXPECT_EQ(std::string(stored.begin() + 38, stored.begin() + 49), "SKERRY TEST");
        EXPECT_EQ(stored[29], 6) << "AtoN type";
        first.sim.Signal(SIGKILL);
        EXPECT_EQ(first.sim.Wait(), -1);
    }
    EXPECT_EQ(std::filesystem::file_size(eeprom), 2048U);

    Station second(dir);
    ASSERT_TRUE(second.pp->connected() && second.control->connected());
    second.RunOn(10000);
    EXPECT_EQ(second.Dump(), configured) << "the loaded configuration is the saved one";
    second.sim.Signal(SIGTERM);
    EXPECT_EQ(second.sim.Wait(), 0);
}

TEST(PersistenceTest, TerminationIsOrderlyAndLeavesTheImageIntact) {
    ScratchDir dir;
    const auto eeprom = dir.path / "station.eeprom";
    std::vector<uint8_t> image(2048);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    {
        std::ofstream out(eeprom, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()),
                  static_cast<std::streamsize>(image.size()));
    }
    Station station(dir);
    ASSERT_TRUE(station.pp->connected() && station.control->connected());
    station.RunOn(10000);
    EXPECT_EQ(station.Dump(), Hex(image, CONFIG_SIZE - 1)) << "loaded at start";
    station.sim.Signal(SIGTERM);
    EXPECT_EQ(station.sim.Wait(), 0);
    EXPECT_EQ(ReadFileBytes(eeprom), image);
}

} // namespace
} // namespace skerry::e2e
