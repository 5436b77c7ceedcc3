// The line on the program's own standard input and output, for pipelines and
// scripts. The end of standard input closes the receive side only.
#include "host/loop/host_inbox.h"
#include "host/port/presentation_port.h"
#include "host/port/presentation_port_fd.h"

#include <unistd.h>

namespace skerry {

namespace {

class StdioPort : public PresentationPort {
public:
    explicit StdioPort(HostInbox& inbox) : inbox_(inbox) {}
    ~StdioPort() override { PpClose(); }

    bool PpOpen() override {
        PpClose();
        HostInbox& inbox = inbox_;
        writer_.Start(STDOUT_FILENO);
        reader_.Start(STDIN_FILENO,
                      [&inbox](const uint8_t* d, std::size_t n) { inbox.PostPpBytes(d, n); });
        SetOpen(true);
        return true;
    }
    void PpClose() override {
        SetOpen(false);
        reader_.Stop();
        writer_.Stop();
    }
    void PpWrite(const uint8_t* bytes, uint16_t length) override {
        if (PpPortOpen()) {
            writer_.Write(bytes, length);
        }
    }
    std::string Name() const override { return "stdio"; }
    std::string Describe() const override { return "stdio"; }

private:
    HostInbox& inbox_;
    FdReader reader_;
    FdWriter writer_;
};

} // namespace

std::unique_ptr<PresentationPort> MakeStdioPort(HostInbox& inbox) {
    return std::make_unique<StdioPort>(inbox);
}

} // namespace skerry
