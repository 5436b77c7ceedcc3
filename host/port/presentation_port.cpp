#include "host/port/presentation_port.h"

namespace skerry {

namespace {

// No line at all: the station runs, its output goes nowhere.
class NonePort : public PresentationPort {
public:
    bool PpOpen() override {
        SetOpen(true);
        return true;
    }
    void PpClose() override { SetOpen(false); }
    void PpWrite(const uint8_t*, uint16_t) override {}
    std::string Name() const override { return "none"; }
    std::string Describe() const override { return "none"; }
};

} // namespace

std::unique_ptr<PresentationPort> MakeNonePort() {
    return std::make_unique<NonePort>();
}

std::unique_ptr<PresentationPort> MakePresentationPort(const PortSpec& spec, HostInbox& inbox) {
    switch (spec.kind) {
    case PortSpec::Kind::Pty:
        return MakePtyPort(spec.path, inbox);
    case PortSpec::Kind::Tcp:
        return MakeTcpPort(spec.host, spec.port, inbox);
    case PortSpec::Kind::Stdio:
        return MakeStdioPort(inbox);
    case PortSpec::Kind::Device:
        return MakeDevicePort(spec.path, inbox);
    case PortSpec::Kind::None:
        break;
    }
    return MakeNonePort();
}

} // namespace skerry
