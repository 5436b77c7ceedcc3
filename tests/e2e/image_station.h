// SPDX-License-Identifier: MIT
// The real program on an EEPROM image of the test's choosing: started as a
// child that the test may first change (another user, a file-size limit, a
// display for the window), reached over its TCP presentation port and
// control channel. And the two generations of a full schedule that tell a
// whole save from a mixed one.
#pragma once

#include "kernel/hex_digits.h"
#include "tests/e2e/sim_process.h"

#include <cstdio>
#include <functional>
#include <memory>

namespace skerry::e2e {

class ChildSim {
public:
    // inChild runs in the child just before the program starts.
    ChildSim(const std::vector<std::string>& args, const std::filesystem::path& cwd,
             const std::function<void()>& inChild = {}, bool window = false) {
        int err[2];
        if (::pipe(err) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(err[1], 2);
            ::close(err[0]);
            ::close(err[1]);
            if (::chdir(cwd.c_str()) != 0) {
                ::_exit(127);
            }
            if (window) {
                // Qt draws offscreen; the program only needs to believe a display is there.
                ::setenv("DISPLAY", ":99", 1);
                ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            } else {
                ::unsetenv("DISPLAY");
                ::unsetenv("WAYLAND_DISPLAY");
            }
            if (inChild) {
                inChild();
            }
            std::vector<std::string> all{SKERRY_BINARY};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& a : all) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(err[1]);
        stderr_ = err[0];
    }
    ~ChildSim() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (stderr_ >= 0) {
            ::close(stderr_);
        }
    }
    ChildSim(const ChildSim&) = delete;
    ChildSim& operator=(const ChildSim&) = delete;

    // The rest of the next standard-error line that has prefix in it ("" if none came).
    std::string StderrAfter(std::string_view prefix) {
        const auto end = std::chrono::steady_clock::now() + GUARD;
        for (;;) {
            const auto at = err_.find(prefix, seen_);
            const auto lineEnd = at == std::string::npos ? at : err_.find('\n', at);
            if (lineEnd != std::string::npos) {
                seen_ = lineEnd + 1;
                return err_.substr(at + prefix.size(), lineEnd - at - prefix.size());
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd p{stderr_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                return {};
            }
            char chunk[4096];
            const ssize_t n = ::read(stderr_, chunk, sizeof chunk);
            if (n <= 0) {
                return {};
            }
            err_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    void Rewind() { seen_ = 0; }
    // Standard error up to the program's end (call after Wait()).
    std::string StderrToEnd() {
        ReadUntil(stderr_, err_, std::string_view("\x01never\x01"), std::chrono::seconds(10));
        return err_;
    }
    void Signal(int sig) { ::kill(pid_, sig); }
    // Exit code, or -1 for a signal death or when the guard expires.
    int Wait() {
        const auto end = std::chrono::steady_clock::now() + GUARD;
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            ::usleep(5000);
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int stderr_ = -1;
    std::string err_;
    std::size_t seen_ = 0; // standard error up to here has been looked at
};

struct ImageStation {
    ChildSim sim;
    std::unique_ptr<TcpClient> pp;
    std::unique_ptr<TcpClient> control;

    ImageStation(const std::filesystem::path& dir, const std::filesystem::path& image,
                 const char* speed, const std::function<void()>& inChild = {}, bool window = false)
        : sim(Args(image, speed, window), dir, inChild, window) {
        pp = std::make_unique<TcpClient>(PortOf(sim.StderrAfter("presentation port on ")));
        control = std::make_unique<TcpClient>(PortOf(sim.StderrAfter("control channel on ")));
        sim.Rewind(); // the image's lines come before the ports'
    }
    static std::vector<std::string> Args(const std::filesystem::path& image, const char* speed,
                                         bool window) {
        std::vector<std::string> args{"--utc",     "2024-06-01T12:00:00Z",
                                      "--speed",   speed,
                                      "--port",    "tcp:0",
                                      "--control", "tcp:0",
                                      "--eeprom",  image.string()};
        if (!window) {
            args.insert(args.begin(), "--headless");
        }
        return args;
    }
    bool Connected() const { return pp->connected() && control->connected(); }

    uint64_t Passes() {
        const std::string reply = control->Command("time");
        const auto at = reply.find("passes=");
        return at == std::string::npos ? 0 : std::stoull(reply.substr(at + 7));
    }
    // Waits until the station has run this many more passes.
    void RunOn(uint64_t passes) {
        const uint64_t until = Passes() + passes;
        for (int i = 0; i < 6000 && Passes() < until; ++i) {
            ::usleep(5000);
        }
    }
    // Reads and forgets what the port has said so far (the greeting, say).
    void Drain() {
        pp->Until("\x01none\x01", std::chrono::milliseconds(50));
        pp->received().clear();
    }
    // The configuration as the dump shows it (bytes 0..1006 in hexadecimal).
    // The dump also reloads the stored configuration, after it has been shown.
    std::string Dump() {
        Drain();
        pp->Send("$PKWO,1,45,0,0\r\n");
        if (!pp->Until("$PKWO,2,17,00,") || !pp->Until("\r\n")) {
            return {};
        }
        const std::string& r = pp->received();
        const auto at = r.find("$PKWO,2,17,00,") + 14;
        return r.substr(at, r.find("\r\n", at) - at);
    }
};

inline std::string Hex(const std::vector<uint8_t>& bytes, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count && i < bytes.size(); ++i) {
        out += UPPER_HEX_DIGITS[bytes[i] >> 4];
        out += UPPER_HEX_DIGITS[bytes[i] & 15];
    }
    return out;
}

inline void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Two generations of a full schedule, every field of every entry different
// between them (beaconOnSlot 10014 + ... against 20014 + ...): a save cut
// anywhere in the block, even inside one field, shows as a mix.
struct ScheduleEntryValues {
    int slotOffset, messageId, channel, beaconOnSlot, epfdWakeSlot;
};
inline ScheduleEntryValues EntryOf(int generation, int index) {
    return {generation * 300 + index, generation % 2 ? 21 : 8, generation % 2 ? 1 : 2,
            generation * 10000 + 14 + index * 37, generation * 20000 + 7 + index * 41};
}
inline std::string ScheduleSentences(int generation) {
    std::string text;
    for (int i = 0; i < 60; ++i) {
        const ScheduleEntryValues e = EntryOf(generation, i);
        char line[96];
        std::snprintf(line, sizeof line, "$PKWO,2,17,1,%d,%d,%d,%d,%d,%d\r\n", i, e.slotOffset,
                      e.messageId, e.channel, e.beaconOnSlot, e.epfdWakeSlot);
        text += line;
    }
    return text;
}
inline void PutSchedule(std::vector<uint8_t>& image, int generation) {
    const auto put = [&](std::size_t at, uint32_t value, int bytes) {
        for (int b = 0; b < bytes; ++b) {
            image[at + static_cast<std::size_t>(b)] = static_cast<uint8_t>(value >> (8 * b));
        }
    };
    for (int i = 0; i < 60; ++i) {
        const ScheduleEntryValues e = EntryOf(generation, i);
        const std::size_t at = 76 + 12 * static_cast<std::size_t>(i);
        image[at] = static_cast<uint8_t>(e.messageId);
        image[at + 1] = static_cast<uint8_t>(e.channel);
        put(at + 2, static_cast<uint32_t>(e.slotOffset), 2);
        put(at + 4, static_cast<uint32_t>(e.beaconOnSlot), 4);
        put(at + 8, static_cast<uint32_t>(e.epfdWakeSlot), 4);
    }
}
inline bool HoldsSchedule(const std::vector<uint8_t>& disk, int generation) {
    std::vector<uint8_t> expected(2048);
    PutSchedule(expected, generation);
    return disk.size() == 2048 &&
           std::equal(expected.begin() + 76, expected.begin() + 796, disk.begin() + 76);
}
// An image of generation 1's schedule, its other bytes a pattern.
inline std::vector<uint8_t> GenerationOneImage() {
    std::vector<uint8_t> image(2048);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<uint8_t>(i * 13 + 1);
    }
    PutSchedule(image, 1);
    return image;
}

} // namespace skerry::e2e
