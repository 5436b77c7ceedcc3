// SPDX-License-Identifier: MIT
// Every !AIVDO report the station wrote, decoded: a table with the time,
// channel, message, MMSI, name, position, off-position flag and the AtoN
// status bits by what sets them; a selected row shows every field, the raw
// sentences and the payload bits.
#pragma once

#include "host/qt/traffic_feed.h"
#include "operator/ais_report.h"

#include <QAbstractTableModel>
#include <QWidget>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QTableView;
class QTextBrowser;

namespace skerry {

struct StationConfig;
class StationSnapshot;

struct ReportRow {
    uint64_t passes = 0; // when its last sentence was written
    op::AisReport report;
    op::DecodedMessage message;
    std::string problem;    // the sentences did not make a report
    QString statusText;     // the status bits by meaning, as the table shows them
    QStringList statusBits; // one line a bit, for the details
};

class ReportsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        TIME,
        CHANNEL,
        MESSAGE,
        MMSI,
        NAME,
        POSITION,
        OFF_POSITION,
        STATUS,
        COLUMN_COUNT
    };
    static constexpr std::size_t ROW_LIMIT = 5000;

    explicit ReportsModel(QObject* parent = nullptr);

    // The configuration the status bits are read under (its event definitions).
    void SetConfigSource(std::function<std::optional<StationConfig>()> source);

    void TakeLines(const std::vector<MonitorLine>& lines);
    void Clear();
    const ReportRow& Row(int row) const { return rows_[static_cast<std::size_t>(row)]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void Add(std::vector<ReportRow> rows);
    QString Cell(const ReportRow& row, int column) const;

    op::AisAssembler assembler_;
    std::deque<ReportRow> rows_;
    std::function<std::optional<StationConfig>()> config_;
};

// The details of one report as HTML: every field with its bits, the status
// bits by meaning, the raw sentences and the payload.
QString ReportDetailsHtml(const ReportRow& row);

class ReportsView : public QWidget {
    Q_OBJECT
public:
    ReportsView(TrafficFeed& feed, QWidget* parent = nullptr);

    ReportsModel& Model() { return model_; }
    QTableView* Table() const { return table_; }
    QTextBrowser* Details() const { return details_; }

private:
    void ShowSelected();

    ReportsModel model_;
    QTableView* table_ = nullptr;
    QTextBrowser* details_ = nullptr;
    bool follow_ = true;
};

} // namespace skerry
