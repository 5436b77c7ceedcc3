// SPDX-License-Identifier: MIT
// The port monitor on a running station: what is typed goes through the
// station's receive path and shows with its reply, in order, and the
// monitor's filter, pause, copy and save work on what it holds.
#define QT_NO_KEYWORDS

#include "tests/gui/gui_input.h"
#include "tests/gui/views_rig.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QProxyStyle>
#include <QTableView>

namespace skerry::test {
namespace {

const std::string VERSION_REPLY = "$PKWO,2,1,Skerrylamp-S V2.0.4";

int IndexOf(const std::vector<MonitorLine>& lines, MonitorKind kind, const std::string& text,
            int from = 0) {
    for (int i = from; i < static_cast<int>(lines.size()); ++i) {
        if (lines[static_cast<std::size_t>(i)].kind == kind &&
            lines[static_cast<std::size_t>(i)].text == text) {
            return i;
        }
    }
    return -1;
}

TEST(PortMonitorTest, ATypedSentenceGoesInWithItsChecksumAndItsReplyFollows) {
    ViewsRig rig;
    rig.Run(20000);
    QLineEdit* box = rig.views.Monitor().SendBox();
    box->setText(QStringLiteral("PKWO,2,0"));
    Key(box, Qt::Key_Return);
    EXPECT_TRUE(box->text().isEmpty());
    ASSERT_TRUE(rig.RunUntil(
        [&rig] {
            const auto lines = rig.MonitorLines();
            return std::count_if(lines.begin(), lines.end(), [](const MonitorLine& l) {
                       return l.kind == MonitorKind::Version;
                   }) >= 2;
        },
        100000, 500));
    const std::vector<MonitorLine> lines = rig.MonitorLines();
    // The greeting, the sentence as the station received it, then the reply.
    const int greeting = IndexOf(lines, MonitorKind::Version, VERSION_REPLY);
    const int sent = IndexOf(lines, MonitorKind::Received, "$PKWO,2,0*01");
    const int reply = IndexOf(lines, MonitorKind::Version, VERSION_REPLY, greeting + 1);
    ASSERT_EQ(greeting, 0);
    ASSERT_GT(sent, greeting);
    ASSERT_GT(reply, sent);
    EXPECT_TRUE(lines[static_cast<std::size_t>(sent)].fromWindow);
    EXPECT_LE(lines[static_cast<std::size_t>(sent)].passes,
              lines[static_cast<std::size_t>(reply)].passes);
    // The rows read as the operator sees them.
    const MonitorModel& m = rig.views.Monitor().Model();
    EXPECT_EQ(m.data(m.index(sent, MonitorModel::DIRECTION), Qt::DisplayRole).toString(),
              QStringLiteral("in (window)"));
    EXPECT_EQ(m.data(m.index(reply, MonitorModel::DIRECTION), Qt::DisplayRole).toString(),
              QStringLiteral("out"));
    EXPECT_EQ(m.data(m.index(reply, MonitorModel::KIND), Qt::DisplayRole).toString(),
              QStringLiteral("version"));
    EXPECT_NE(m.data(m.index(sent, MonitorModel::TEXT), Qt::ForegroundRole),
              m.data(m.index(reply, MonitorModel::TEXT), Qt::ForegroundRole));
}

// A style whose cells keep wider margins around their text than Qt's own
// (some desktops' styles do).
class WideCellStyle : public QProxyStyle {
public:
    explicit WideCellStyle(const QString& base) : QProxyStyle(base) {}
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        return metric == PM_FocusFrameHMargin ? 8
                                              : QProxyStyle::pixelMetric(metric, option, widget);
    }
};

TEST(PortMonitorTest, TheColumnsBeforeTheLineShowTheirTextWholeInAnyStyle) {
    TestApp();
    const QString own = QApplication::style()->name();
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "wide cell margins" : own.toStdString());
        if (wide) {
            QApplication::setStyle(new WideCellStyle(own));
        }
        ViewsRig rig;
        // The widest each column holds: station time past a thousand hours,
        // a line sent from the window, the longest kind.
        constexpr uint64_t LATE = 3599999999000; // 9999:59:59.990
        rig.views.Monitor().Model().Append({{LATE, MonitorKind::Received, "$PKWO,2,0*01", true},
                                            {LATE, MonitorKind::LogReply, "$PKWO,2,48", false}});
        const QAbstractItemView* view = rig.views.Monitor().View();
        const QHeaderView* header = rig.views.Monitor().View()->horizontalHeader();
        for (const int column : {MonitorModel::TIME, MonitorModel::DIRECTION, MonitorModel::KIND}) {
            SCOPED_TRACE(column);
            EXPECT_GE(header->sectionSize(column), view->sizeHintForColumn(column));
            EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column));
        }
    }
    QApplication::setStyle(own);
}

TEST(PortMonitorTest, WhatTheOperatorTypesIsCompletedAsTheStationNeedsIt) {
    struct Case {
        const char* typed;
        const char* sent;
    };
    const Case cases[] = {
        {"PKWO,2,0", "$PKWO,2,0*01"},
        {"$PKWO,2,0", "$PKWO,2,0*01"},
        {"  $PKWO,2,0  ", "$PKWO,2,0*01"},
        {"$PKWO,2,0*01", "$PKWO,2,0*01"},
        {"$PKWO,2,0*00", "$PKWO,2,0*00"}, // a wrong checksum stays: the station drops it
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SentenceToSend(c.typed), c.sent) << c.typed;
    }
}

TEST(PortMonitorTest, SentencesGoOneAtATimeWhenTheInboxIsBusy) {
    ViewsRig rig;
    rig.Run(20000);
    // Three sentences queued at once; the sender holds two back until the
    // station has taken the first.
    SentenceSender& sender = rig.views.Sender();
    for (const char* s : {"$PKWO,2,2,992351000", "$PKWO,2,6,5", "$PKWO,2,0"}) {
        sender.Send(SentenceToSend(s));
    }
    EXPECT_EQ(sender.Waiting(), 3u);
    EXPECT_EQ(rig.loop.inbox().PpQueued(), std::string("$PKWO,2,2,992351000*1A\r\n").size());
    ASSERT_TRUE(rig.RunUntil([&sender] { return sender.Waiting() == 0; }, 400000, 500));
    const auto lines = rig.MonitorLines();
    const int a = IndexOf(lines, MonitorKind::Received, SentenceToSend("$PKWO,2,2,992351000"));
    const int b = IndexOf(lines, MonitorKind::Received, SentenceToSend("$PKWO,2,6,5"));
    const int c = IndexOf(lines, MonitorKind::Received, SentenceToSend("$PKWO,2,0"));
    ASSERT_GE(a, 0);
    EXPECT_GT(b, a);
    EXPECT_GT(c, b);
    EXPECT_EQ(+rig.st.config.mmsi, 992351000);
    EXPECT_EQ(rig.st.config.atonType, 5);
}

TEST(PortMonitorTest, FilterPauseCopyAndSaveWorkOnTheLinesHeld) {
    ViewsRig rig;
    rig.Run(20000);
    ASSERT_TRUE(rig.SendAndWait("PKWO,2,0"));
    rig.Run(20000);
    PortMonitor& monitor = rig.views.Monitor();
    const int all = monitor.Model().rowCount();
    ASSERT_GE(all, 3);

    // The filter keeps the rows holding its text, whatever the case.
    monitor.FilterBox()->setText(QStringLiteral("skerrylamp"));
    EXPECT_EQ(monitor.Filter().rowCount(), 2);
    const QString shown = monitor.ShownText(false);
    EXPECT_EQ(shown.count(QLatin1Char('\n')), 2);
    EXPECT_TRUE(shown.contains(QStringLiteral("\tout\tversion\t$PKWO,2,1,Skerrylamp-S V2.0.4")));
    const QString path = rig.dir.filePath(QStringLiteral("monitor.txt"));
    QString problem;
    ASSERT_TRUE(monitor.SaveShown(path, problem)) << problem.toStdString();
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), shown);
    monitor.View()->selectRow(0);
    Click(monitor.findChild<QWidget*>(QStringLiteral("monitorCopy")));
    EXPECT_EQ(QApplication::clipboard()->text().count(QLatin1Char('\n')), 1);
    monitor.FilterBox()->clear();
    EXPECT_EQ(monitor.Filter().rowCount(), all);

    // Paused, lines are held and the view stands still; resumed, they follow in order.
    Click(monitor.PauseBox());
    ASSERT_TRUE(monitor.PauseBox()->isChecked());
    ASSERT_TRUE(rig.SendAndWait("PKWO,2,0"));
    rig.Run(20000);
    EXPECT_EQ(monitor.Model().rowCount(), all);
    Click(monitor.PauseBox());
    const auto lines = rig.MonitorLines();
    ASSERT_GE(static_cast<int>(lines.size()), all + 2);
    EXPECT_EQ(lines[static_cast<std::size_t>(all)].text, "$PKWO,2,0*01");
    EXPECT_EQ(lines[static_cast<std::size_t>(all + 1)].text, VERSION_REPLY);

    Click(monitor.findChild<QWidget*>(QStringLiteral("monitorClear")));
    EXPECT_EQ(monitor.Model().rowCount(), 0);
}

TEST(PortMonitorTest, AFloodFromTheStationIsCappedAndTheNewestKept) {
    MonitorModel model;
    std::vector<MonitorLine> batch;
    for (std::size_t i = 0; i < MonitorModel::LINE_LIMIT + 500; ++i) {
        batch.push_back({i, MonitorKind::Trace, "$PKWO,3," + std::to_string(i), false});
    }
    model.Append(batch);
    model.Append({{999999, MonitorKind::Report, "!AIVDO,1,1,,A,0,0*00", false}});
    ASSERT_EQ(model.rowCount(), static_cast<int>(MonitorModel::LINE_LIMIT));
    EXPECT_EQ(model.Line(0).text, "$PKWO,3,501");
    EXPECT_EQ(model.Line(model.rowCount() - 1).kind, MonitorKind::Report);
}

} // namespace
} // namespace skerry::test
