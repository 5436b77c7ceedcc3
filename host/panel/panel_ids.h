// SPDX-License-Identifier: MIT
// Names for the panel's control numbers.
#pragma once

namespace skerry {

// Event
inline constexpr int ID_EVENT_SELECTOR_0 = 1272; // ... 1279
inline constexpr int ID_SCAN = 1280;
// When Stimulus Applied
inline constexpr int ID_ADC_1 = 1223;
inline constexpr int ID_ADC_2 = 1228;
inline constexpr int ID_ADC_3 = 1229;
inline constexpr int ID_ADC_4 = 1231;
inline constexpr int ID_STATUS_1 = 1265; // ... 1268
inline constexpr int ID_REPLY_TEXT = 1269;
// To Input Channel
inline constexpr int ID_CHANNEL_A1 = 1441; // ... 1444
inline constexpr int ID_CHANNEL_S1 = 1454; // ... 1457
inline constexpr int ID_CHANNEL_RS232 = 1488;
// Using Selected Function Then Application Will Set
inline constexpr int ID_CONDITION_1 = 1458; // ... 1463
inline constexpr int ID_CONDITION_INTERROGATION = 1496;
inline constexpr int ID_T1_GREATER = 1492;
inline constexpr int ID_T1_LESS = 1150;
inline constexpr int ID_T1_BETWEEN = 1151;
inline constexpr int ID_T1_OUTSIDE = 1153;
inline constexpr int ID_T2_BETWEEN = 1493;
inline constexpr int ID_T2_OUTSIDE = 1152;
inline constexpr int ID_INTERROGATION_TEXT = 1497;
// Regional Bit
inline constexpr int ID_REGIONAL_BIT_0 = 1445; // ... 1452
// simulation options
inline constexpr int ID_TX_WAVEFORM = 1263;
inline constexpr int ID_EPFD_QUALITY = 1264;
// Off Position Indicator
inline constexpr int ID_REF_LATITUDE = 1239;
inline constexpr int ID_REF_LONGITUDE = 1240;
inline constexpr int ID_REF_RADIUS = 1241;
inline constexpr int ID_OFF_POSITION_DISTANCE = 1242;
inline constexpr int ID_OFF_POSITION_FLAG = 1243;
// Internal EPFD
inline constexpr int ID_LATITUDE_LABEL = 1210;
inline constexpr int ID_LONGITUDE_LABEL = 1211;
inline constexpr int ID_LAT_DEGREES = 1214;
inline constexpr int ID_LAT_MINUTES = 1213;
inline constexpr int ID_LAT_FRACTION = 1208;
inline constexpr int ID_LON_DEGREES = 1217;
inline constexpr int ID_LON_MINUTES = 1216;
inline constexpr int ID_LON_FRACTION = 1215;
inline constexpr int ID_EPFD_POWER = 1230;
inline constexpr int ID_EPFD_TEXT = 1237;
inline constexpr int ID_FIX = 1249;
// FASMTV
inline constexpr int ID_SLOT = 1250;
inline constexpr int ID_FRAME_SLOT = 1251;
inline constexpr int ID_MODE = 1258;
inline constexpr int ID_BOOT_COUNT = 1257;
inline constexpr int ID_SCHEDULE_LIST = 1246;
// Optional Internal Beacon Receiver
inline constexpr int ID_BEACON_POWER = 1232;

} // namespace skerry
