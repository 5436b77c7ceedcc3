// SPDX-License-Identifier: MIT
// The station's peripherals as plain variables: serial channels, their UART
// register sets, the output port, the transmitter's sample transfer and the
// interface registers that the power sequences change bit by bit.
#pragma once

#include "kernel/ring_buffer.h"

#include <array>
#include <cstdint>

namespace skerry {

struct UartRegs {
    uint8_t uartMode;
    uint8_t clockSelect;
    uint8_t enable;
    uint8_t bitRate;
    uint8_t aux0;
    uint8_t aux1;
    uint8_t aux2;
    uint8_t aux3;
    uint8_t levelA;
    uint8_t levelB;
    uint8_t rxData;
};

// Receive counter, transmit ring, receive ring: in that order.
template <std::size_t TxN, std::size_t RxN> struct SerialChannel {
    uint8_t rxCount;
    RingBuffer<TxN> tx;
    RingBuffer<RxN> rx;

    void Reset() {
        rxCount = 0;
        tx.Reset();
        rx.Reset();
    }
};

using PpChannel = SerialChannel<2500, 1500>;
using EpfdChannel = SerialChannel<256, 256>;
using BeaconChannel = SerialChannel<256, 256>;
using BeaconQueueChannel = SerialChannel<256, 256>; // the second ring is the queue
using AuxChannel = SerialChannel<128, 128>;

// ControlPort: supplies in bits 0-3 (1 = off), transmitter lines in bits 4-7.
inline constexpr uint8_t BEACON_SUPPLY_BITS = 0x03;
inline constexpr uint8_t EPFD_SUPPLY_BITS = 0x0C;
inline constexpr uint8_t TX_ENABLE = 0x10;
inline constexpr uint8_t PA_ENABLE = 0x20;
inline constexpr uint8_t CHANNEL_A_SELECT = 0x40;
inline constexpr uint8_t CHANNEL_B_SELECT = 0x80;
inline constexpr uint8_t TX_LINE_BITS = TX_ENABLE | PA_ENABLE | CHANNEL_A_SELECT | CHANNEL_B_SELECT;

inline constexpr uint8_t LATCH_STROBE = 0x04;     // bit 2 of latchRegister
inline constexpr uint8_t SAMPLE_TIMER_RUN = 0x80; // bit 7 of sampleTimerControl

// Where a transfer channel delivers its values.
enum class DacTarget : uint8_t { None = 0, Modulator = 1, PaLevel = 2 };

struct RegisterFile {
    uint8_t ControlPort;
    uint8_t latchRegister; // LatchStrobe is bit 2
    uint8_t StatusInputs;
    std::array<uint16_t, 4> AdcInputs;

    UartRegs PpUart;   // rxData is PpRxData
    UartRegs EpfdUart; // rxData is EpfdRxData
    UartRegs BeaconUart;
    UartRegs AuxUart; // rxData is AuxRxData, bitRate is AuxBaudDivisor

    // Beacon transmit-queue registers cleared by BeaconQueueStop.
    std::array<uint8_t, 3> beaconQueueRegs;

    // Transmitter sample transfer (frame and test pattern keying).
    uint8_t sampleTimerControl; // SampleTimerRun is bit 7
    uint16_t SampleTimerPeriod;
    uint16_t SampleTimerCounter;
    uint16_t SampleTimerCounter2;
    uint8_t DmaMode;
    uint8_t SampleChannelEnable;
    uint8_t PaChannelEnable;
    uint8_t SampleChannelControl;
    uint8_t PaChannelControl;
    const uint8_t* SampleChannelSource;
    const uint8_t* PaChannelSource;
    const uint8_t* SampleChannelReloadSource;
    DacTarget SampleChannelDest;
    DacTarget PaChannelDest;
    uint16_t SampleChannelCount;
    uint16_t PaChannelCount;
    uint16_t SampleChannelReloadCount;
    uint16_t PaChannelReloadCount;
    uint8_t ModulatorDac;
    uint8_t PaLevelDac;
    std::array<uint16_t, 2> SimTxSample;
    std::array<uint16_t, 2> SimTxLevel;
    // The slot clock's frame slot at the keying that started the burst last
    // played: the host names a burst's slot by it, since the clock may be
    // re-aligned before the burst ends.
    uint32_t SimKeyedFrameSlot;

    uint8_t txConfig;       // configuration values of the transmitter set-up
    uint16_t txTimerConfig; // that nothing reads back

    uint8_t TimerControl;
    uint8_t IoReg1;
    uint8_t IoReg2;
    uint8_t IoReg3;
    uint8_t IoReg4;
    uint8_t IoReg5;
    uint8_t IoReg6;
    uint8_t IoReg7;
    uint8_t IoReg8;

    // The two configuration values RegisterReset is given; nothing reads them.
    uint8_t resetConfigA;
    uint8_t resetConfigB;

    uint8_t& PpRxData() { return PpUart.rxData; }
    uint8_t& EpfdRxData() { return EpfdUart.rxData; }
    uint8_t& AuxRxData() { return AuxUart.rxData; }
    uint8_t& AuxBaudDivisor() { return AuxUart.bitRate; }
    bool SampleTimerRun() const { return (sampleTimerControl & SAMPLE_TIMER_RUN) != 0; }
    // The transfer runs: the host plays a sample every pass.
    bool SamplesPlaying() const { return SampleTimerRun() && SampleChannelEnable != 0; }
    bool LatchStrobe() const { return (latchRegister & LATCH_STROBE) != 0; }
    void SetLatchStrobe() { latchRegister |= LATCH_STROBE; }
    void ClearLatchStrobe() { latchRegister &= static_cast<uint8_t>(~LATCH_STROBE); }
    void PulseLatchStrobe() {
        SetLatchStrobe();
        ClearLatchStrobe();
    }
};

} // namespace skerry
