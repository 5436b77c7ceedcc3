// SPDX-License-Identifier: MIT
// skerryctl run to its end as a user would run it, its output kept.
#pragma once

#include "tests/e2e/sim_process.h"

namespace skerry::e2e {

struct CtlResult {
    // Stays -1 when a signal ends the child or the guard runs out; 127 is also what the child
    // exits with when chdir or execv fails.
    int code = -1;
    std::string out, err;
};

inline std::string ReadText(const std::filesystem::path& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs skerryctl to its end with its output in files of `dir`.
// `env` is set in skerryctl's environment (SKERRYCTL_PORT is unset unless given).
inline CtlResult RunCtl(const std::vector<std::string>& args, const std::filesystem::path& dir,
                        std::chrono::seconds guard = std::chrono::seconds(120),
                        const std::vector<std::pair<std::string, std::string>>& env = {}) {
    // Numbers the files across calls, so a second run in the same `dir` writes ctl-2.out and
    // ctl-2.err beside the first pair.
    static int serial = 0;
    const auto out = dir / ("ctl-" + std::to_string(++serial) + ".out");
    const auto err = dir / ("ctl-" + std::to_string(serial) + ".err");
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Opened before the chdir below, so a relative `dir` still resolves from the caller's
        // working directory.
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int n = ::open("/dev/null", O_RDONLY);
        ::dup2(n, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        if (::chdir(dir.c_str()) != 0) {
            ::_exit(127);
        }
        ::unsetenv("SKERRYCTL_PORT");
        // Set after the unsetenv, so a SKERRYCTL_PORT given in `env` holds; of duplicate names the
        // last wins.
        for (const auto& [name, value] : env) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        std::vector<std::string> all = {SKERRYCTL_BINARY};
        all.insert(all.end(), args.begin(), args.end());
        // Points into the strings of `all`, which must not grow or change from here on.
        std::vector<char*> argv;
        for (std::string& a : all) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        ::execv(SKERRYCTL_BINARY, argv.data());
        ::_exit(127);
    }
    CtlResult r;
    const auto end = std::chrono::steady_clock::now() + guard;
    int status = 0;
    while (true) {
        // WNOHANG returns 0 while the child runs, which lets the loop check the guard between
        // sleeps of 10 ms.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            break;
        }
        ::usleep(10000);
    }
    r.out = ReadText(out);
    r.err = ReadText(err);
    return r;
}

} // namespace skerry::e2e
