// SPDX-License-Identifier: MIT
#include "host/qt/reports_view.h"

#include "kernel/station_config.h"
#include "operator/ais_fields.h"
#include "operator/event_text.h"

#include <QFontDatabase>
#include <QHeaderView>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <array>

namespace skerry {

namespace {

constexpr int BITS_PER_ROW = 48;

QString Html(const std::string& text) {
    return QString::fromStdString(text).toHtmlEscaped();
}

QString MessageName(const ReportRow& row) {
    if (!row.problem.empty()) {
        return QStringLiteral("?");
    }
    switch (row.message.type) {
    case 21:
        return QStringLiteral("21 AtoN report");
    case 8:
        return row.message.binary && row.message.binary->metHydro.valid
                   ? QStringLiteral("8 met/hydro")
                   : QStringLiteral("8 binary");
    default:
        return QString::number(row.message.type);
    }
}

QString PositionText(const op::DecodedMessage& m) {
    if (m.aton) {
        return QString::fromStdString(op::FormatPosition(m.aton->latitude, true) + "  " +
                                      op::FormatPosition(m.aton->longitude, false));
    }
    if (m.binary && m.binary->metHydro.valid) {
        const op::MetHydroReport& h = m.binary->metHydro;
        return QString::fromStdString(op::FormatPosition(h.latitude, true, false) + "  " +
                                      op::FormatPosition(h.longitude, false, false));
    }
    return {};
}

// What sets each AtoN status bit under a configuration: in full for the
// details, by condition for the table. Empty without a configuration.
struct StatusMeanings {
    std::array<QString, 8> full;
    std::array<QString, 8> byCondition;
};

StatusMeanings ReadMeanings(const std::optional<StationConfig>& config) {
    StatusMeanings m;
    if (!config) {
        return m;
    }
    const auto join = [](const std::vector<std::string>& texts) {
        QStringList list;
        for (const std::string& t : texts) {
            list.append(QString::fromStdString(t));
        }
        return list.join(QStringLiteral("; "));
    };
    for (int bit = 0; bit < 8; ++bit) {
        const op::StatusBitMeaning meaning = op::MeaningOfStatusBit(*config, bit);
        const auto b = static_cast<std::size_t>(bit);
        m.full[b] =
            meaning.events.empty() ? QStringLiteral("no event sets it") : join(meaning.events);
        m.byCondition[b] = join(meaning.conditions);
    }
    return m;
}

// Every bit of the AtoN status, set or not, with its meaning.
void ReadStatusBits(ReportRow& row, const StatusMeanings& meanings) {
    if (!row.message.aton) {
        return;
    }
    const uint32_t status = row.message.aton->regional;
    QStringList set;
    for (int bit = 0; bit < 8; ++bit) {
        const bool on = (status >> bit & 1) != 0;
        const QString& meaning = meanings.full[static_cast<std::size_t>(bit)];
        const QString& condition = meanings.byCondition[static_cast<std::size_t>(bit)];
        row.statusBits.append(QStringLiteral("bit %1 = %2%3")
                                  .arg(bit)
                                  .arg(on ? 1 : 0)
                                  .arg(meaning.isEmpty()
                                           ? QString()
                                           : QStringLiteral(" (") + meaning + QLatin1Char(')')));
        if (on) {
            set.append(condition.isEmpty() ? QStringLiteral("bit %1").arg(bit)
                                           : QStringLiteral("bit %1 (%2)").arg(bit).arg(condition));
        }
    }
    const QString hex = QString::number(status, 16).rightJustified(2, QLatin1Char('0')).toUpper();
    row.statusText = QStringLiteral("0x%1: ").arg(hex) +
                     (set.isEmpty() ? QStringLiteral("none set") : set.join(QStringLiteral(", ")));
}

} // namespace

ReportsModel::ReportsModel(QObject* parent) : QAbstractTableModel(parent) {}

void ReportsModel::SetConfigSource(std::function<std::optional<StationConfig>()> source) {
    config_ = std::move(source);
}

void ReportsModel::TakeLines(const std::vector<MonitorLine>& lines) {
    std::vector<ReportRow> rows;
    std::optional<StatusMeanings> meanings;
    for (const MonitorLine& line : lines) {
        if (line.kind != MonitorKind::Report) {
            continue;
        }
        for (op::AssemblyEvent& e : assembler_.Take(op::ParseSentence(line.text))) {
            if (!meanings) { // once a batch, however many reports it holds
                meanings = ReadMeanings(config_ ? config_() : std::nullopt);
            }
            ReportRow row;
            row.passes = line.passes;
            if (e.kind == op::AssemblyEvent::Kind::Problem) {
                row.problem = e.problem;
            } else {
                row.message = op::DecodeMessage(e.report.bits);
                row.problem = row.message.problem;
            }
            row.report = std::move(e.report);
            ReadStatusBits(row, *meanings);
            rows.push_back(std::move(row));
        }
    }
    Add(std::move(rows));
}

// One insertion a batch: at full speed a batch may hold thousands of reports.
void ReportsModel::Add(std::vector<ReportRow> rows) {
    if (rows.empty()) {
        return;
    }
    if (rows.size() > ROW_LIMIT) {
        rows.erase(rows.begin(), rows.end() - static_cast<std::ptrdiff_t>(ROW_LIMIT));
    }
    const std::size_t over =
        rows_.size() + rows.size() > ROW_LIMIT ? rows_.size() + rows.size() - ROW_LIMIT : 0;
    if (over != 0) {
        beginRemoveRows({}, 0, static_cast<int>(over) - 1);
        rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(over));
        endRemoveRows();
    }
    const int at = static_cast<int>(rows_.size());
    beginInsertRows({}, at, at + static_cast<int>(rows.size()) - 1);
    for (ReportRow& row : rows) {
        rows_.push_back(std::move(row));
    }
    endInsertRows();
}

void ReportsModel::Clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
}

int ReportsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ReportsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

QString ReportsModel::Cell(const ReportRow& row, int column) const {
    const op::DecodedMessage& m = row.message;
    switch (column) {
    case TIME:
        return StationTimeText(row.passes);
    case CHANNEL:
        return row.report.channel != 0 ? QString(QLatin1Char(row.report.channel)) : QString();
    case MESSAGE:
        return MessageName(row);
    case MMSI:
        return row.problem.empty() ? QString::number(m.mmsi) : QString();
    case NAME:
        if (!row.problem.empty()) {
            return QString::fromStdString(row.problem);
        }
        if (m.aton) {
            return QString::fromStdString(m.aton->name) +
                   (m.aton->nameExtension.empty()
                        ? QString()
                        : QStringLiteral(" / ") + QString::fromStdString(m.aton->nameExtension));
        }
        return {};
    case POSITION:
        return PositionText(m);
    case OFF_POSITION:
        return m.aton ? (m.aton->offPosition ? QStringLiteral("YES") : QStringLiteral("no"))
                      : QString();
    case STATUS:
        return row.statusText;
    default:
        return {};
    }
}

QVariant ReportsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const ReportRow& row = Row(index.row());
    if (role == Qt::DisplayRole) {
        return Cell(row, index.column());
    }
    if (role == Qt::ToolTipRole && index.column() == STATUS && !row.statusBits.isEmpty()) {
        return row.statusBits.join(QLatin1Char('\n'));
    }
    if (role == Qt::ForegroundRole) {
        if (!row.problem.empty()) {
            return QColor(0xC0, 0x1C, 0x28);
        }
        if (index.column() == OFF_POSITION && row.message.aton && row.message.aton->offPosition) {
            return QColor(0xC0, 0x1C, 0x28);
        }
    }
    return {};
}

QVariant ReportsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    static const char* const NAMES[COLUMN_COUNT] = {
        "Station time", "Ch", "Message", "MMSI", "Name", "Position", "Off pos", "AtoN status bits"};
    return section >= 0 && section < COLUMN_COUNT ? QString::fromLatin1(NAMES[section])
                                                  : QVariant();
}

QString ReportDetailsHtml(const ReportRow& row) {
    QString html;
    html += QStringLiteral("<h3>Message %1 on channel %2, written at %3</h3>")
                .arg(row.problem.empty() ? QString::number(row.message.type) : QStringLiteral("?"))
                .arg(row.report.channel != 0 ? QString(QLatin1Char(row.report.channel))
                                             : QStringLiteral("-"))
                .arg(StationTimeText(row.passes));
    if (!row.problem.empty()) {
        html += QStringLiteral("<p style='color:#c01c28'>%1</p>").arg(Html(row.problem));
    }
    const std::vector<op::AisField> fields = op::MessageFields(row.report.bits, row.message);
    if (!fields.empty()) {
        html += QStringLiteral(
            "<table border='1' cellspacing='0' cellpadding='2'>"
            "<tr><th>Field</th><th>Bits</th><th>Value</th><th>Payload bits</th></tr>");
        for (const op::AisField& f : fields) {
            html +=
                QStringLiteral("<tr><td>%1</td><td>%2-%3</td><td>%4</td><td><tt>%5</tt></td></tr>")
                    .arg(Html(f.name))
                    .arg(f.start)
                    .arg(f.start + f.width - 1)
                    .arg(Html(f.value))
                    .arg(QString::fromStdString(op::FieldBits(row.report.bits, f)));
        }
        html += QStringLiteral("</table>");
    }
    if (!row.statusBits.isEmpty()) {
        QStringList escaped;
        for (const QString& line : row.statusBits) {
            escaped.append(line.toHtmlEscaped());
        }
        html += QStringLiteral("<h4>AtoN status bits</h4><p>") +
                escaped.join(QStringLiteral("<br>")) + QStringLiteral("</p>");
    }
    html += QStringLiteral("<h4>Sentences</h4><pre>");
    for (const std::string& s : row.report.sentences) {
        html += Html(s) + QLatin1Char('\n');
    }
    html += QStringLiteral("</pre><h4>Payload, %1 bits</h4><pre>").arg(row.report.bits.size());
    for (std::size_t i = 0; i < row.report.bits.size(); i += BITS_PER_ROW) {
        QString line = QStringLiteral("%1  ").arg(i, 4);
        for (std::size_t j = i; j < std::min(i + BITS_PER_ROW, row.report.bits.size()); ++j) {
            line += row.report.bits[j] != 0 ? QLatin1Char('1') : QLatin1Char('0');
            if ((j + 1) % 6 == 0) {
                line += QLatin1Char(' '); // one armour character per group
            }
        }
        html += line + QLatin1Char('\n');
    }
    html += QStringLiteral("</pre>");
    return html;
}

ReportsView::ReportsView(TrafficFeed& feed, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("reportsView"));
    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("reportsTable"));
    table_->setModel(&model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 4);
    table_->horizontalHeader()->setStretchLastSection(true);
    const QFontMetrics m(table_->font());
    // The sample text and the cell's own margins.
    const auto width = [&m](const char* sample) {
        return m.horizontalAdvance(QString::fromLatin1(sample)) + 2 * m.averageCharWidth();
    };
    table_->setColumnWidth(ReportsModel::TIME, width("0:00:00.000_"));
    table_->setColumnWidth(ReportsModel::CHANNEL, width("Ch_"));
    table_->setColumnWidth(ReportsModel::MESSAGE, width("21 AtoN report_"));
    table_->setColumnWidth(ReportsModel::MMSI, width("999999999_"));
    table_->setColumnWidth(ReportsModel::NAME, width("SKERRY DEMO / NORTH PIER"));
    table_->setColumnWidth(ReportsModel::POSITION, width("25 50.7792 S  028 14.9818 E_"));
    table_->setColumnWidth(ReportsModel::OFF_POSITION, width("Off pos_"));

    details_ = new QTextBrowser(this);
    details_->setObjectName(QStringLiteral("reportDetails"));
    details_->setPlaceholderText(QStringLiteral("Select a report to see every field"));

    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(table_);
    split->addWidget(details_);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(split);

    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &ReportsView::ShowSelected);
    connect(table_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { follow_ = value >= table_->verticalScrollBar()->maximum(); });
    connect(table_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
        if (follow_) {
            table_->verticalScrollBar()->setValue(max);
        }
    });
    connect(&feed, &TrafficFeed::linesArrived, &model_, &ReportsModel::TakeLines);
}

void ReportsView::ShowSelected() {
    const QModelIndex current = table_->selectionModel()->currentIndex();
    if (!current.isValid()) {
        details_->clear();
        return;
    }
    details_->setHtml(ReportDetailsHtml(model_.Row(current.row())));
}

} // namespace skerry
