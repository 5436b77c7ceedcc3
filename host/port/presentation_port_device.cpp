// A real serial device, set up as the station's presentation port expects:
// 38400 baud, 8N1, no flow control, DTR and RTS held off.
#include "host/loop/host_inbox.h"
#include "host/port/presentation_port.h"
#include "host/port/presentation_port_queue.h"

#include <QSerialPort>

#include <memory>

namespace skerry {

namespace {

constexpr qint32 PP_BAUD = 38400;

class DevicePort : public PresentationPort {
public:
    DevicePort(std::string device, HostInbox& inbox)
        : device_(std::move(device)), inbox_(inbox),
          output_(&context_, [this](const QByteArray& data) {
              if (serial_) {
                  serial_->write(data);
              }
          }) {}
    ~DevicePort() override { PpClose(); }

    bool PpOpen() override;
    void PpClose() override;
    void PpWrite(const uint8_t* bytes, uint16_t length) override {
        if (PpPortOpen()) {
            output_.Append(bytes, length);
        }
    }
    std::string Name() const override { return device_; }
    std::string Describe() const override { return device_ + " (38400 8N1)"; }

private:
    bool Configure();

    const std::string device_;
    HostInbox& inbox_;
    QObject context_;
    QueuedOutput output_;
    std::unique_ptr<QSerialPort> serial_;
};

bool DevicePort::Configure() {
    QSerialPort& s = *serial_;
    return s.setBaudRate(PP_BAUD) && s.setDataBits(QSerialPort::Data8) &&
           s.setParity(QSerialPort::NoParity) && s.setStopBits(QSerialPort::OneStop) &&
           s.setFlowControl(QSerialPort::NoFlowControl);
}

bool DevicePort::PpOpen() {
    PpClose();
    serial_ = std::make_unique<QSerialPort>(QString::fromStdString(device_));
    if (!serial_->open(QIODevice::ReadWrite) || !Configure()) {
        serial_.reset();
        return false;
    }
    // Some drivers refuse these on lines without modem controls; the port works regardless.
    (void)serial_->setDataTerminalReady(false);
    (void)serial_->setRequestToSend(false);
    serial_->clear(QSerialPort::AllDirections);
    QObject::connect(serial_.get(), &QSerialPort::readyRead, &context_, [this] {
        const QByteArray data = serial_->readAll();
        inbox_.PostPpBytes(reinterpret_cast<const uint8_t*>(data.constData()),
                           static_cast<std::size_t>(data.size()));
    });
    SetOpen(true);
    return true;
}

void DevicePort::PpClose() {
    SetOpen(false);
    output_.Discard();
    if (serial_) {
        serial_->disconnect();
        serial_->close();
        serial_.reset();
    }
}

} // namespace

std::unique_ptr<PresentationPort> MakeDevicePort(const std::string& device, HostInbox& inbox) {
    return std::make_unique<DevicePort>(device, inbox);
}

} // namespace skerry
