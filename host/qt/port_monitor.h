// SPDX-License-Identifier: MIT
// The port monitor: every line the station sent and received on its
// presentation port, with the station time, the direction and what kind of
// line it is, coloured by kind; a filter, pause, clear, copy and save; and a
// line to type a sentence into, sent through the station's receive path.
#pragma once

#include "host/qt/traffic_feed.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QWidget>

#include <deque>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace skerry {

class SentenceSender;

class MonitorModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { TIME, DIRECTION, KIND, TEXT, COLUMN_COUNT };
    static constexpr std::size_t LINE_LIMIT = 20000; // the oldest lines go first
    static constexpr std::size_t SHOWN_CHARACTERS =
        240; // of a longer line (copy and save take all)

    explicit MonitorModel(QObject* parent = nullptr);

    void Append(const std::vector<MonitorLine>& lines);
    void Clear();
    const MonitorLine& Line(int row) const { return lines_[static_cast<std::size_t>(row)]; }
    // "0:02:05.310  >  report  !AIVDO,..." for copying and saving.
    QString RowText(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::deque<MonitorLine> lines_;
};

// Rows whose time, kind or text hold the filter text (case does not matter).
class MonitorFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit MonitorFilter(QObject* parent = nullptr);
    void SetText(const QString& text);
    QString Text() const { return text_; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QString text_;
};

class PortMonitor : public QWidget {
    Q_OBJECT
public:
    PortMonitor(TrafficFeed& feed, SentenceSender& sender, QWidget* parent = nullptr);

    MonitorModel& Model() { return model_; }
    MonitorFilter& Filter() { return filter_; }
    QTableView* View() const { return view_; }
    QLineEdit* FilterBox() const { return filterBox_; }
    QLineEdit* SendBox() const { return sendBox_; }
    QCheckBox* PauseBox() const { return pause_; }

    void SetPaused(bool paused);
    // The lines shown, one a row, as RowText gives them.
    QString ShownText(bool selectedOnly) const;
    bool SaveShown(const QString& path, QString& problem) const;
    // Sends what the send box holds and empties it.
    void SendTyped();

private:
    void TakeLines(const std::vector<MonitorLine>& lines);
    void CopyShown();
    void SaveWithDialog();
    void ShowHeld();

    MonitorModel model_;
    MonitorFilter filter_;
    SentenceSender& sender_;
    QTableView* view_ = nullptr;
    QLineEdit* filterBox_ = nullptr;
    QLineEdit* sendBox_ = nullptr;
    QCheckBox* pause_ = nullptr;
    QLabel* heldLabel_ = nullptr;
    std::vector<MonitorLine> held_; // what came while paused
    bool follow_ = true;            // keep the newest line in view
};

} // namespace skerry
