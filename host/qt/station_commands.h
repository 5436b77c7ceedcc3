// SPDX-License-Identifier: MIT
// The Station menu: the operator's commands, each sent as the real sentence
// through the station's receive path (so it shows in the port monitor), one
// at a time, and the configuration dump shown in a readable form.
#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class QAction;
class QMenu;
class QPlainTextEdit;
class QWidget;

namespace skerry {

class SentenceSender;
class TrafficFeed;
struct MonitorLine;

class StationCommands : public QObject {
    Q_OBJECT
public:
    StationCommands(SentenceSender& sender, TrafficFeed& feed, QWidget* dialogOwner,
                    QObject* parent = nullptr);

    // A menu with every command; several menus may share the actions.
    QMenu* BuildMenu(QWidget* parent);
    // The command's action by its object name ("stationSave", "trace2", ...).
    QAction* Action(const QString& name) const;

    // Asks before the EEPROM is cleared; tests answer for the operator.
    void SetConfirm(std::function<bool(const QString& question)> confirm);
    // Sends the sentences of a configuration file; false (with the reasons
    // told) when the file has problems.
    bool ApplyConfigFile(const QString& path);

    // The last dump the station wrote, readable (empty before the first).
    QString LastConfigurationText() const { return lastConfiguration_; }
    QDialog* ConfigurationDialog() const { return dialog_.data(); }

Q_SIGNALS:
    void status(const QString& text);

private:
    QAction* Add(const QString& name, const QString& text, const QString& tip,
                 std::function<void()> run);
    void SendCommand(const std::string& sentence, const QString& what);
    void ShowConfiguration();
    void ClearEeprom();
    void ApplyWithDialog();
    void TakeLines(const std::vector<MonitorLine>& lines);
    void ShowDump(const std::string& line);

    SentenceSender& sender_;
    QWidget* owner_;
    std::vector<QAction*> actions_;
    std::function<bool(const QString&)> confirm_;
    bool wantDump_ = false;
    QString lastConfiguration_;
    QPointer<QDialog> dialog_;
    QPlainTextEdit* dialogText_ = nullptr;
};

} // namespace skerry
