// SPDX-License-Identifier: MIT
// skerryctl against the real simulator (over TCP and over a pseudo-terminal)
// and against small scripted stations that misbehave on purpose.
#include "tests/e2e/ctl_process.h"
#include "tests/e2e/sim_process.h"

#include "operator/config_file.h"
#include "operator/nmea.h"

#include <nlohmann/json.hpp>

#include "operator/station_record.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

namespace skerry::e2e {
namespace {

// Built from the SKERRY_SOURCE_DIR compile definition, so the path does not hang on the working
// directory. Many literals below mirror this file: the MMSI 992351234, the name SKERRY DEMO, the
// reference position, AtoN type 5 and the count of 65 sentences. An edit to the example must be
// carried into them.
const std::string EXAMPLE = std::string(SKERRY_SOURCE_DIR) + "/examples/demo-station.toml";

// `port` takes the simulator's own notation, "tcp:0" or "pty:<link>". The start time is fixed, so
// runs do not depend on the wall clock. The EEPROM path is the caller's, which lets two runs share
// one stored image.
std::vector<std::string> SimArgs(const std::filesystem::path& eeprom, const std::string& port,
                                 const std::string& speed = "10") {
    return {"--headless", "--utc",    "2024-06-01T12:00:00Z", "--speed", speed, "--port",
            port,         "--eeprom", eeprom.string()};
}

// A failed load is recorded by the non-fatal EXPECT, and value_or then hands back an empty
// ConfigFile instead of dereferencing an empty optional. The test goes on, but is already marked
// as failed.
op::ConfigFile Example() {
    auto load = op::LoadConfig(EXAMPLE, op::Target::Line);
    EXPECT_TRUE(load.file);
    return load.file.value_or(op::ConfigFile{});
}

// The dump skerryctl printed, read back as a configuration file.
StationConfig DumpedRecord(const std::string& toml) {
    // Parsed with Target::Image, whereas Example() loads with Target::Line: a dump holds what the
    // station stores, including an [image] part, and not just what can be sent over the line.
    auto load = op::ParseConfig(toml, "dump.toml", op::Target::Image);
    // Any problem at all fails the test, with the whole dump printed next to it, since skerryctl
    // has to be able to read back its own output.
    for (const auto& p : load.problems) {
        ADD_FAILURE() << p.Text() << "\n" << toml;
    }
    // Zeroed first, so a field the dump leaves out compares as zero and not as leftover memory.
    StationConfig c{};
    if (load.file) {
        op::ApplyConfig(*load.file, c);
    }
    return c;
}

// Compares field by field through the parsed record, so the layout and order of the dump text do
// not matter. The ASSERT leaves this helper alone: after a failed dump the calling test still runs
// on.
void ExpectMatchesExample(const CtlResult& dump) {
    ASSERT_EQ(dump.code, 0) << dump.err;
    const auto differences = op::CompareConfig(Example(), DumpedRecord(dump.out));
    for (const auto& d : differences) {
        ADD_FAILURE() << d.field << ": wanted " << d.wanted << ", dump has " << d.found;
    }
}

// Two simulator processes use the same EEPROM file one after the other. The first is configured
// and told to save; the second gets no configuration, so what it dumps can only come from the
// file.
TEST(SkerryctlTest, ApplySaveAndReadBackAcrossARestart) {
    ScratchDir dir;
    const auto eeprom = dir.path / "AT24C16.DAT";
    std::string port;
    {
        SimProcess sim(SimArgs(eeprom, "tcp:0"), dir.path);
        // "tcp:0" names no fixed port, so the number is taken from the line the simulator prints.
        // This keeps parallel runs from colliding, and it must be done again for each new process.
        port = "tcp:127.0.0.1:" + std::to_string(PortOf(sim.StderrAfter("presentation port on ")));
        const CtlResult info = RunCtl({"--port", port, "info"}, dir.path);
        EXPECT_EQ(info.code, 0) << info.err;
        EXPECT_EQ(info.out, "Skerrylamp-S V2.0.4 on " + port + "\n");

        const CtlResult apply = RunCtl({"--port", port, "apply", "--save", EXAMPLE}, dir.path);
        ASSERT_EQ(apply.code, 0) << apply.out << apply.err;
        EXPECT_NE(apply.out.find("and saved; its stored configuration matches"), std::string::npos)
            << apply.out;
        ExpectMatchesExample(RunCtl({"--port", port, "dump"}, dir.path));
        // The running station against the file, and against another, by its dump.
        const CtlResult same = RunCtl({"--port", port, "diff", EXAMPLE, "station"}, dir.path);
        EXPECT_EQ(same.code, 0) << same.out << same.err;
        const auto other = dir.path / "other.toml";
        // aton_type = 5 agrees with the example and so must be missing from the diff below; the
        // MMSI is the one field that differs. The temporary stream closes at the end of the
        // statement, before skerryctl opens the file.
        std::ofstream(other) << "mmsi = 992351299\naton_type = 5\n";
        const CtlResult differs =
            RunCtl({"diff", "station", other.string(), "--port", port}, dir.path);
        // Exit status 1 means that differences were found, as opposed to 2 for input that is
        // refused and 3 for trouble with the port or the station.
        EXPECT_EQ(differs.code, 1) << differs.err;
        EXPECT_EQ(differs.out, "--- station on " + port + "\n+++ " + other.string() +
                                   "\n-mmsi = 992351234\n+mmsi = 992351299\n");
        // The first simulator has to be gone before the second one opens the same EEPROM file; a
        // status of 0 shows that it ended in order and was not killed.
        sim.Signal(SIGTERM);
        EXPECT_EQ(sim.Wait(), 0);
    }
    SimProcess again(SimArgs(eeprom, "tcp:0"), dir.path);
    port = "tcp:127.0.0.1:" + std::to_string(PortOf(again.StderrAfter("presentation port on ")));
    const CtlResult dump = RunCtl({"--port", port, "dump", "--format", "json"}, dir.path);
    ASSERT_EQ(dump.code, 0) << dump.err;
    const auto j = nlohmann::json::parse(dump.out);
    // Checked against literals as well as through ExpectMatchesExample, which leans on the
    // project's own parser and comparison and could miss an error shared by both sides.
    EXPECT_EQ(j["mmsi"], 992351234);
    EXPECT_EQ(j["name"], "SKERRY DEMO");
    EXPECT_EQ(j["reference"]["latitude"], "25 50.7792 S");
    EXPECT_EQ(j["schedule"].size(), 2U);
    ExpectMatchesExample(RunCtl({"--port", port, "dump"}, dir.path));
}

TEST(SkerryctlTest, AnEncodedImageStartsTheStationWithTheSameConfiguration) {
    ScratchDir dir;
    const auto eeprom = dir.path / "AT24C16.DAT";
    // Over an existing image: the bytes past the record stay.
    std::vector<uint8_t> old(2048, 0);
    // A marker well past the record: a full dump is 2014 hexadecimal digits, or 1007 bytes, so
    // offset 1500 of the 2048 lies in the part that encoding must leave alone.
    old[1500] = 0xAB;
    {
        std::ofstream(eeprom, std::ios::binary)
            .write(reinterpret_cast<const char*>(old.data()), 2048);
    }
    const CtlResult encode = RunCtl({"image", "encode", EXAMPLE, "-o", eeprom.string()}, dir.path);
    ASSERT_EQ(encode.code, 0) << encode.err;
    // at() throws if the file has become shorter than 1501 bytes, so an encode that truncates the
    // image fails here too.
    EXPECT_EQ(ReadFileBytes(eeprom).at(1500), 0xAB);

    const CtlResult decoded = RunCtl({"image", "decode", eeprom.string()}, dir.path);
    ExpectMatchesExample(decoded);
    EXPECT_NE(decoded.out.find("[image]"), std::string::npos) << "the tail is shown";

    // No apply is run against this simulator. A matching dump therefore shows that the encoder and
    // the station agree on where each compared field lies.
    SimProcess sim(SimArgs(eeprom, "tcp:0"), dir.path);
    const std::string port =
        "tcp:127.0.0.1:" + std::to_string(PortOf(sim.StderrAfter("presentation port on ")));
    ExpectMatchesExample(RunCtl({"--port", port, "dump"}, dir.path));
}

// gpsdecode's JSON for the given sentences, one object per report.
std::vector<nlohmann::json> Gpsdecode(const std::vector<std::string>& sentences,
                                      const std::filesystem::path& dir) {
    const auto input = dir / "reports.nmea";
    {
        // The inner scope closes the stream, and so flushes it, before the shell command reads the
        // file.
        std::ofstream f(input);
        for (const auto& s : sentences) {
            f << s << "\r\n";
        }
    }
    const auto output = dir / "gpsdecode.json";
    const std::string command = "gpsdecode < " + input.string() + " > " + output.string();
    // A non-zero status, which is also what the shell gives when gpsdecode is not installed,
    // yields an empty list. The caller's check for exactly one report then fails, so a missing
    // tool does not pass unnoticed.
    if (std::system(command.c_str()) != 0) {
        return {};
    }
    std::vector<nlohmann::json> out;
    std::istringstream lines(ReadText(output));
    for (std::string line; std::getline(lines, line);) {
        // Parsing an empty string as JSON throws, so blank lines are passed over.
        if (!line.empty()) {
            out.push_back(nlohmann::json::parse(line));
        }
    }
    return out;
}

TEST(SkerryctlTest, WatchDecodesAScheduledReportAsGpsdecodeDoes) {
    ScratchDir dir;
    // Twice the default speed, to shorten the wait for the next scheduled report.
    SimProcess sim(SimArgs(dir.path / "AT24C16.DAT", "tcp:0", "20"), dir.path);
    const std::string port =
        "tcp:127.0.0.1:" + std::to_string(PortOf(sim.StderrAfter("presentation port on ")));
    // The example reports in every minute.
    ASSERT_EQ(RunCtl({"--port", port, "apply", EXAMPLE}, dir.path).code, 0);
    const CtlResult watch =
        RunCtl({"--port", port, "watch", "--json", "--count", "1", "--for", "90"}, dir.path);
    ASSERT_EQ(watch.code, 0) << watch.err;
    std::istringstream lines(watch.out);
    nlohmann::json report;
    // The output is one JSON object per line and may hold other classes besides AIS. If no AIS
    // object turns up, `report` stays null and the ASSERT after the loop prints the whole output.
    for (std::string line; std::getline(lines, line);) {
        const auto j = nlohmann::json::parse(line);
        if (j["class"] == "AIS") {
            report = j;
        }
    }
    ASSERT_FALSE(report.is_null()) << watch.out;
    EXPECT_EQ(report["type"], 21);
    EXPECT_EQ(report["mmsi"], 992351234);
    EXPECT_EQ(report["name"], "SKERRY DEMO");
    EXPECT_EQ(report["name_extension"], "NORTH PIER");
    // The simulated receiver's default position, where the reference is too.
    EXPECT_NEAR(report["lat"].get<double>(), -(25 + 50.7792 / 60), 1e-6);
    // 14.9818 minutes are 0.249697 degrees, so 28.249697 is wanted. AIS carries positions in steps
    // of 1/10000 minute, about 1.7e-6 degrees, so the tolerance of 1e-6 does not let even one step
    // of error through.
    EXPECT_NEAR(report["lon"].get<double>(), 28 + 14.9818 / 60, 1e-6);
    EXPECT_EQ(report["off_position"], false);

    // gpsdecode is given the very sentences that skerryctl lists in its report, so both decode the
    // same bits and any disagreement lies in the decoding.
    const auto gpsd = Gpsdecode(report["sentences"].get<std::vector<std::string>>(), dir.path);
    ASSERT_EQ(gpsd.size(), 1U);
    std::size_t compared = 0;
    // Driven by gpsdecode's keys: skerryctl may report more, such as "sentences", but must not
    // lack a field that gpsdecode gives.
    for (auto& [key, value] : gpsd[0].items()) {
        // Tells where gpsdecode read its input, not what the report says.
        if (key == "device") {
            continue;
        }
        SCOPED_TRACE(key);
        ASSERT_TRUE(report.contains(key)) << "gpsdecode reports it, skerryctl does not";
        // Decimal fractions may be rounded differently by the two programs when printed; integers,
        // strings and booleans have to be equal.
        if (value.is_number_float()) {
            EXPECT_NEAR(report[key].get<double>(), value.get<double>(), 1e-6);
        } else {
            EXPECT_EQ(report[key], value);
        }
        ++compared;
    }
    // Without a lower bound the loop would also pass on an object with hardly any fields. "device"
    // is skipped before the count and does not add to it.
    EXPECT_GE(compared, 18U) << gpsd[0].dump();
}

TEST(SkerryctlTest, ApplyOverAPseudoTerminalWorksAsOverTcp) {
    ScratchDir dir;
    const auto link = dir.path / "station-tty";
    const auto eeprom = dir.path / "AT24C16.DAT";
    {
        // The simulator puts its pseudo-terminal at `link`, and skerryctl is given that bare path
        // as its --port, in the way it would be given a serial device.
        SimProcess sim(SimArgs(eeprom, "pty:" + link.string()), dir.path);
        ASSERT_FALSE(sim.StderrAfter("presentation port on ").empty());
        const CtlResult apply =
            RunCtl({"--port", link.string(), "apply", "--save", EXAMPLE}, dir.path);
        ASSERT_EQ(apply.code, 0) << apply.out << apply.err;
        ExpectMatchesExample(RunCtl({"--port", link.string(), "dump"}, dir.path));
        sim.Signal(SIGTERM);
        EXPECT_EQ(sim.Wait(), 0);
    }
    // Read after the simulator has ended, so this looks at what was left in the file and not at a
    // running station's memory. Offset 29 is tied to the record layout and moves with it.
    EXPECT_EQ(ReadFileBytes(eeprom).at(29), 5) << "saved: the AtoN type is in the image";
}

// A station of the test's own on 127.0.0.1 that answers each received line
// with whatever `reply` returns for it; "CLOSE" ends the connection.
class ScriptedStation {
public:
    using Reply = std::function<std::string(const std::string& line, int index)>;

    // The socket is already listening when the constructor returns, so a client may connect at
    // once: the kernel queues the connection until Serve() accepts it. `onConnect` is sent at the
    // start of each connection, before any line is read.
    explicit ScriptedStation(Reply reply, std::string onConnect = {})
        : reply_(std::move(reply)), onConnect_(std::move(onConnect)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroing leaves sin_port at 0, which makes bind pick a free port; getsockname then tells
        // which one it was.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 4);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started last, in the constructor's body. thread_ is declared before mutex_ and
        // received_, so starting it in the initialiser list would let Serve() use members that are
        // not yet constructed.
        thread_ = std::thread([this] { Serve(); });
    }
    // The order matters: set the flag, join, then close the listener, so that Serve() never polls
    // a closed descriptor. The loops wake at least every 50 ms, which bounds the wait unless a
    // reply function blocks.
    ~ScriptedStation() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    std::string port() const { return "tcp:127.0.0.1:" + std::to_string(port_); }
    // Gives a copy of the raw bytes, line ends included, gathered over all connections so far.
    // Nothing resets it, so a count taken late in a test also covers the earlier skerryctl runs.
    std::string received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

private:
    // Runs on thread_ and serves one connection at a time; a second client waits in the listen
    // queue until the first has gone.
    void Serve() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            // The timeout is there so that stop_ is looked at again while nobody connects. A poll
            // error is treated like a timeout.
            if (::poll(&p, 1, 50) <= 0) {
                continue;
            }
            const int fd = ::accept(listener_, nullptr, nullptr);
            WriteAll(fd, onConnect_);
            std::string pending;
            // Starts again at 0 for each connection, so a reply function that looks at it sees a
            // line's place within its connection and not within the whole test.
            int index = 0;
            bool open = true;
            while (open && !stop_) {
                pollfd q{fd, POLLIN, 0};
                if (::poll(&q, 1, 50) <= 0) {
                    continue;
                }
                char chunk[512];
                const ssize_t n = ::read(fd, chunk, sizeof chunk);
                // 0 means that the client closed its end, a negative value an error. Both lead
                // back to accepting the next client; an unfinished line in `pending` is dropped.
                if (n <= 0) {
                    break;
                }
                {
                    // Recorded before the answer goes out, so once a client has its reply,
                    // received() already contains the line that asked for it.
                    std::lock_guard<std::mutex> lock(mutex_);
                    received_.append(chunk, static_cast<std::size_t>(n));
                }
                pending.append(chunk, static_cast<std::size_t>(n));
                // TCP keeps no line boundaries. After a read of "A\r\nB" the loop answers A and
                // leaves B in `pending` until its line end arrives; a read holding several lines
                // has them answered in order.
                for (auto end = pending.find("\r\n"); end != std::string::npos;
                     end = pending.find("\r\n")) {
                    const std::string line = pending.substr(0, end);
                    pending.erase(0, end + 2);
                    // The line is passed without its line end. It is counted even when the answer
                    // is empty, which is how a script stays silent.
                    const std::string answer = reply_(line, index++);
                    if (answer == "CLOSE") {
                        // The break leaves just the loop over lines, so the flag is needed to end
                        // the connection as well. Lines still waiting in `pending` get no answer.
                        open = false;
                        break;
                    }
                    WriteAll(fd, answer);
                }
            }
            ::close(fd);
        }
    }

    // Called on the server thread, so whatever a reply function shares with the test body needs
    // its own synchronisation and must outlive the station.
    Reply reply_;
    std::string onConnect_;
    int listener_ = -1;
    uint16_t port_ = 0;
    // Written by the destroying thread and read by Serve() without the mutex, hence atomic.
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::string received_;
};

// Matches the start of the line up to the "*", so the checksum digits are not examined, and a
// longer sentence such as "$PKWO,2,0,1*" does not count.
bool IsVersionQuery(const std::string& line) {
    return line.rfind("$PKWO,2,0*", 0) == 0;
}

TEST(SkerryctlTest, BadInputGetsAClearAnswerAndLosesNothing) {
    ScratchDir dir;
    const auto write = [&](const char* name, const char* text) {
        const auto path = dir.path / name;
        std::ofstream(path) << text;
        return path.string();
    };
    const std::string syntax = write("syntax.toml", "mmsi = = 3\n");
    const std::string range = write("range.toml", "mmsi = 992351234\naton_type = 40\n");
    const std::string lower =
        write("lower.toml", "name = \"Skerry\"\ndimensions = {a=1,b=1,c=1,d=1}\n");
    const std::string ok = write("ok.toml", "mmsi = 992351234\n");

    // Refused files: nothing reaches the station, not even a version query.
    ScriptedStation quiet([](const std::string&, int) { return std::string(); });
    const struct {
        std::string file;
        std::string message;
    } refused[] = {
        {syntax, syntax + ":1:8: "},
        {range, range + ":2:13: aton_type: 40 is outside the allowed range 0..31"},
        {lower, "lower-case letter 'k' at position 2"},
    };
    for (const auto& c : refused) {
        const CtlResult r = RunCtl({"--port", quiet.port(), "apply", "--save", c.file}, dir.path);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("nothing was sent"), std::string::npos) << r.err;
    }
    // received() gathers over all connections, so one look after the loop covers all three refused
    // files.
    EXPECT_EQ(quiet.received(), "");

    // Nothing listening at all.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string closedPort = "tcp:127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    ::close(probe);
    CtlResult r = RunCtl({"--port", closedPort, "info"}, dir.path);
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("cannot connect to " + closedPort), std::string::npos) << r.err;
    r = RunCtl({"--port", "/dev/skerry-no-such-tty", "info"}, dir.path);
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("cannot open /dev/skerry-no-such-tty"), std::string::npos) << r.err;

    // Something listens but never answers: the query is repeated, then given up.
    r = RunCtl({"--port", quiet.port(), "--timeout", "0.2", "apply", ok}, dir.path);
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("asking again (2 of 3)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no answer from " + quiet.port() +
                         " to the version query ($PKWO,2,0) after 3 tries"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(Count(quiet.received(), "$PKWO,2,0*"), 3U);
    EXPECT_EQ(Count(quiet.received(), "$PKWO,2,2,"), 0U) << "nothing is sent unanswered";

    // A station that misses the first query, as one still starting may.
    ScriptedStation starting([](const std::string& line, int index) {
        // The index restarts with each connection, so this also requires skerryctl to repeat its
        // query on the connection it has. If it reconnected for each try, it would see index 0
        // every time and never get an answer.
        return IsVersionQuery(line) && index > 0 ? std::string(VERSION_REPLY) : std::string();
    });
    r = RunCtl({"--port", starting.port(), "--timeout", "0.3", "info"}, dir.path);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("has just started"), std::string::npos) << r.err;

    // The line goes dead part of the way through: how far it got, and no save.
    std::atomic<int> answered{0};
    ScriptedStation unplugged([&](const std::string& line, int) {
        if (!IsVersionQuery(line)) {
            return std::string();
        }
        // The first three version queries are answered and the fourth one ends the connection. As
        // other sentences get no reply, these answers are skerryctl's sole evidence of progress;
        // the figures of 20 sentences and minute 14 below depend on how often it asks.
        return ++answered <= 3 ? std::string(VERSION_REPLY) : std::string("CLOSE");
    });
    r = RunCtl({"--port", unplugged.port(), "--timeout", "0.3", "apply", "--save", EXAMPLE},
               dir.path);
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_NE(r.err.find("the station confirmed 20 of 65 sentences (through schedule minute 14)"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Nothing was saved"), std::string::npos) << r.err;
    // Checked on the station's side too, so the claim that nothing was saved does not rest on
    // skerryctl's own message.
    EXPECT_EQ(Count(unplugged.received(), "$PKWO,1,44"), 0U);

    // Replies that cannot be taken: a dump cut short, a version with a bad checksum.
    ScriptedStation cut([](const std::string& line, int) {
        if (IsVersionQuery(line)) {
            return std::string(VERSION_REPLY);
        }
        if (line.rfind("$PKWO,1,45,0,0", 0) == 0) {
            // 100 digits, or 50 bytes, with neither checksum nor line end after them. The tool has
            // to give up on the rest and say how far the dump got, out of the 2014 digits of a
            // full one.
            return std::string("$PKWO,2,17,00,") + std::string(100, '0');
        }
        return std::string();
    });
    r = RunCtl({"--port", cut.port(), "dump"}, dir.path);
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("the dump came cut short: 100 of 2014 hexadecimal digits"),
              std::string::npos)
        << r.err;
    ScriptedStation garbled([](const std::string& line, int) {
        return IsVersionQuery(line) ? std::string("$PKWO,2,1,Skerrylamp-S V2.0.4*00\r\n")
                                    : std::string();
    });
    r = RunCtl({"--port", garbled.port(), "--timeout", "0.2", "--retries", "1", "info"}, dir.path);
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("a reply with a bad checksum was not taken"), std::string::npos) << r.err;
}

// A station that answers the version query, and the status query with `status`.
ScriptedStation Answering(std::string status = {}) {
    // The station holds a mutex and a thread and can be neither copied nor moved; returning it
    // works because the object is built directly in the caller's variable. `status` is captured by
    // value since the reply function outlives this call.
    return ScriptedStation([status](const std::string& line, int) {
        if (IsVersionQuery(line)) {
            return std::string(VERSION_REPLY);
        }
        if (line.rfind("$PKWO,2,17,2", 0) == 0) {
            return status;
        }
        return std::string();
    });
}

TEST(SkerryctlTest, TheCommandLineSuggestsAndTakesTheLineAnywhere) {
    ScratchDir dir;
    const struct {
        std::vector<std::string> args;
        std::string error;
    } misspelt[] = {
        {{"stauts"}, "skerryctl: no verb 'stauts'; did you mean 'status'?\n"},
        {{"dump", "--frmat", "json"},
         "skerryctl: no option '--frmat' for 'dump'; did you mean "
         "'--format'?\n"},
        {{"--prot", "tcp:1", "info"}, "skerryctl: no option '--prot'; did you mean '--port'?\n"},
        {{"image", "decod", "x"},
         "skerryctl: no verb 'decod' of 'image'; did you mean 'decode'?\n"},
        {{"frobnicate"}, "skerryctl: no verb 'frobnicate'\n"}, // nothing near it
    };
    for (const auto& c : misspelt) {
        SCOPED_TRACE(c.args[0]);
        const CtlResult r = RunCtl(c.args, dir.path);
        EXPECT_EQ(r.code, 2);
        // The error has to stand at the very start of stderr; further text may follow it.
        EXPECT_EQ(r.err.rfind(c.error, 0), 0U) << r.err;
    }

    // The line's options before or after the verb, or the address from the environment.
    ScriptedStation station = Answering();
    const std::string reply = "Skerrylamp-S V2.0.4 on " + station.port() + "\n";
    EXPECT_EQ(RunCtl({"--port", station.port(), "info"}, dir.path).out, reply);
    EXPECT_EQ(RunCtl({"info", "--port", station.port(), "--timeout", "0.5"}, dir.path).out, reply);
    // The environment names a station that does answer. If it won over --port in the next run,
    // that run would succeed; the status of 3 and the address in the message show that the option
    // was used.
    const std::vector<std::pair<std::string, std::string>> env = {
        {"SKERRYCTL_PORT", station.port()}};
    EXPECT_EQ(RunCtl({"info"}, dir.path, std::chrono::seconds(60), env).out, reply);
    const CtlResult given =
        RunCtl({"info", "--port", "tcp:127.0.0.1:1"}, dir.path, std::chrono::seconds(60), env);
    EXPECT_EQ(given.code, 3) << "--port wins over the environment";
    EXPECT_NE(given.err.find("tcp:127.0.0.1:1"), std::string::npos) << given.err;

    const CtlResult version = RunCtl({"--version"}, dir.path);
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, std::string("skerryctl ") + SKERRYCTL_VERSION + "\n");
}

TEST(SkerryctlTest, EveryVerbsHelpShowsTheLineAndOnlyTheProgramsHasTheFooter) {
    ScratchDir dir;
    const CtlResult help = RunCtl({"--help"}, dir.path);
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("Usage: skerryctl [OPTIONS] SUBCOMMAND"), std::string::npos)
        << help.out;
    EXPECT_EQ(help.out.find(SKERRYCTL_BINARY), std::string::npos) << "the name, not the path";
    EXPECT_EQ(Count(help.out, "Exit status:"), 1U) << help.out;
    // Kept by hand: a new verb that opens the line has to be added here, or its help goes
    // unchecked.
    for (const char* verb :
         {"info", "status", "watch", "send", "dump", "load", "apply", "diff", "save", "clear",
          "trace", "log-mode", "test-pattern", "channel", "carrier"}) {
        SCOPED_TRACE(verb);
        const CtlResult r = RunCtl({verb, "--help"}, dir.path);
        EXPECT_EQ(r.code, 0);
        EXPECT_NE(r.out.find(std::string("Usage: skerryctl ") + verb), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("--port TEXT"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("--timeout"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Exit status:"), std::string::npos) << "the footer is the program's";
    }
    // The verbs that never open the line do not offer it.
    for (const char* verb : {"lint", "schema", "image"}) {
        EXPECT_EQ(RunCtl({verb, "--help"}, dir.path).out.find("--port"), std::string::npos) << verb;
    }
}

TEST(SkerryctlTest, InfoAndStatusAnswerInJson) {
    ScratchDir dir;
    // The first field, 05, is binary 0101. Read from the lowest bit up it gives S1..S4 = 1, 0, 1,
    // 0, as checked below. The next four fields are hexadecimal bytes, and the last is handed on
    // as text.
    ScriptedStation station =
        Answering(std::string(STATUS_REPLY) + "05,33,66,99,CC,0102030405\r\n");
    const CtlResult info = RunCtl({"--port", station.port(), "info", "--json"}, dir.path);
    ASSERT_EQ(info.code, 0) << info.err;
    const auto i = nlohmann::json::parse(info.out);
    EXPECT_EQ(i["version"], "Skerrylamp-S V2.0.4");
    EXPECT_EQ(i["port"], station.port());

    const CtlResult status = RunCtl({"--port", station.port(), "status", "--json"}, dir.path);
    ASSERT_EQ(status.code, 0) << status.err;
    const auto j = nlohmann::json::parse(status.out);
    EXPECT_EQ(j["status_inputs"], nlohmann::json::array({1, 0, 1, 0}));
    EXPECT_EQ(j["analogue"], nlohmann::json::array({0x33, 0x66, 0x99, 0xCC}));
    EXPECT_EQ(j["reply_window"], "0102030405");
    const CtlResult text = RunCtl({"--port", station.port(), "status"}, dir.path);
    EXPECT_NE(text.out.find("status inputs S1..S4: 1 0 1 0"), std::string::npos) << text.out;
}

TEST(SkerryctlTest, LintWarnsWithTheLineAndOnlyErrorsOrStrictStopApply) {
    ScratchDir dir;
    const auto write = [&](const char* name, const std::string& text) {
        const auto path = dir.path / name;
        std::ofstream(path) << text;
        return path.string();
    };
    // A report 100 slots after its wake slot, in every minute.
    const std::string close = write("close.toml", "mmsi = 992351234\n"
                                                  "[[schedule]]\n"
                                                  "minute = \"all\"\n"
                                                  "message = 21\n"
                                                  "channel = \"A\"\n"
                                                  "slot = 100\n"
                                                  "wake_slot = 0\n");
    // lint's exit status grades the file: 0 for nothing to say, 1 for warnings, 2 for errors, or
    // for warnings under --strict.
    CtlResult r = RunCtl({"lint", close}, dir.path);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(close + ":6: warning: schedule every minute: slot 100 is 100 slots "
                                 "after the position receiver is woken (wake slot 0); the "
                                 "receiver needs 112 slots"),
              std::string::npos)
        << r.err;
    // The entry covers all minutes of the hour, yet the warning must come once and not once per
    // minute.
    EXPECT_EQ(Count(r.err, "warning:"), 1U) << r.err;
    EXPECT_EQ(RunCtl({"lint", "--strict", close}, dir.path).code, 2);
    EXPECT_EQ(RunCtl({"lint", EXAMPLE}, dir.path).code, 0);

    // A minute given twice (all of them, here): one error, and nothing is sent.
    const std::string twice =
        write("twice.toml", "[[schedule]]\nminute = \"all\"\nchannel = \"none\"\n"
                            "[[schedule]]\nminute = \"odd\"\nchannel = \"none\"\n");
    r = RunCtl({"lint", twice}, dir.path);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(Count(r.err, "already given"), 1U) << r.err;

    ScriptedStation quiet([](const std::string&, int) { return std::string(); });
    r = RunCtl({"--port", quiet.port(), "apply", twice}, dir.path);
    EXPECT_EQ(r.code, 2);
    r = RunCtl({"--port", quiet.port(), "apply", "--strict", close}, dir.path);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("nothing was sent: 1 warning about " + close + " and --strict"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(quiet.received(), "");
    // Without --strict a warning is told and the file goes out.
    r = RunCtl({"apply", "--dry-run", close}, dir.path);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("warning: schedule every minute"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("$PKWO,2,17,1,0,100,21,1,0,0*"), std::string::npos) << r.out;
}

TEST(SkerryctlTest, DiffComparesFilesAndImagesFieldByField) {
    ScratchDir dir;
    const auto write = [&](const char* name, const std::string& text) {
        const auto path = dir.path / name;
        std::ofstream(path) << text;
        return path.string();
    };
    // The example's own text with an [[event]] table added, so the event part is the sole
    // difference. It is mentioned on stderr, while the exit status stays 0.
    const std::string changed =
        write("changed.toml", ReadText(EXAMPLE) + "[[event]]\nindex = 2\ncondition = 5\n"
                                                  "input = 3\nstatus_bit = 4\n");
    CtlResult r = RunCtl({"diff", EXAMPLE, changed}, dir.path);
    EXPECT_EQ(r.code, 0) << "a part only one side gives is not compared: " << r.out;
    EXPECT_NE(r.err.find("not compared: event: only the second gives it"), std::string::npos)
        << r.err;

    // Gives a schedule for the even minutes alone. Because both files have a schedule, that part
    // is compared, and minute 1, which this file leaves out, shows up as lines removed from the
    // example's side.
    const std::string other =
        write("other.toml", "mmsi = 992351235\n[[schedule]]\nminute = \"even\"\nmessage = 21\n"
                            "channel = \"A\"\nslot = 1500\nwake_slot = 0\n");
    r = RunCtl({"diff", EXAMPLE, other}, dir.path);
    EXPECT_EQ(r.code, 1);
    // Just the beginning of the output is fixed: the header, the MMSI and the first differing
    // minute. Later minutes may follow.
    EXPECT_EQ(r.out.rfind("--- " + EXAMPLE + "\n+++ " + other +
                              "\n-mmsi = 992351234\n"
                              "+mmsi = 992351235\n[[schedule]] minute = 1\n-message = 21\n"
                              "-channel = \"B\"\n",
                          0),
              0U)
        << r.out;

    // An encoded image can stand on either side of a diff: against its own source it shows no
    // difference, and against another file the same MMSI lines as the text file did.
    const std::string image = (dir.path / "demo.dat").string();
    ASSERT_EQ(RunCtl({"image", "encode", EXAMPLE, "-o", image}, dir.path).code, 0);
    EXPECT_EQ(RunCtl({"diff", EXAMPLE, image}, dir.path).code, 0);
    r = RunCtl({"diff", image, other}, dir.path);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("-mmsi = 992351234\n+mmsi = 992351235\n"), std::string::npos) << r.out;
    // A file that cannot be read gives 2, so a script can tell it from 1, where the files were
    // compared and differ.
    EXPECT_EQ(RunCtl({"diff", EXAMPLE, (dir.path / "missing.toml").string()}, dir.path).code, 2);
}

TEST(SkerryctlTest, WatchShowsDamagedReportsAndOtherSentencesAsThemselves) {
    ScratchDir dir;
    const std::string first =
        "!AIVDO,2,1,0,B,E>jHD0RaURa9<h22VWP0000000010b8rpVgF0:0`@@kP0SSl,0*43\r\n";
    // Everything is sent on connecting and no line is ever answered, so watch has to work without
    // a reply from the station. The damaged part 2 comes first, which leaves the intact part 1
    // without a partner. The AIVDM pair has the same sequence number 0 and must not be joined to
    // that leftover.
    ScriptedStation talker(
        [](const std::string&, int) { return std::string(); },
        "!AIVDO,2,2,0,B,U2842ADP0000,0*1C\r\n" + first + "$PKWO,3,02,02,EPFD_POWER_ON\r\n" +
            op::WithChecksum("!AIVDM,2,1,0,A,E>jHD0RaURa9<h22VWP0000000010b8rpVgF0:"
                             "0`@@kP0SSl,0") +
            "\r\n" + op::WithChecksum("!AIVDM,2,2,0,A,U2842ADP0000,0") + "\r\n");
    const CtlResult r = RunCtl({"--port", talker.port(), "watch", "--for", "1.5"}, dir.path);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("BAD REPORT (bad checksum): !AIVDO,2,2,0,B,U2842ADP0000,0*1C"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("BAD REPORT (incomplete: fragment 2 of 2 never came): !AIVDO,2,1"),
              std::string::npos)
        << r.out;
    // The newlines on both sides require the sentence to stand alone on its line and unchanged,
    // although it carries no checksum.
    EXPECT_NE(r.out.find("\n$PKWO,3,02,02,EPFD_POWER_ON\n"), std::string::npos) << r.out;
    // Stamped with the second the report itself carries, not this PC's clock.
    EXPECT_NE(r.out.find("[UTC second 39] AIVDM channel A: message 21, MMSI 992351234"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("position 25 50.7792 S  028 14.9818 E"), std::string::npos) << r.out;

    ScriptedStation json([](const std::string&, int) { return std::string(); },
                         "!AIVDO,2,2,0,B,U2842ADP0000,0*1C\r\n");
    const CtlResult j = RunCtl({"--port", json.port(), "watch", "--json", "--for", "1"}, dir.path);
    EXPECT_EQ(j.code, 0) << j.err;
    // Only the first line is parsed, as more objects may follow. A damaged report becomes an
    // object of class ERROR and does not change the exit status.
    const auto line = nlohmann::json::parse(j.out.substr(0, j.out.find('\n')));
    EXPECT_EQ(line["class"], "ERROR");
    EXPECT_EQ(line["error"], "bad checksum");
}

} // namespace
} // namespace skerry::e2e
