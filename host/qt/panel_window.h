// SPDX-License-Identifier: MIT
// The station's front panel: every control of the panel table placed by its
// dialog-unit position, rendered from the PanelModel and writing the
// operator's changes straight back into it.
#pragma once

#include "host/qt/dialog_units.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QTimer;

namespace skerry {

class PanelModel;
struct ControlInfo;
struct ControlState;

inline constexpr int PANEL_REFRESH_MS = 25; // 40 refreshes a second

// What the window asks of the simulator when the operator acts.
struct PanelActions {
    std::function<void(int controlId)> command; // click on a selector or push button
    std::function<void(int controlId)> slider;  // after the slider's position is in the model
    std::function<void(int paceIndex)> pace;    // an entry of the pace menu
};

class PanelWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit PanelWindow(PanelModel& model, PanelActions actions, QWidget* parent = nullptr);

    // The widget of a control number, nullptr for none.
    QWidget* Control(int id) const;
    const DialogUnits& Units() const { return units_; }

    // Renders the controls the model changed since the last refresh.
    void Refresh();

    // The status line: where the presentation port is and the current pace.
    void SetStatusText(const QString& text);
    void SetPaceChoices(const QStringList& names, int current);
    QComboBox* PaceBox() const { return paceBox_; }

Q_SIGNALS:
    void shownFirstTime();
    void closing();

protected:
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildPanel(QWidget* panel);
    void BuildStatusLine();
    QWidget* CreateControl(const ControlInfo& info, QWidget* panel);
    void ConnectOperator(const ControlInfo& info, QWidget* widget);
    void OnSelectorClicked(int id);
    void Apply(const ControlState& state);
    void RenderAll();
    void CentreOnScreen(); // as the original's template asks, at the first showing

    PanelModel& model_;
    PanelActions actions_;
    DialogUnits units_;
    std::map<int, QWidget*> controls_;
    std::map<int, std::vector<std::string>> listLines_; // what each list shows now
    uint64_t renderedSerial_ = 0;
    QTimer* refreshTimer_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QComboBox* paceBox_ = nullptr;
    bool shown_ = false;
};

} // namespace skerry
