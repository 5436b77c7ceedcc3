// SPDX-License-Identifier: MIT
#include "host/qt/port_monitor.h"

#include "host/qt/sentence_sender.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QColor>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTextStream>
#include <QVBoxLayout>

#include <algorithm>

namespace skerry {

namespace {

// Keeps the station's port traffic in a bounded table model and shows it through a text filter.
// Lines from the feed enter through TakeLines, which puts them into the model or, while the pause
// box is checked, into held_ until SetPaused(false) appends them. The view sits on the filter, so
// its row numbers are filter rows and must go through mapToSource before they reach RowText.
// Filtering, copying and saving all build on RowText, so they work on the whole line, while data()
// shortens long lines for display. Sentences typed by the operator take the other way out, through
// SendTyped to the sender.
QColor KindColour(MonitorKind kind) {
    switch (kind) {
    case MonitorKind::Received:
        return {0x1F, 0x4E, 0xA8}; // blue: what the operator's side sent
    case MonitorKind::Version:
    case MonitorKind::Status:
    case MonitorKind::LogReply:
    case MonitorKind::Other:
        return {0x1B, 0x7A, 0x2E}; // green: replies
    case MonitorKind::Dump:
        return {0x0E, 0x74, 0x74}; // teal
    case MonitorKind::Trace:
        return {0x8A, 0x5A, 0x00}; // brown: traces
    case MonitorKind::Report:
        return {0x8E, 0x24, 0xAA}; // purple: reports
    case MonitorKind::Bytes:
        return {0x55, 0x55, 0x55};
    case MonitorKind::Notice:
        return {0xC0, 0x1C, 0x28}; // red: the monitor's own remarks
    }
    // Reached only by a value outside the listed kinds, and gives an invalid QColor. The switch
    // has no default, so a compiler can warn when a new kind is not handled.
    return {};
}

// A notice is tested first because it belongs to neither direction. "in (window)" is the longest
// text returned here and sets the width of the direction column in the constructor, so a longer
// one must be put there too.
QString DirectionText(const MonitorLine& line) {
    if (line.kind == MonitorKind::Notice) {
        return QStringLiteral("!");
    }
    if (IsReceived(line.kind)) {
        return line.fromWindow ? QStringLiteral("in (window)") : QStringLiteral("in");
    }
    return QStringLiteral("out");
}

// The width a column of the view needs to show text whole: the cell as the
// view's style lays it out (its margins on either side of the text), the grid
// line, and never less than the column's header needs.
int ColumnWidthFor(const QTableView& view, int column, const QString& text) {
    // Measures with the view's font and asks its header for a size hint, so the view must already
    // have its model and its final font. Without a model the header has no sections to measure.
    QStyleOptionViewItem cell;
    cell.initFrom(&view);
    cell.widget = &view;
    cell.font = view.font();
    cell.fontMetrics = QFontMetrics(view.font());
    // The style counts the text in the cell's size only when this feature is set.
    cell.features = QStyleOptionViewItem::HasDisplay;
    cell.text = text;
    cell.textElideMode = view.textElideMode();
    const QSize size =
        view.style()->sizeFromContents(QStyle::CT_ItemViewItem, &cell, QSize(), &view);
    const int grid = view.showGrid() ? 1 : 0;
    return std::max(size.width() + grid, view.horizontalHeader()->sectionSizeHint(column));
}

} // namespace

MonitorModel::MonitorModel(QObject* parent) : QAbstractTableModel(parent) {}

// Drops old rows first and inserts afterwards, so the model never holds more than LINE_LIMIT. With
// 19990 lines stored and 30 arriving, over is 20: rows 0 to 19 go, first becomes 19970 and the new
// rows end at 19999. The begin and end calls must bracket each change with exact row numbers,
// since the filter keeps its row mapping by them.
void MonitorModel::Append(const std::vector<MonitorLine>& lines) {
    if (lines.empty()) {
        return;
    }
    // More than the limit at once: only the newest are kept.
    const std::size_t take = std::min(lines.size(), LINE_LIMIT);
    // The sizes are unsigned, so they are compared before subtracting; a plain difference would
    // wrap round to a huge number while the table is not yet full.
    const std::size_t over =
        lines_.size() + take > LINE_LIMIT ? lines_.size() + take - LINE_LIMIT : 0;
    if (over != 0) {
        // Qt takes the last row inclusively, hence the - 1. It is also why a count of zero must
        // not get here.
        beginRemoveRows({}, 0, static_cast<int>(over) - 1);
        lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(over));
        endRemoveRows();
    }
    const int first = static_cast<int>(lines_.size());
    beginInsertRows({}, first, first + static_cast<int>(take) - 1);
    // Counted back from the end of the batch, so that the newest lines are the ones taken when a
    // batch exceeds the limit.
    lines_.insert(lines_.end(), lines.end() - static_cast<std::ptrdiff_t>(take), lines.end());
    endInsertRows();
}

// A reset makes the filter and the view drop their row mappings and the selection along with the
// lines.
void MonitorModel::Clear() {
    beginResetModel();
    lines_.clear();
    endResetModel();
}

// Takes a row of this model, not of the filter, and Line does not check its range. The text is not
// shortened, in contrast to the display role of data().
QString MonitorModel::RowText(int row) const {
    const MonitorLine& line = Line(row);
    return StationTimeText(line.passes) + QLatin1Char('\t') + DirectionText(line) +
           QLatin1Char('\t') + KindName(line.kind) + QLatin1Char('\t') + PrintableText(line.text);
}

// The table is flat: a valid parent is a cell, and cells have no children.
int MonitorModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

int MonitorModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

QVariant MonitorModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const MonitorLine& line = Line(index.row());
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case TIME:
            return StationTimeText(line.passes);
        case DIRECTION:
            return DirectionText(line);
        case KIND:
            return KindName(line.kind);
        case TEXT:
            // A dump is 2030 characters; eliding it anew at every repaint
            // would cost more than everything else the monitor does.
            if (line.text.size() > SHOWN_CHARACTERS) {
                // Cut before PrintableText, so only 240 characters are converted, while the count
                // is that of the whole line: a 2030-character dump ends in "... (2030
                // characters)".
                return PrintableText(line.text.substr(0, SHOWN_CHARACTERS)) +
                       QStringLiteral("... (%1 characters)").arg(line.text.size());
            }
            return PrintableText(line.text);
        default:
            return {};
        }
    }
    if (role == Qt::ForegroundRole) {
        return KindColour(line.kind);
    }
    // Only lines of more than 100 characters get a tooltip. Up to 600 it shows the line whole,
    // beyond that the first 600 and dots.
    if (role == Qt::ToolTipRole && index.column() == TEXT && line.text.size() > 100) {
        return PrintableText(line.text.substr(0, 600)) +
               (line.text.size() > 600 ? QStringLiteral("...") : QString());
    }
    return {};
}

QVariant MonitorModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
    case TIME:
        return QStringLiteral("Station time");
    case DIRECTION:
        return QStringLiteral("Dir");
    case KIND:
        return QStringLiteral("Kind");
    case TEXT:
        return QStringLiteral("Line");
    default:
        return {};
    }
}

MonitorFilter::MonitorFilter(QObject* parent) : QSortFilterProxyModel(parent) {}

// The text is stored before the invalidation, because that makes the proxy ask filterAcceptsRow
// again.
void MonitorFilter::SetText(const QString& text) {
    text_ = text;
    invalidateFilter();
}

// Searches the tab-joined RowText, so a match may lie beyond the 240 characters displayed. The
// direction is part of that text: "out" keeps each sent line.
bool MonitorFilter::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    if (text_.isEmpty()) {
        return true;
    }
    // An unchecked cast: the source model must be a MonitorModel, as the PortMonitor constructor
    // sets it.
    const auto* model = static_cast<const MonitorModel*>(sourceModel());
    return model->RowText(sourceRow).contains(text_, Qt::CaseInsensitive);
}

// The sender is kept by reference and must outlive the monitor; the feed is needed here only for
// its signal.
PortMonitor::PortMonitor(TrafficFeed& feed, SentenceSender& sender, QWidget* parent)
    : QWidget(parent), sender_(sender) {
    setObjectName(QStringLiteral("portMonitor"));
    filter_.setSourceModel(&model_);

    filterBox_ = new QLineEdit(this);
    filterBox_->setObjectName(QStringLiteral("monitorFilter"));
    filterBox_->setPlaceholderText(QStringLiteral("Filter: text, kind or time"));
    filterBox_->setClearButtonEnabled(true);
    connect(filterBox_, &QLineEdit::textChanged, this,
            [this](const QString& text) { filter_.SetText(text); });

    pause_ = new QCheckBox(QStringLiteral("Pause"), this);
    pause_->setObjectName(QStringLiteral("monitorPause"));
    connect(pause_, &QCheckBox::toggled, this, &PortMonitor::SetPaused);
    heldLabel_ = new QLabel(this);

    auto* clear = new QPushButton(QStringLiteral("Clear"), this);
    clear->setObjectName(QStringLiteral("monitorClear"));
    // The held lines go too; otherwise lines from before the clearing would turn up when the pause
    // ends.
    connect(clear, &QPushButton::clicked, this, [this] {
        model_.Clear();
        held_.clear();
        ShowHeld();
    });
    auto* copy = new QPushButton(QStringLiteral("Copy"), this);
    copy->setObjectName(QStringLiteral("monitorCopy"));
    copy->setToolTip(QStringLiteral("Copies the selected lines, or every line shown"));
    connect(copy, &QPushButton::clicked, this, &PortMonitor::CopyShown);
    auto* save = new QPushButton(QStringLiteral("Save..."), this);
    save->setObjectName(QStringLiteral("monitorSave"));
    save->setToolTip(QStringLiteral("Writes the lines shown to a text file"));
    connect(save, &QPushButton::clicked, this, &PortMonitor::SaveWithDialog);

    view_ = new QTableView(this);
    view_->setObjectName(QStringLiteral("monitorView"));
    view_->setModel(&filter_);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setWordWrap(false);
    view_->setTextElideMode(Qt::ElideRight);
    view_->verticalHeader()->hide();
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 4);
    view_->horizontalHeader()->setStretchLastSection(true);
    // The font comes before the column widths and the send box, which both take it from the view.
    // The text column gets no width, as the last section stretches.
    view_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Station time up to ten thousand hours, the longest direction and kind.
    view_->setColumnWidth(MonitorModel::TIME, ColumnWidthFor(*view_, MonitorModel::TIME,
                                                             QStringLiteral("0000:00:00.000")));
    view_->setColumnWidth(MonitorModel::DIRECTION, ColumnWidthFor(*view_, MonitorModel::DIRECTION,
                                                                  QStringLiteral("in (window)")));
    view_->setColumnWidth(MonitorModel::KIND,
                          ColumnWidthFor(*view_, MonitorModel::KIND, QStringLiteral("log reply")));
    // Being at the bottom means following. New rows raise the maximum without moving the value, so
    // follow_ still tells where the operator left the bar when rangeChanged arrives. At 500 of
    // 500, a new maximum of 510 moves the bar to 510; at 300 of 500 it stays at 300.
    connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { follow_ = value >= view_->verticalScrollBar()->maximum(); });
    connect(view_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
        if (follow_) {
            view_->verticalScrollBar()->setValue(max);
        }
    });

    sendBox_ = new QLineEdit(this);
    sendBox_->setObjectName(QStringLiteral("monitorSendBox"));
    sendBox_->setPlaceholderText(
        QStringLiteral("Sentence for the station, e.g. PKWO,2,0 (the $ and checksum are added)"));
    sendBox_->setFont(view_->font());
    connect(sendBox_, &QLineEdit::returnPressed, this, &PortMonitor::SendTyped);
    auto* send = new QPushButton(QStringLiteral("Send"), this);
    send->setObjectName(QStringLiteral("monitorSend"));
    connect(send, &QPushButton::clicked, this, &PortMonitor::SendTyped);

    auto* top = new QHBoxLayout;
    top->addWidget(filterBox_, 1);
    top->addWidget(pause_);
    top->addWidget(heldLabel_);
    top->addWidget(clear);
    top->addWidget(copy);
    top->addWidget(save);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(sendBox_, 1);
    bottom->addWidget(send);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(top);
    layout->addWidget(view_, 1);
    layout->addLayout(bottom);

    // Connected last, when the widgets that TakeLines uses exist.
    connect(&feed, &TrafficFeed::linesArrived, this, &PortMonitor::TakeLines);
}

// While paused, held_ keeps to the model's own limit by dropping its oldest lines, so a long pause
// cannot grow it without end and Append can later take all of it.
void PortMonitor::TakeLines(const std::vector<MonitorLine>& lines) {
    if (!pause_->isChecked()) {
        model_.Append(lines);
        return;
    }
    held_.insert(held_.end(), lines.begin(), lines.end());
    if (held_.size() > MonitorModel::LINE_LIMIT) {
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(
                                                       held_.size() - MonitorModel::LINE_LIMIT));
    }
    ShowHeld();
}

// Serves both callers and the check box. If the box disagrees, only the box is set, and its
// toggled signal calls this again with the two in agreement; the work below is thus done once.
void PortMonitor::SetPaused(bool paused) {
    if (pause_->isChecked() != paused) {
        pause_->setChecked(paused); // comes back here through toggled
        return;
    }
    if (!paused && !held_.empty()) {
        // The box is already unchecked here, so lines that arrive later go to the model behind the
        // held ones and the order of arrival is kept.
        model_.Append(held_);
        held_.clear();
    }
    ShowHeld();
}

void PortMonitor::ShowHeld() {
    heldLabel_->setText(held_.empty() ? QString() : QStringLiteral("%1 held").arg(held_.size()));
}

// With selectedOnly but nothing selected it falls back to every row that passes the filter, which
// is what Copy relies on.
QString PortMonitor::ShownText(bool selectedOnly) const {
    QStringList rows;
    const QModelIndexList selected = view_->selectionModel()->selectedRows();
    if (selectedOnly && !selected.isEmpty()) {
        std::vector<int> sourceRows;
        for (const QModelIndex& index : selected) {
            sourceRows.push_back(filter_.mapToSource(index).row());
        }
        // The selection lists rows in no promised order; sorted source rows give the order of
        // arrival.
        std::sort(sourceRows.begin(), sourceRows.end());
        for (const int row : sourceRows) {
            rows.append(model_.RowText(row));
        }
    } else {
        for (int r = 0; r < filter_.rowCount(); ++r) {
            rows.append(model_.RowText(filter_.mapToSource(filter_.index(r, 0)).row()));
        }
    }
    return rows.isEmpty() ? QString() : rows.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void PortMonitor::CopyShown() {
    QApplication::clipboard()->setText(ShownText(true));
}

// Ignores the selection and writes the filtered rows as UTF-8. Opening truncates the file, so its
// former contents are gone even if the write then fails. problem is set only when false is
// returned.
bool PortMonitor::SaveShown(const QString& path, QString& problem) const {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        problem = file.errorString();
        return false;
    }
    const QByteArray text = ShownText(false).toUtf8();
    // QFile buffers what it is given, so a full disk may show only at the flush.
    if (file.write(text) != text.size() || !file.flush()) {
        problem = file.errorString();
        return false;
    }
    return true;
}

void PortMonitor::SaveWithDialog() {
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Save the monitor's lines"), QStringLiteral("presentation-port.txt"),
        QStringLiteral("Text files (*.txt);;All files (*)"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty()) {
        return;
    }
    QString problem;
    if (!SaveShown(path, problem)) {
        QMessageBox::warning(this, QStringLiteral("Port monitor"),
                             QStringLiteral("Unable to write %1: %2").arg(path, problem));
    }
}

void PortMonitor::SendTyped() {
    const std::string sentence = SentenceToSend(sendBox_->text().toStdString());
    // With no sentence to send, the typed text stays in the box for the operator to correct.
    if (sentence.empty()) {
        return;
    }
    sender_.Send(sentence, QStringLiteral("typed"));
    sendBox_->clear();
}

} // namespace skerry
