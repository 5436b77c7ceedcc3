// SPDX-License-Identifier: MIT
// A real serial device, set up as the station's presentation port expects:
// 38400 baud, 8N1, no flow control, DTR and RTS held off.
#include "host/port/presentation_port.h"
#include "host/port/presentation_port_queue.h"

#include <QSerialPort>

#include <algorithm>
#include <memory>

namespace skerry {

namespace {

constexpr qint32 PP_BAUD = 38400;
// What the serial port object buffers before it stops reading the device;
// beyond it the bytes wait in the driver, as they would for a slow reader.
constexpr qint64 DEVICE_BUFFER = 4096;

class DevicePort : public PresentationPort {
public:
    DevicePort(std::string device, HostInbox& inbox)
        : PresentationPort(inbox), device_(std::move(device)),
          output_([this](const QByteArray& data) {
              if (serial_) {
                  serial_->write(data);
              }
          }) {}
    ~DevicePort() override { PpClose(); }

    std::string Name() const override { return device_; }
    std::string Describe() const override { return device_ + " (38400 8N1)"; }

protected:
    bool OpenLine(std::string& reason) override;
    void CloseLine() override;
    void SendLine(const uint8_t* bytes, uint16_t length) override { output_.Append(bytes, length); }

private:
    bool Configure();
    void Drain();

    const std::string device_;
    QObject context_;
    QueuedOutput output_;
    std::unique_ptr<QSerialPort> serial_;
    ReceiveMux::SourceId source_ = 0;
};

bool DevicePort::Configure() {
    QSerialPort& s = *serial_;
    return s.setBaudRate(PP_BAUD) && s.setDataBits(QSerialPort::Data8) &&
           s.setParity(QSerialPort::NoParity) && s.setStopBits(QSerialPort::OneStop) &&
           s.setFlowControl(QSerialPort::NoFlowControl);
}

bool DevicePort::OpenLine(std::string& reason) {
    serial_ = std::make_unique<QSerialPort>(QString::fromStdString(device_));
    if (!serial_->open(QIODevice::ReadWrite) || !Configure()) {
        reason = serial_->errorString().toStdString();
        serial_.reset();
        return false;
    }
    // Some drivers refuse these on lines without modem controls; the port works regardless.
    (void)serial_->setDataTerminalReady(false);
    (void)serial_->setRequestToSend(false);
    serial_->clear(QSerialPort::AllDirections);
    serial_->setReadBufferSize(DEVICE_BUFFER);
    // Called while the receive queue is being emptied: the read waits for this thread's loop.
    source_ = Received().AddSource([this] {
        QMetaObject::invokeMethod(
            &context_, [this] { Drain(); }, Qt::QueuedConnection);
    });
    QObject::connect(serial_.get(), &QSerialPort::readyRead, &context_, [this] { Drain(); });
    return true;
}

// Takes no more than the receive queue has room for; the rest stays in the
// serial port's buffer, which stops reading the device once it is full.
void DevicePort::Drain() {
    while (serial_ && serial_->bytesAvailable() > 0) {
        const std::size_t room = Received().RoomOrNotice(source_);
        if (room == 0) {
            return;
        }
        const QByteArray data =
            serial_->read(std::min<qint64>(static_cast<qint64>(room), serial_->bytesAvailable()));
        if (data.isEmpty()) {
            return;
        }
        Received().Offer(source_, reinterpret_cast<const uint8_t*>(data.constData()),
                         static_cast<std::size_t>(data.size()));
    }
}

void DevicePort::CloseLine() {
    output_.Discard();
    if (serial_) {
        serial_->disconnect();
        serial_->close();
        serial_.reset();
    }
    source_ = 0;
}

} // namespace

std::unique_ptr<PresentationPort> MakeDevicePort(const std::string& device, HostInbox& inbox) {
    return std::make_unique<DevicePort>(device, inbox);
}

} // namespace skerry
