// A line-based channel that reads and drives the front panel from a script or
// a test, on standard input and output or a loopback TCP port. One reply line
// per command ("ok ..." or "error: ..."); `panel` answers with one line per
// control and a closing "ok panel N".
#pragma once

#include "host/control/control_spec.h"
#include "host/loop/pace.h"
#include "host/port/presentation_port_fd.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QObject;
class QTcpServer;

namespace skerry {

class HostInbox;
class PanelModel;
class SimulatedEpfd;

// What the commands reach; every member is safe to use from any thread.
struct ControlTarget {
    PanelModel& panel;
    SimulatedEpfd& epfd;
    HostInbox& inbox;
    std::function<StationTime()> time;
    std::function<std::string()> pace;
    std::function<void()> quit;
};

// Runs one command line and gives its reply lines (without line ends).
std::vector<std::string> ExecuteControlCommand(const ControlTarget& target, std::string_view line);

// The state of one control as `get` reports it: "ID KIND VALUE".
std::string DescribeControl(const PanelModel& panel, int id);

class ControlChannel {
public:
    ControlChannel(ControlTarget target, const ControlSpec& spec);
    ~ControlChannel();
    ControlChannel(const ControlChannel&) = delete;
    ControlChannel& operator=(const ControlChannel&) = delete;

    // Event-loop thread. True when there is nothing to open.
    bool Open();
    void Close();
    std::string Name() const;

private:
    void OnStdinBytes(const uint8_t* data, std::size_t length);
    void AcceptTcp();

    ControlSpec spec_;
    ControlTarget target_;
    std::string stdinLine_;
    FdReader stdinReader_;
    FdWriter stdoutWriter_;
    std::unique_ptr<QObject> context_;
    std::unique_ptr<QTcpServer> server_;
};

} // namespace skerry
