// SPDX-License-Identifier: MIT
// A line-based channel that reads and drives the front panel from a script or
// a test, on standard input and output or a loopback TCP port. One reply line
// per command ("ok ..." or "error: ..."); `panel` answers with one line per
// control and a closing "ok panel N".
#pragma once

#include "host/control/control_commands.h"
#include "host/control/control_session.h"
#include "host/control/control_spec.h"
#include "host/port/presentation_port_fd.h"

#include <atomic>
#include <memory>
#include <string>

namespace skerry {

class ControlTcpServer;

// The warning to give when spec opens the channel to other hosts ("" when
// it does not).
std::string RemoteControlWarning(const ControlSpec& spec);

class ControlChannel {
public:
    ControlChannel(ControlTarget target, const ControlSpec& spec);
    ~ControlChannel();
    ControlChannel(const ControlChannel&) = delete;
    ControlChannel& operator=(const ControlChannel&) = delete;

    // Event-loop thread. True when there is nothing to open; false, with
    // FailureReason() saying why ("Address already in use"), when it cannot open.
    bool Open();
    void Close();
    std::string Name() const;
    std::string FailureReason() const { return failure_; }

private:
    void OnStdinBytes(const uint8_t* data, std::size_t length);
    void OnStdinEnd();
    void AwaitStdio(std::string& out);
    void WriteStdout(const std::string& text);

    ControlSpec spec_;
    ControlTarget target_;
    // Standard input is read, and its replies written, on the reader's thread:
    // a reply that standard output does not take holds back the next line.
    ControlSession stdioSession_;
    FdReader stdinReader_;
    std::atomic<bool> stopping_{false};
    bool stdoutGone_ = false; // reader thread only
    std::unique_ptr<ControlTcpServer> server_;
    std::string failure_;
};

} // namespace skerry
