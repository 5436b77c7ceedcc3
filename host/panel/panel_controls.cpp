// SPDX-License-Identifier: MIT
// The panel's controls: number, kind, caption, group and place in dialog units.
#include "host/panel/panel_model.h"

#include <algorithm>
#include <array>

namespace skerry {

namespace {

using K = ControlKind;

constexpr const char* G_EVENT = "Event";
constexpr const char* G_STIMULUS = "When Stimulus Applied";
constexpr const char* G_CHANNEL = "To Input Channel";
constexpr const char* G_FUNCTION = "Using Selected Function Then Application Will Set ";
constexpr const char* G_REGIONAL = "Regional Bit";
constexpr const char* G_OPTIONS = "simulation options";
constexpr const char* G_OFFPOS = "Off Position Indicator";
constexpr const char* G_EPFD = "Internal EPFD";
constexpr const char* G_FASMTV = "FASMTV";
constexpr const char* G_BEACON = "Optional Internal Beacon Receiver";

constexpr std::array kControls = {
    // Event
    ControlInfo{1272, K::Selector, "0", G_EVENT, 14, 15, 20, 10},
    ControlInfo{1273, K::Selector, "1", G_EVENT, 14, 30, 38, 10},
    ControlInfo{1274, K::Selector, "2", G_EVENT, 14, 45, 38, 10},
    ControlInfo{1275, K::Selector, "3", G_EVENT, 14, 60, 20, 10},
    ControlInfo{1276, K::Selector, "4", G_EVENT, 14, 75, 20, 10},
    ControlInfo{1277, K::Selector, "5", G_EVENT, 14, 90, 20, 10},
    ControlInfo{1278, K::Selector, "6", G_EVENT, 14, 105, 20, 10},
    ControlInfo{1279, K::Selector, "7", G_EVENT, 14, 120, 20, 10},
    ControlInfo{1280, K::Button, "Scan", G_EVENT, 10, 135, 35, 14},
    // When Stimulus Applied
    ControlInfo{1223, K::Edit, "", G_STIMULUS, 95, 15, 45, 14},
    ControlInfo{1228, K::Edit, "", G_STIMULUS, 95, 30, 45, 14},
    ControlInfo{1229, K::Edit, "", G_STIMULUS, 95, 45, 45, 14},
    ControlInfo{1231, K::Edit, "", G_STIMULUS, 95, 60, 45, 14},
    ControlInfo{1265, K::CheckBox, "0V/+5V", G_STIMULUS, 95, 75, 39, 10},
    ControlInfo{1266, K::CheckBox, "0V/+5V", G_STIMULUS, 95, 90, 39, 10},
    ControlInfo{1267, K::CheckBox, "0V/+5V", G_STIMULUS, 95, 105, 39, 10},
    ControlInfo{1268, K::CheckBox, "0V/+5V", G_STIMULUS, 95, 120, 39, 10},
    ControlInfo{1269, K::Edit, "", G_STIMULUS, 70, 135, 70, 14},
    // To Input Channel
    ControlInfo{1441, K::Indicator, "A1", G_CHANNEL, 182, 15, 29, 10},
    ControlInfo{1442, K::Indicator, "A2", G_CHANNEL, 182, 30, 29, 10},
    ControlInfo{1443, K::Indicator, "A3", G_CHANNEL, 182, 45, 29, 10},
    ControlInfo{1444, K::Indicator, "A4", G_CHANNEL, 182, 60, 29, 10},
    ControlInfo{1454, K::Indicator, "S1", G_CHANNEL, 182, 75, 30, 10},
    ControlInfo{1455, K::Indicator, "S2", G_CHANNEL, 182, 90, 28, 10},
    ControlInfo{1456, K::Indicator, "S3", G_CHANNEL, 182, 105, 28, 10},
    ControlInfo{1457, K::Indicator, "S4", G_CHANNEL, 182, 120, 28, 10},
    ControlInfo{1488, K::Indicator, "RS232", G_CHANNEL, 182, 135, 42, 10},
    // Using Selected Function Then Application Will Set
    ControlInfo{1458, K::Indicator, "Voltage is greater than", G_FUNCTION, 242, 15, 93, 10},
    ControlInfo{1459, K::Indicator, "Voltage is less than", G_FUNCTION, 242, 30, 83, 10},
    ControlInfo{1460, K::Indicator, "Voltage is between", G_FUNCTION, 242, 45, 81, 10},
    ControlInfo{1461, K::Indicator, "Voltage is outside", G_FUNCTION, 242, 60, 79, 10},
    ControlInfo{1462, K::Indicator, "Input Status is High", G_FUNCTION, 242, 75, 79, 11},
    ControlInfo{1463, K::Indicator, "Input States is Low", G_FUNCTION, 242, 90, 78, 10},
    ControlInfo{1496, K::Indicator, "Interrogation ( TXD )  And  Status (RXD)  Mask", G_FUNCTION,
                242, 105, 170, 10},
    ControlInfo{1492, K::Label, "", G_FUNCTION, 340, 15, 25, 8},
    ControlInfo{1150, K::Label, "", G_FUNCTION, 340, 30, 25, 8},
    ControlInfo{1151, K::Label, "", G_FUNCTION, 340, 45, 25, 8},
    ControlInfo{1153, K::Label, "", G_FUNCTION, 340, 60, 25, 8},
    ControlInfo{1493, K::Label, "", G_FUNCTION, 395, 45, 30, 8},
    ControlInfo{1152, K::Label, "", G_FUNCTION, 395, 60, 30, 8},
    ControlInfo{1497, K::Label, "", G_FUNCTION, 245, 125, 205, 8},
    // Regional Bit
    ControlInfo{1445, K::Indicator, "Bit 0", G_REGIONAL, 467, 15, 34, 10},
    ControlInfo{1446, K::Indicator, "Bit 1", G_REGIONAL, 467, 29, 34, 10},
    ControlInfo{1447, K::Indicator, "Bit 2", G_REGIONAL, 467, 44, 34, 10},
    ControlInfo{1448, K::Indicator, "Bit 3", G_REGIONAL, 467, 60, 37, 10},
    ControlInfo{1449, K::Indicator, "Bit 4", G_REGIONAL, 467, 75, 34, 10},
    ControlInfo{1450, K::Indicator, "Bit 5", G_REGIONAL, 467, 90, 34, 10},
    ControlInfo{1451, K::Indicator, "Bit 6", G_REGIONAL, 467, 105, 34, 10},
    ControlInfo{1452, K::Indicator, "Bit 7", G_REGIONAL, 467, 120, 34, 10},
    // simulation options
    ControlInfo{1263, K::CheckBox, "TX waveform", G_OPTIONS, 15, 175, 63, 10},
    ControlInfo{1264, K::CheckBox, "EPFD Quality", G_OPTIONS, 90, 175, 61, 10},
    // Off Position Indicator
    ControlInfo{1239, K::Label, "", G_OFFPOS, 191, 191, 45, 8},
    ControlInfo{1240, K::Label, "", G_OFFPOS, 260, 191, 49, 8},
    ControlInfo{1241, K::Label, "", G_OFFPOS, 351, 191, 21, 8},
    ControlInfo{1242, K::Label, "", G_OFFPOS, 435, 175, 65, 8},
    ControlInfo{1243, K::Indicator, "OFF POSITION FLAG", G_OFFPOS, 405, 191, 93, 10},
    // Internal EPFD
    ControlInfo{1210, K::Label, "", G_EPFD, 25, 220, 105, 8},
    ControlInfo{1211, K::Label, "", G_EPFD, 160, 220, 100, 8},
    ControlInfo{1214, K::Slider, "", G_EPFD, 15, 230, 130, 15},
    ControlInfo{1213, K::Slider, "", G_EPFD, 15, 246, 130, 15},
    ControlInfo{1208, K::Slider, "", G_EPFD, 15, 260, 130, 15},
    ControlInfo{1217, K::Slider, "", G_EPFD, 150, 230, 120, 15},
    ControlInfo{1216, K::Slider, "", G_EPFD, 150, 247, 120, 15},
    ControlInfo{1215, K::Slider, "", G_EPFD, 150, 261, 120, 15},
    ControlInfo{1230, K::Indicator, "Power ON", G_EPFD, 275, 220, 35, 40},
    ControlInfo{1237, K::Label, "", G_EPFD, 35, 280, 217, 20},
    ControlInfo{1249, K::Indicator, "FIX", G_EPFD, 280, 280, 30, 10},
    // FASMTV
    ControlInfo{1250, K::Label, "0000", G_FASMTV, 330, 240, 20, 8},
    ControlInfo{1251, K::Label, "000000", G_FASMTV, 330, 250, 28, 8},
    ControlInfo{1258, K::Label, "", G_FASMTV, 355, 285, 8, 8},
    ControlInfo{1257, K::Label, "", G_FASMTV, 350, 300, 20, 8},
    ControlInfo{1246, K::List, "", G_FASMTV, 375, 226, 135, 114},
    // Optional Internal Beacon Receiver
    ControlInfo{1232, K::Indicator, "Power ON", G_BEACON, 10, 321, 295, 19},
};

} // namespace

std::span<const ControlInfo> PanelControls() {
    return kControls;
}

const ControlInfo* FindControl(int id) {
    const auto it = std::find_if(kControls.begin(), kControls.end(),
                                 [id](const ControlInfo& c) { return c.id == id; });
    return it == kControls.end() ? nullptr : &*it;
}

} // namespace skerry
