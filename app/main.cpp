// skerrylamp-sim: the Skerrylamp-S station's firmware on a PC, with its front
// panel in a window or, without a display, driven from the command line.
#include "host/shell/options.h"
#include "host/shell/simulator.h"

#ifdef SKERRY_HAVE_GUI
#include "host/qt/gui_front_end.h"
#endif

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool DisplayAvailable() {
#if defined(_WIN32) || defined(__APPLE__)
    return true;
#else
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
#endif
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    const skerry::ParseOutcome parsed = skerry::ParseCommandLine(args);
    switch (parsed.kind) {
    case skerry::ParseOutcome::Kind::Help:
    case skerry::ParseOutcome::Kind::Version:
        std::fputs(parsed.text.c_str(), stdout);
        return 0;
    case skerry::ParseOutcome::Kind::Error:
        std::fprintf(stderr, "%s\n", parsed.text.c_str());
        return 2;
    case skerry::ParseOutcome::Kind::Run:
        break;
    }
#ifndef _WIN32
    // A client that goes away mid-write must not end the simulator.
    std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SKERRY_HAVE_GUI
    if (!parsed.options.headless && DisplayAvailable()) {
        return skerry::RunGuiFrontEnd(argc, argv, parsed.options);
    }
#else
    (void)DisplayAvailable;
#endif
    return skerry::RunHeadless(argc, argv, parsed.options);
}
