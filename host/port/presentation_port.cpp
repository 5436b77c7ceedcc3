// SPDX-License-Identifier: MIT
#include "host/port/presentation_port.h"

#include "host/loop/host_inbox.h"

namespace skerry {

PresentationPort::PresentationPort(HostInbox& inbox) : inbox_(inbox), received_(inbox) {}

// The processor thread is gone by now (the shell stops it first), so the
// listener cannot be running while it is taken away.
PresentationPort::~PresentationPort() {
    inbox_.SetPpRoomListener({});
}

bool PresentationPort::PpOpen() {
    PpClose();
    failure_.clear();
    if (Receives() && !room_.IsOpen()) {
        if (!room_.Open([this] { received_.Pump(); }, failure_)) {
            return false;
        }
        inbox_.SetPpRoomListener([this] { room_.Signal(); });
    }
    std::string reason;
    if (!OpenLine(reason)) {
        failure_ = reason.empty() ? "unknown error" : reason;
        return false;
    }
    open_.store(true, std::memory_order_release);
    return true;
}

void PresentationPort::PpClose() {
    open_.store(false, std::memory_order_release);
    CloseLine();
    received_.Clear();
}

void PresentationPort::PpWrite(const uint8_t* bytes, uint16_t length) {
    if (PpPortOpen()) {
        SendLine(bytes, length);
    }
}

namespace {

// No line at all: the station runs, its output goes nowhere.
class NonePort : public PresentationPort {
public:
    explicit NonePort(HostInbox& inbox) : PresentationPort(inbox) {}
    ~NonePort() override { PpClose(); }
    std::string Name() const override { return "none"; }
    std::string Describe() const override { return "none"; }

protected:
    bool OpenLine(std::string&) override { return true; }
    void CloseLine() override {}
    void SendLine(const uint8_t*, uint16_t) override {}
    bool Receives() const override { return false; }
};

} // namespace

std::unique_ptr<PresentationPort> MakeNonePort(HostInbox& inbox) {
    return std::make_unique<NonePort>(inbox);
}

std::unique_ptr<PresentationPort> MakePresentationPort(const PortSpec& spec, HostInbox& inbox) {
    switch (spec.kind) {
    case PortSpec::Kind::Pty:
        return MakePtyPort(spec.path, inbox);
    case PortSpec::Kind::Tcp:
        return MakeTcpPort(spec.host, spec.port, inbox, spec);
    case PortSpec::Kind::Stdio:
        return MakeStdioPort(inbox);
    case PortSpec::Kind::Device:
        return MakeDevicePort(spec.path, inbox);
    case PortSpec::Kind::None:
        break;
    }
    return MakeNonePort(inbox);
}

} // namespace skerry
