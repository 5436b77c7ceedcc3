// SPDX-License-Identifier: MIT
// The reports view on a station configured from a file through the Station
// menu: its scheduled reports appear decoded, message 21 with the configured
// identity and message 8 with its observations in their units.
#define QT_NO_KEYWORDS

#include "tests/gui/views_rig.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTableView>
#include <QTextBrowser>

namespace skerry::test {
namespace {

// The demonstration station, with a met/hydro message in the odd minutes and
// an event that ties status bit 0 to the first status input.
constexpr const char* CONFIG = R"(mmsi = 992351234
name = "SKERRY DEMO"
name_extension = "NORTH PIER"
aton_type = 5
dimensions = { a = 10, b = 5, c = 2, d = 2 }

[reference]
latitude = "25 50.7792 S"
longitude = "028 14.9818 E"
radius_m = 100
override = false

[[schedule]]
minute = "even"
message = 21
channel = "A"
slot = 1500
wake_slot = 0
beacon_slot = 0

[[schedule]]
minute = "odd"
message = 8
channel = "B"
slot = 1500
wake_slot = 0
beacon_slot = 0

[[event]]
index = 2
status_bit = 1
condition = 5
input = 5

[met_hydro]
air_temperature = -3.5
air_pressure = 1013
sea_state = 3
)";

QString WriteConfig(const ViewsRig& rig) {
    const QString path = rig.dir.filePath(QStringLiteral("station.toml"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(CONFIG);
    return path;
}

QString Cell(const ReportsModel& m, int row, int column) {
    return m.data(m.index(row, column), Qt::DisplayRole).toString();
}

int RowOfMessage(const ReportsModel& m, const QString& message) {
    for (int r = 0; r < m.rowCount(); ++r) {
        if (Cell(m, r, ReportsModel::MESSAGE) == message) {
            return r;
        }
    }
    return -1;
}

TEST(ReportsViewTest, ScheduledReportsOfAFileAppliedFromTheMenuAppearDecoded) {
    ViewsRig rig;
    rig.panel.SetChecked(ID_STATUS_1, true); // event 2 fires at the wake-up's scan
    rig.Run(20000);
    int finished = 0;
    int sentCount = 0;
    int lost = -1;
    QObject::connect(&rig.views.Sender(), &SentenceSender::batchFinished,
                     [&](const QString&, int taken, int notTaken) {
                         ++finished;
                         sentCount = taken;
                         lost = notTaken;
                     });
    ASSERT_TRUE(rig.views.Commands().ApplyConfigFile(WriteConfig(rig)));
    ASSERT_TRUE(rig.RunUntil([&finished] { return finished == 1; }, 4000000, 500));
    EXPECT_EQ(lost, 0) << "sentences not taken";
    // One at a time: every sentence of the file went in as its own line, in order.
    int received = 0;
    for (const MonitorLine& l : rig.MonitorLines()) {
        received += l.fromWindow ? 1 : 0;
    }
    EXPECT_EQ(received, sentCount);
    EXPECT_EQ(+rig.st.config.mmsi, 992351234);

    // Boot, then a minute with message 21 and one with message 8.
    const ReportsModel& m = rig.views.Reports().Model();
    rig.views.Snapshot().Request();
    ASSERT_TRUE(rig.RunUntil(
        [&] {
            rig.views.Snapshot().Request();
            return RowOfMessage(m, QStringLiteral("21 AtoN report")) >= 0 &&
                   RowOfMessage(m, QStringLiteral("8 met/hydro")) >= 0;
        },
        360 * PASSES_A_SECOND, 50000));

    const int aton = RowOfMessage(m, QStringLiteral("21 AtoN report"));
    EXPECT_EQ(Cell(m, aton, ReportsModel::MMSI), QStringLiteral("992351234"));
    EXPECT_EQ(Cell(m, aton, ReportsModel::NAME), QStringLiteral("SKERRY DEMO / NORTH PIER"));
    EXPECT_EQ(Cell(m, aton, ReportsModel::POSITION), QStringLiteral("25 50.7792 S  028 14.9818 E"));
    EXPECT_EQ(Cell(m, aton, ReportsModel::OFF_POSITION), QStringLiteral("no"));
    EXPECT_EQ(Cell(m, aton, ReportsModel::CHANNEL), QStringLiteral("A"));
    EXPECT_EQ(Cell(m, aton, ReportsModel::STATUS),
              QStringLiteral("0x01: bit 0 (S1: input status is high)"));

    const int met = RowOfMessage(m, QStringLiteral("8 met/hydro"));
    EXPECT_EQ(Cell(m, met, ReportsModel::CHANNEL), QStringLiteral("B"));
    EXPECT_EQ(Cell(m, met, ReportsModel::MMSI), QStringLiteral("992351234"));

    // A selected row shows every field, the sentences and the bits.
    ReportsView& view = rig.views.Reports();
    view.Table()->selectRow(met);
    const QString details = view.Details()->toPlainText();
    EXPECT_TRUE(details.contains(QStringLiteral("air_temperature"))) << details.toStdString();
    EXPECT_TRUE(details.contains(QStringLiteral("-3.5 C")));
    EXPECT_TRUE(details.contains(QStringLiteral("1013 hPa")));
    EXPECT_TRUE(details.contains(QStringLiteral("3 Beaufort")));
    EXPECT_TRUE(details.contains(QStringLiteral("!AIVDO,2,1,")));
    EXPECT_TRUE(details.contains(QStringLiteral("Payload, 352 bits")));
    view.Table()->selectRow(aton);
    const QString atonDetails = view.Details()->toPlainText();
    EXPECT_TRUE(atonDetails.contains(QStringLiteral("off-position indicator")));
    EXPECT_TRUE(
        atonDetails.contains(QStringLiteral("bit 0 = 1 (event 2: S1: input status is high)")));
}

TEST(ReportsViewTest, FragmentsThatDoNotMakeAReportShowAsAProblem) {
    ReportsModel m;
    m.TakeLines({{100, MonitorKind::Report,
                  "!AIVDO,2,1,3,A,E>jHD0RaURa9<h22VWP0000000010b8rpVgF0:0`@@kP0SSl,0*40", false},
                 {200, MonitorKind::Report, "!AIVDO,1,1,,B,E>jHD0RaURa9<h22VWP,0*00", false}});
    ASSERT_GE(m.rowCount(), 1);
    EXPECT_EQ(Cell(m, 0, ReportsModel::MESSAGE), QStringLiteral("?"));
    EXPECT_FALSE(Cell(m, 0, ReportsModel::NAME).isEmpty());
    EXPECT_EQ(m.data(m.index(0, ReportsModel::NAME), Qt::ForegroundRole).value<QColor>(),
              QColor(0xC0, 0x1C, 0x28));
}

} // namespace
} // namespace skerry::test
