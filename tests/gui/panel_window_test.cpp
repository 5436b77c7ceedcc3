// SPDX-License-Identifier: MIT
// The firmware's task table has a member named "slots": keep Qt's keyword macros out.
#define QT_NO_KEYWORDS

#include "host/panel/panel_ids.h"
#include "host/panel/panel_routines.h"
#include "host/qt/panel_widgets.h"
#include "tests/gui/gui_input.h"
#include "tests/gui/gui_rig.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include <cstring>
#include <memory>

namespace skerry::test {
namespace {

struct PanelWindowTest : ::testing::Test {
    std::unique_ptr<GuiRig> rig = std::make_unique<GuiRig>();
    PanelWindow& window = rig->window;
    PanelModel& panel = rig->panel;

    QString LabelText(int id) { return rig->Widget<QLabel>(id)->text(); }
    bool Checked(int id) { return rig->Widget<QAbstractButton>(id)->isChecked(); }
};

TEST_F(PanelWindowTest, EveryControlIsFoundByItsNumberWithItsCaption) {
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Skerrylamp-S Simulator V 2.1"));
    for (const ControlInfo& info : PanelControls()) {
        QWidget* w = window.findChild<QWidget*>(QStringLiteral("control_%1").arg(info.id));
        ASSERT_NE(w, nullptr) << info.id;
        EXPECT_EQ(w->property("controlId").toInt(), info.id);
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            EXPECT_EQ(button->text(), QString::fromLatin1(info.text)) << info.id;
        }
        // Each control lies wholly inside the group box it belongs to.
        const QString group = QString::fromLatin1(info.group);
        QGroupBox* box = nullptr;
        for (QGroupBox* b : window.findChildren<QGroupBox*>()) {
            if (b->title() == group) {
                box = b;
            }
        }
        ASSERT_NE(box, nullptr) << info.group;
        EXPECT_TRUE(box->geometry().contains(w->geometry()))
            << info.id << " at " << w->geometry().x() << "," << w->geometry().y() << " "
            << w->geometry().width() << "x" << w->geometry().height();
    }
    // The trailing blank of the function group's caption belongs to it.
    bool found = false;
    for (QGroupBox* b : window.findChildren<QGroupBox*>()) {
        found |= b->title() == QStringLiteral("Using Selected Function Then Application Will Set ");
    }
    EXPECT_TRUE(found);
}

TEST_F(PanelWindowTest, StationDisplayWritesShowAfterTheRefresh) {
    rig->host.PanelSetFix(1);
    rig->host.PanelShowSlot(1234);
    rig->host.PanelShowMode(2);
    rig->host.PanelSetEpfdPower(true);
    rig->host.PanelSetOffPositionFlag(1);
    rig->host.PanelShowOffPositionDistance("12.5 m");
    panel.SetText(ID_EPFD_TEXT, "$GPGGA,1\r\n$GPRMC,2\r\n");
    EXPECT_FALSE(Checked(ID_FIX)) << "a display changes at the refresh, not before";

    window.Refresh();
    EXPECT_TRUE(Checked(ID_FIX));
    EXPECT_TRUE(Checked(ID_EPFD_POWER));
    EXPECT_TRUE(Checked(ID_OFF_POSITION_FLAG));
    EXPECT_EQ(LabelText(ID_SLOT), QStringLiteral("1234"));
    EXPECT_EQ(LabelText(ID_MODE), QStringLiteral("2"));
    EXPECT_EQ(LabelText(ID_OFF_POSITION_DISTANCE), QStringLiteral("12.5 m"));
    EXPECT_EQ(LabelText(ID_EPFD_TEXT), QStringLiteral("$GPGGA,1\n$GPRMC,2\n"));

    rig->host.PanelSetFix(0);
    window.Refresh();
    EXPECT_FALSE(Checked(ID_FIX));
    EXPECT_EQ(LabelText(ID_SLOT), QStringLiteral("1234")) << "unchanged controls stay as shown";
}

TEST_F(PanelWindowTest, ClicksOnDisplaysChangeNeitherPanelNorModel) {
    // One indicator of each form starts checked, so a click could toggle either way.
    panel.SetChecked(ID_FIX, true);
    panel.SetChecked(ID_REGIONAL_BIT_0 + 3, true);
    panel.SetChecked(ID_EPFD_POWER, true);
    window.Refresh();
    window.show();
    const uint64_t before = panel.Serial();
    for (const ControlInfo& info : PanelControls()) {
        if (info.kind != ControlKind::Indicator) {
            continue;
        }
        auto* button = rig->Widget<QAbstractButton>(info.id);
        const bool was = button->isChecked();
        Click(button);
        button->click(); // as an accessibility client would
        Key(button, Qt::Key_Space, QStringLiteral(" "));
        EXPECT_EQ(button->isChecked(), was) << info.id;
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus) << info.id;
    }
    rig->Settle();
    EXPECT_EQ(panel.Serial(), before);
    EXPECT_TRUE(Checked(ID_FIX));
    EXPECT_TRUE(Checked(ID_REGIONAL_BIT_0 + 3));
    EXPECT_TRUE(Checked(ID_EPFD_POWER));
}

TEST_F(PanelWindowTest, TabDoesNotMoveTheFocus) {
    ASSERT_TRUE(ShowActive(&window));
    auto* first = rig->Widget<QLineEdit>(ID_ADC_1);
    first->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), first);
    Key(first, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), first);
    Key(first, Qt::Key_Backtab, {}, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), first);
}

TEST_F(PanelWindowTest, OperatorInputsReachTheModelAtOnce) {
    window.show();
    auto* adc = rig->Widget<QLineEdit>(ID_ADC_2);
    adc->setFocus();
    Type(adc, QStringLiteral("2.52"));
    EXPECT_EQ(panel.Text(ID_ADC_2), "2.52");

    auto* status = rig->Widget<QCheckBox>(ID_STATUS_1 + 2);
    Click(status);
    EXPECT_TRUE(panel.Checked(ID_STATUS_1 + 2));
    Click(rig->Widget<QCheckBox>(ID_TX_WAVEFORM));
    EXPECT_TRUE(panel.Checked(ID_TX_WAVEFORM));

    // The station resetting an out-of-range box shows in the box.
    panel.SetText(ID_ADC_2, "5");
    window.Refresh();
    EXPECT_EQ(adc->text(), QStringLiteral("5"));
}

TEST_F(PanelWindowTest, ScheduleListOfAnEmptyConfigurationShowsSixtyLinesAndTheMinute) {
    const StationConfig zero{};
    rig->host.ShowSchedule(zero);
    rig->host.PanelSelectScheduleRow(7);
    window.Refresh();
    auto* list = rig->Widget<ScheduleList>(ID_SCHEDULE_LIST);
    ASSERT_EQ(list->count(), 60);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("00,0000,00,0 - 000000,000000,000000"));
    EXPECT_EQ(list->item(59)->text(), QStringLiteral("59,0000,00,0 - 000000,000000,132750"));
    ASSERT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(list->row(list->selectedItems().front()), 7);

    // The operator's click does not move the station's selection.
    window.show();
    const QRect other = list->visualItemRect(list->item(list->currentRow() + 1));
    Click(list->viewport(), other.center());
    EXPECT_EQ(list->row(list->selectedItems().front()), 7);
    EXPECT_EQ(panel.ListSelection(ID_SCHEDULE_LIST), 7);
}

TEST_F(PanelWindowTest, SliderMoveRewritesBothLabelsAndTheNextGga) {
    // The initial labels have two blanks before the latitude's colon.
    EXPECT_TRUE(LabelText(ID_LATITUDE_LABEL).startsWith(QStringLiteral("Latitude  :")))
        << LabelText(ID_LATITUDE_LABEL).toStdString();
    auto* degrees = rig->Widget<QSlider>(ID_LAT_DEGREES);
    ASSERT_EQ(degrees->value(), 65);

    degrees->triggerAction(QAbstractSlider::SliderSingleStepAdd); // 24 degrees south
    EXPECT_EQ(panel.SliderPos(ID_LAT_DEGREES), 66);
    window.Refresh();
    EXPECT_EQ(LabelText(ID_LATITUDE_LABEL), QStringLiteral("Latitude : 24*50.7792'S"));
    EXPECT_EQ(LabelText(ID_LONGITUDE_LABEL), QStringLiteral("Longitude : 028*14.9818'E"));

    // Past the banner, once the station powers the receiver, the next second carries it.
    rig->Run(4 * PASSES_PER_SECOND);
    panel.SetChecked(ID_EPFD_POWER, true);
    rig->Run(PASSES_PER_SECOND);
    const std::string sent = panel.Text(ID_EPFD_TEXT);
    EXPECT_NE(sent.find(",2450.7792,S,02814.9818,E,1,"), std::string::npos) << sent;
}

TEST_F(PanelWindowTest, ScanClickStartsAScan) {
    TaskSlot& events = rig->st.tasks.slots[TASK_EVENTS];
    events.msgCode = 5; // as if in the middle of a scan
    ASSERT_EQ(events.armed, 0);
    Click(rig->Widget<QPushButton>(ID_SCAN));
    rig->Run(1); // the click reaches the station at the start of the next pass
    EXPECT_EQ(events.armed, 1);
    EXPECT_EQ(events.msgCode, 0);
    EXPECT_EQ(events.msgArg, 0);
}

struct SelectorCase {
    uint8_t condition;
    uint8_t input;
    double t1, t2;
    int conditionButton, channelButton;
    std::vector<std::pair<int, const char*>> texts;
};

TEST_F(PanelWindowTest, EventSelectorShowsThatEventsDefinition) {
    const std::vector<SelectorCase> cases = {
        {1, 1, 2.5, 0, ID_CONDITION_1, ID_CHANNEL_A1, {{ID_T1_GREATER, "2.50"}}},
        {3,
         2,
         1.0,
         12.345,
         ID_CONDITION_1 + 2,
         ID_CHANNEL_A1 + 1,
         {{ID_T1_BETWEEN, "1.00"}, {ID_T2_BETWEEN, "12.35"}, {ID_T1_GREATER, "0"}}},
        {4,
         7,
         0.5,
         4.75,
         ID_CONDITION_1 + 3,
         ID_CHANNEL_S1 + 2,
         {{ID_T1_OUTSIDE, "0.50"}, {ID_T2_OUTSIDE, "4.75"}}},
        {6, 8, 0, 0, ID_CONDITION_1 + 5, ID_CHANNEL_S1 + 3, {{ID_INTERROGATION_TEXT, "0"}}},
    };
    for (const SelectorCase& c : cases) {
        SCOPED_TRACE(int(c.condition));
        EventDefinition& e = rig->st.config.events[3];
        e = EventDefinition{};
        e.statusBit = 5; // bit 4
        e.condition = c.condition;
        e.input = c.input;
        e.threshold1.SetDouble(c.t1);
        e.threshold2.SetDouble(c.t2);

        Click(rig->Widget<QRadioButton>(ID_EVENT_SELECTOR_0 + 3));
        rig->Run(1);
        for (int s = 0; s < 8; ++s) {
            EXPECT_EQ(Checked(ID_EVENT_SELECTOR_0 + s), s == 3) << s;
        }
        EXPECT_TRUE(Checked(c.conditionButton));
        EXPECT_TRUE(Checked(c.channelButton));
        EXPECT_TRUE(Checked(ID_REGIONAL_BIT_0 + 4));
        EXPECT_FALSE(Checked(ID_REGIONAL_BIT_0));
        for (const auto& [id, text] : c.texts) {
            EXPECT_EQ(LabelText(id), QString::fromLatin1(text)) << id;
        }
    }
}

TEST_F(PanelWindowTest, InterrogationEventShowsItsBytesAndBaud) {
    EventDefinition& e = rig->st.config.events[6];
    e = EventDefinition{};
    e.statusBit = 1;
    e.condition = 9;
    e.input = 0x19; // baud code 1, channel 9
    const uint8_t tx[5] = {0x01, 0x02, 0x3A, 0xBC, 0xFF};
    const uint8_t rx[5] = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E};
    std::memcpy(e.threshold1.bytes.data(), tx, 5);
    std::memcpy(e.threshold2.bytes.data(), rx, 5);

    Click(rig->Widget<QRadioButton>(ID_EVENT_SELECTOR_0 + 6));
    rig->Run(1);
    EXPECT_TRUE(Checked(ID_CONDITION_INTERROGATION));
    EXPECT_TRUE(Checked(ID_CHANNEL_RS232));
    EXPECT_EQ(LabelText(ID_INTERROGATION_TEXT),
              QStringLiteral("TXD 01023ABCFF : RXD 0A0B0C0D0E : BAUD 4800"));
}

} // namespace
} // namespace skerry::test
