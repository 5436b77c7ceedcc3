// SPDX-License-Identifier: MIT
#include "host/qt/station_commands.h"

#include "host/qt/sentence_sender.h"
#include "host/qt/traffic_feed.h"
#include "operator/config_file.h"
#include "operator/sentences.h"
#include "operator/station_record.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace skerry {

namespace {

struct TestPattern {
    int code;
    const char* bits;
};

constexpr TestPattern TEST_PATTERNS[] = {
    {4, "0101 0101 1100 1100"}, {5, "1 0 repeated, 16 bits"}, {6, "1100 repeated, 16 bits"},
    {7, "11110000 twice"},      {8, "eight 1s, eight 0s"},    {9, "16 1s, 16 0s"},
    {10, "32 1s, 32 0s"},       {11, "64 1s, 64 0s"},         {12, "64 1s, 64 0s"},
    {13, "64 1s, 64 0s"},       {14, "64 1s, 64 0s"},
};

const char* const TRACE_LEVELS[] = {"Off", "Beacon receiver", "EPFD", "Events"};

} // namespace

StationCommands::StationCommands(SentenceSender& sender, TrafficFeed& feed, QWidget* dialogOwner,
                                 QObject* parent)
    : QObject(parent), sender_(sender), owner_(dialogOwner) {
    confirm_ = [this](const QString& question) {
        return QMessageBox::question(owner_, QStringLiteral("Skerrylamp-S"), question,
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    connect(&feed, &TrafficFeed::linesArrived, this, &StationCommands::TakeLines);
    connect(&sender_, &SentenceSender::notTaken, this,
            [this](const QString& text, const QString& why) {
                Q_EMIT status(QStringLiteral("%1 was not taken: %2").arg(text, why));
            });

    namespace c = op::command;
    Add("stationVersion", "&Version", "Asks the station who it is ($PKWO,2,0)",
        [this] { SendCommand(c::Version(), QStringLiteral("version")); });
    Add("stationShowConfiguration", "Show &configuration",
        "Asks for the configuration dump ($PKWO,1,45,0,0) and shows it decoded. The station then "
        "reloads its stored configuration: save first to keep changes.",
        [this] { ShowConfiguration(); });
    Add("stationStatusLine", "Status &line", "Asks for the inputs' status line ($PKWO,2,17,2)",
        [this] { SendCommand(c::StatusLine(), QStringLiteral("status line")); });
    Add("stationSave", "&Save", "Saves the configuration to the EEPROM ($PKWO,1,44,0,0)",
        [this] { SendCommand(c::Save(), QStringLiteral("save")); });
    Add("stationLoad", "&Load",
        "Loads the stored configuration from the EEPROM; the station shows the dump of the "
        "configuration it replaces ($PKWO,1,45,0,0)",
        [this] { SendCommand(c::LoadAndDump(), QStringLiteral("load")); });
    Add("stationClear", "C&lear...", "Clears the EEPROM ($PKWO,1,46,0,0)",
        [this] { ClearEeprom(); });
    Add("stationLogOn", "Log mode &on", "$PKWO,1,47,0,0",
        [this] { SendCommand(c::LogOn(), QStringLiteral("log mode on")); });
    Add("stationLogOff", "Log mode o&ff", "$PKWO,1,48,0,0",
        [this] { SendCommand(c::LogOff(), QStringLiteral("log mode off")); });
    for (const char ch : {'A', 'B'}) {
        Add(QStringLiteral("transmitOnce%1").arg(ch), QStringLiteral("Channel %1").arg(ch),
            QStringLiteral("In log mode: one AtoN report on channel %1 about half a second from "
                           "now (%2)")
                .arg(ch)
                .arg(QString::fromStdString(c::SendOnce(ch))),
            [this, ch] { SendCommand(c::SendOnce(ch), QStringLiteral("transmit once")); });
    }
    for (int level = 0; level <= 3; ++level) {
        QAction* a =
            Add(QStringLiteral("trace%1").arg(level),
                QStringLiteral("%1 %2").arg(level).arg(QString::fromLatin1(TRACE_LEVELS[level])),
                QString::fromStdString(c::Trace(level)),
                [this, level] { SendCommand(c::Trace(level), QStringLiteral("trace level")); });
        a->setCheckable(true);
        a->setChecked(level == 0);
    }
    for (const TestPattern& t : TEST_PATTERNS) {
        Add(QStringLiteral("testPattern%1").arg(t.code),
            QStringLiteral("%1: %2").arg(t.code).arg(QString::fromLatin1(t.bits)),
            QString::fromStdString(c::TestPattern(t.code)), [this, code = t.code] {
                SendCommand(c::TestPattern(code), QStringLiteral("test pattern"));
            });
    }
    for (const char ch : {'A', 'B'}) {
        Add(QStringLiteral("channel%1").arg(ch), QStringLiteral("Channel &%1").arg(ch),
            QString::fromStdString(c::SelectChannel(ch)),
            [this, ch] { SendCommand(c::SelectChannel(ch), QStringLiteral("channel")); });
    }
    Add("carrierOn", "Carrier on", QString::fromStdString(c::Carrier(true)),
        [this] { SendCommand(c::Carrier(true), QStringLiteral("carrier on")); });
    Add("carrierOff", "Carrier off", QString::fromStdString(c::Carrier(false)),
        [this] { SendCommand(c::Carrier(false), QStringLiteral("carrier off")); });
    Add("stationApplyConfiguration", "&Apply configuration file...",
        "Sends the sentences of a configuration file (TOML, as skerryctl reads it), one at a time",
        [this] { ApplyWithDialog(); });
}

QAction* StationCommands::Add(const QString& name, const QString& text, const QString& tip,
                              std::function<void()> run) {
    auto* action = new QAction(text, this);
    action->setObjectName(name);
    action->setToolTip(tip);
    action->setStatusTip(tip);
    connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    actions_.push_back(action);
    return action;
}

QAction* StationCommands::Action(const QString& name) const {
    for (QAction* a : actions_) {
        if (a->objectName() == name) {
            return a;
        }
    }
    return nullptr;
}

QMenu* StationCommands::BuildMenu(QWidget* parent) {
    auto* menu = new QMenu(QStringLiteral("&Station"), parent);
    menu->setToolTipsVisible(true);
    const auto add = [this](QMenu* m, const char* name) {
        m->addAction(Action(QString::fromLatin1(name)));
    };
    add(menu, "stationVersion");
    add(menu, "stationShowConfiguration");
    add(menu, "stationStatusLine");
    menu->addSeparator();
    add(menu, "stationSave");
    add(menu, "stationLoad");
    add(menu, "stationClear");
    menu->addSeparator();
    add(menu, "stationLogOn");
    add(menu, "stationLogOff");
    QMenu* once = menu->addMenu(QStringLiteral("Transmit report &once"));
    once->setToolTipsVisible(true);
    add(once, "transmitOnceA");
    add(once, "transmitOnceB");
    QMenu* trace = menu->addMenu(QStringLiteral("&Trace level"));
    trace->setToolTipsVisible(true);
    for (int level = 0; level <= 3; ++level) {
        trace->addAction(Action(QStringLiteral("trace%1").arg(level)));
    }
    menu->addSeparator();
    add(menu, "channelA");
    add(menu, "channelB");
    QMenu* patterns = menu->addMenu(QStringLiteral("Test &pattern"));
    patterns->setToolTipsVisible(true);
    for (const TestPattern& t : TEST_PATTERNS) {
        patterns->addAction(Action(QStringLiteral("testPattern%1").arg(t.code)));
    }
    add(menu, "carrierOn");
    add(menu, "carrierOff");
    menu->addSeparator();
    add(menu, "stationApplyConfiguration");
    return menu;
}

void StationCommands::SetConfirm(std::function<bool(const QString&)> confirm) {
    confirm_ = std::move(confirm);
}

void StationCommands::SendCommand(const std::string& sentence, const QString& what) {
    if (what == QStringLiteral("trace level")) {
        for (int level = 0; level <= 3; ++level) {
            Action(QStringLiteral("trace%1").arg(level))
                ->setChecked(sentence == op::command::Trace(level));
        }
    }
    sender_.Send(sentence, what);
    Q_EMIT status(QStringLiteral("Sent %1").arg(QString::fromStdString(sentence)));
}

void StationCommands::ShowConfiguration() {
    wantDump_ = true;
    SendCommand(op::command::LoadAndDump(), QStringLiteral("show configuration"));
}

void StationCommands::ClearEeprom() {
    if (!confirm_(QStringLiteral("Clear the station's EEPROM? Its stored configuration is lost; "
                                 "the configuration in use stays until the next load."))) {
        return;
    }
    SendCommand(op::command::Clear(), QStringLiteral("clear"));
}

void StationCommands::ApplyWithDialog() {
    const QString path = QFileDialog::getOpenFileName(
        owner_, QStringLiteral("Apply a configuration file"), QString(),
        QStringLiteral("Configuration files (*.toml);;All files (*)"));
    if (!path.isEmpty()) {
        ApplyConfigFile(path);
    }
}

bool StationCommands::ApplyConfigFile(const QString& path) {
    const op::ConfigLoad load = op::LoadConfig(path.toStdString(), op::Target::Line);
    if (!load.file) {
        QStringList problems;
        for (const op::ConfigProblem& p : load.problems) {
            problems.append(QString::fromStdString(p.Text()));
        }
        const QString text = QStringLiteral("Nothing was sent. %1 has problems:\n\n%2")
                                 .arg(path, problems.join(QLatin1Char('\n')));
        Q_EMIT status(QStringLiteral("Nothing was sent: %1 has problems").arg(path));
        QMessageBox::warning(owner_, QStringLiteral("Apply configuration file"), text);
        return false;
    }
    std::vector<std::string> sentences;
    for (const op::PlannedSentence& s : op::ConfigSentences(*load.file)) {
        sentences.push_back(s.text);
    }
    if (sentences.empty()) {
        Q_EMIT status(QStringLiteral("%1 sets nothing the station takes over the line").arg(path));
        return false;
    }
    for (const std::string& note : load.notes) {
        Q_EMIT status(QString::fromStdString(note));
    }
    const QString batch = QFileInfo(path).fileName();
    sender_.SendBatch(sentences, batch);
    Q_EMIT status(QStringLiteral("Sending %1 sentences of %2, one at a time")
                      .arg(sentences.size())
                      .arg(batch));
    return true;
}

void StationCommands::TakeLines(const std::vector<MonitorLine>& lines) {
    for (const MonitorLine& line : lines) {
        if (line.kind == MonitorKind::Dump && wantDump_) {
            wantDump_ = false;
            ShowDump(line.text);
        }
    }
}

void StationCommands::ShowDump(const std::string& line) {
    const op::DumpDecode dump = op::DecodeDump(line);
    if (!dump.config) {
        lastConfiguration_ = QStringLiteral("The dump could not be read: %1")
                                 .arg(QString::fromStdString(dump.problem));
    } else {
        const std::string toml =
            op::ToToml(op::DescribeConfig(*dump.config, op::RecordSource::Dump),
                       "The station's configuration as its dump showed it. The station has since\n"
                       "reloaded its stored configuration.");
        lastConfiguration_ = QString::fromStdString(toml);
    }
    if (dialog_ == nullptr) {
        dialog_ = new QDialog(owner_);
        dialog_->setObjectName(QStringLiteral("configurationDialog"));
        dialog_->setWindowTitle(QStringLiteral("Station configuration"));
        dialog_->setAttribute(Qt::WA_DeleteOnClose);
        dialogText_ = new QPlainTextEdit(dialog_);
        dialogText_->setReadOnly(true);
        dialogText_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog_);
        QPushButton* save =
            buttons->addButton(QStringLiteral("Save as TOML..."), QDialogButtonBox::ActionRole);
        connect(buttons, &QDialogButtonBox::rejected, dialog_, &QDialog::close);
        connect(save, &QPushButton::clicked, dialog_, [this] {
            const QString path = QFileDialog::getSaveFileName(
                dialog_, QStringLiteral("Save the configuration"), QStringLiteral("station.toml"),
                QStringLiteral("Configuration files (*.toml)"));
            if (path.isEmpty()) {
                return;
            }
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                file.write(lastConfiguration_.toUtf8()) < 0) {
                QMessageBox::warning(
                    dialog_, QStringLiteral("Station configuration"),
                    QStringLiteral("Unable to write %1: %2").arg(path, file.errorString()));
            }
        });
        auto* layout = new QVBoxLayout(dialog_);
        layout->addWidget(dialogText_);
        layout->addWidget(buttons);
        dialog_->resize(560, 640);
    }
    dialogText_->setPlainText(lastConfiguration_);
    dialog_->show();
    dialog_->raise();
}

} // namespace skerry
