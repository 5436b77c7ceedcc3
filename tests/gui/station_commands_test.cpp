// SPDX-License-Identifier: MIT
// The Station menu's commands reach the station as its own sentences, through
// the receive path, and do what the station does with them: Save writes the
// EEPROM file, Clear asks first, Show configuration decodes the dump.
#define QT_NO_KEYWORDS

#include "tests/gui/views_rig.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QMenu>

#include <fstream>
#include <iterator>

namespace skerry::test {
namespace {

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t MmsiInFile(const std::string& path) {
    const std::vector<uint8_t> b = FileBytes(path);
    if (b.size() < 12) {
        return 0;
    }
    return uint32_t{b[8]} | uint32_t{b[9]} << 8 | uint32_t{b[10]} << 16 | uint32_t{b[11]} << 24;
}

bool Received(ViewsRig& rig, const std::string& sentence) {
    for (const MonitorLine& l : rig.MonitorLines()) {
        if (l.kind == MonitorKind::Received && l.text == sentence && l.fromWindow) {
            return true;
        }
    }
    return false;
}

TEST(StationCommandsTest, SaveWritesTheConfigurationIntoTheEepromFile) {
    ViewsRig rig;
    rig.Run(20000);
    ASSERT_TRUE(rig.SendAndWait("$PKWO,2,2,992351000"));
    EXPECT_EQ(MmsiInFile(rig.EepromPath()), 0u) << "nothing is stored before the save";
    rig.views.Commands().Action(QStringLiteral("stationSave"))->trigger();
    // The save writes one byte a run of its task: 1008 bytes.
    ASSERT_TRUE(rig.RunUntil([&rig] { return MmsiInFile(rig.EepromPath()) == 992351000u; },
                             10 * PASSES_A_SECOND, 2000));
    EXPECT_TRUE(Received(rig, "$PKWO,1,44,0,0*32"));
    EXPECT_EQ(FileBytes(rig.EepromPath()).size(), 2048u);
}

TEST(StationCommandsTest, ClearAsksFirstAndOnlyAYesClearsTheFile) {
    ViewsRig rig;
    rig.Run(20000);
    ASSERT_TRUE(rig.SendAndWait("$PKWO,2,2,992351000"));
    rig.views.Commands().Action(QStringLiteral("stationSave"))->trigger();
    ASSERT_TRUE(rig.RunUntil([&rig] { return MmsiInFile(rig.EepromPath()) == 992351000u; },
                             10 * PASSES_A_SECOND, 2000));
    QStringList asked;
    bool answer = false;
    rig.views.Commands().SetConfirm([&](const QString& q) {
        asked.append(q);
        return answer;
    });
    QAction* clear = rig.views.Commands().Action(QStringLiteral("stationClear"));
    clear->trigger();
    rig.Run(2 * PASSES_A_SECOND);
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(rig.views.Sender().Waiting(), 0u);
    EXPECT_EQ(MmsiInFile(rig.EepromPath()), 992351000u);
    answer = true;
    clear->trigger();
    ASSERT_TRUE(rig.RunUntil(
        [&rig] {
            const std::vector<uint8_t> b = FileBytes(rig.EepromPath());
            return b.size() == 2048 &&
                   std::all_of(b.begin(), b.end(), [](uint8_t v) { return v == 0; });
        },
        10 * PASSES_A_SECOND, 2000));
    EXPECT_TRUE(Received(rig, "$PKWO,1,46,0,0*30"));
    EXPECT_EQ(+rig.st.config.mmsi, 992351000) << "the configuration in use stays";
}

TEST(StationCommandsTest, ShowConfigurationDecodesTheDumpIntoTheFilesLayout) {
    ViewsRig rig;
    rig.Run(20000);
    ASSERT_TRUE(rig.SendAndWait("$PKWO,2,2,992351000"));
    ASSERT_TRUE(rig.SendAndWait("$AISSD,,SKERRY TEST,10,5,2,2,0,AI"));
    rig.views.Commands().Action(QStringLiteral("stationShowConfiguration"))->trigger();
    ASSERT_TRUE(
        rig.RunUntil([&rig] { return !rig.views.Commands().LastConfigurationText().isEmpty(); },
                     2 * PASSES_A_SECOND, 1000));
    const QString text = rig.views.Commands().LastConfigurationText();
    EXPECT_TRUE(text.contains(QStringLiteral("mmsi = 992351000"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("name = \"SKERRY TEST\"")));
    ASSERT_NE(rig.views.Commands().ConfigurationDialog(), nullptr);
    EXPECT_TRUE(rig.views.Commands().ConfigurationDialog()->isVisible());
    // The dump's command reloads the stored (empty) record afterwards, as the menu warns.
    rig.Run(PASSES_A_SECOND);
    EXPECT_EQ(+rig.st.config.mmsi, 0);
}

TEST(StationCommandsTest, EveryCommandSendsTheStationsOwnSentence) {
    ViewsRig rig;
    rig.Run(20000);
    struct Case {
        const char* action;
        const char* sentence;
    };
    const Case cases[] = {
        {"stationVersion", "$PKWO,2,0"},     {"stationLogOn", "$PKWO,1,47,0,0"},
        {"stationLogOff", "$PKWO,1,48,0,0"}, {"trace2", "$PKWO,1,43,2,0"},
        {"trace0", "$PKWO,1,43,0,0"},        {"channelB", "$PKWO,4,3,0,0"},
        {"channelA", "$PKWO,4,2,0,0"},       {"testPattern9", "$PKWO,4,9,0,0"},
        {"stationLoad", "$PKWO,1,45,0,0"},   {"stationStatusLine", "$PKWO,2,17,2"},
        {"transmitOnceB", "$PKWO,1,21,2,0"},
    };
    for (const Case& c : cases) {
        QAction* a = rig.views.Commands().Action(QString::fromLatin1(c.action));
        ASSERT_NE(a, nullptr) << c.action;
        a->trigger();
    }
    // Queued together, they reach the station one by one, in order.
    ASSERT_TRUE(rig.RunUntil([&rig] { return rig.views.Sender().Waiting() == 0; },
                             4 * PASSES_A_SECOND, 500));
    std::vector<std::string> received;
    for (const MonitorLine& l : rig.MonitorLines()) {
        if (l.fromWindow) {
            received.push_back(l.text);
        }
    }
    ASSERT_EQ(received.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(received[i], SentenceToSend(cases[i].sentence));
    }
    EXPECT_TRUE(rig.views.Commands().Action(QStringLiteral("trace0"))->isChecked());
    // The panel's menu bar carries the same menu.
    QMenu station;
    QMenu* built = rig.views.Commands().BuildMenu(&station);
    EXPECT_TRUE(
        built->actions().contains(rig.views.Commands().Action(QStringLiteral("stationSave"))));
}

} // namespace
} // namespace skerry::test
