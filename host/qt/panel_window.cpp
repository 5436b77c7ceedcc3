// SPDX-License-Identifier: MIT
#include "host/qt/panel_window.h"

#include "host/panel/panel_ids.h"
#include "host/panel/panel_model.h"
#include "host/qt/app_icon.h"
#include "host/qt/panel_widgets.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <array>

namespace skerry {

namespace {

constexpr int PANEL_WIDTH_DU = 522;
constexpr int PANEL_HEIGHT_DU = 350;

struct GroupBox {
    const char* caption;
    int x, y, width, height;
    bool captionLeft;
};

// The group boxes; the controls lie on top of them, placed in panel coordinates.
constexpr std::array kGroups = {
    GroupBox{"Event", 5, 0, 50, 155, false},
    GroupBox{"When Stimulus Applied", 60, 0, 90, 155, false},
    GroupBox{"To Input Channel", 155, 0, 70, 155, true},
    GroupBox{"Using Selected Function Then Application Will Set ", 231, 0, 225, 155, false},
    GroupBox{"Regional Bit", 461, 0, 55, 155, false},
    GroupBox{"simulation options", 5, 160, 155, 45, false},
    GroupBox{"Off Position Indicator", 175, 160, 340, 45, false},
    GroupBox{"Internal EPFD", 5, 210, 315, 95, false},
    GroupBox{"FASMTV", 325, 210, 190, 135, false},
    GroupBox{"Optional Internal Beacon Receiver", 0, 310, 315, 35, false},
};

constexpr int STATIC_LABEL_HEIGHT_DU = 8;

struct StaticLabel {
    const char* text;
    int x, y, width;
    int height = STATIC_LABEL_HEIGHT_DU;
};

// The labels of the panel's template. A "Status" label is as tall as the
// check box beside it, so that both centre their text on the same line.
constexpr std::array kStaticLabels = {
    StaticLabel{"ADC", 66, 20, 25},
    StaticLabel{"ADC", 66, 35, 25},
    StaticLabel{"ADC", 66, 50, 25},
    StaticLabel{"ADC", 66, 65, 25},
    StaticLabel{"Status", 66, 75, 27, 10},
    StaticLabel{"Status", 66, 90, 27, 10},
    StaticLabel{"Status", 66, 105, 27, 10},
    StaticLabel{"Status", 66, 120, 27, 10},
    StaticLabel{"and", 375, 45, 18},
    StaticLabel{"and", 375, 60, 18},
    StaticLabel{"Latitude", 200, 175, 40},
    StaticLabel{"Longitude", 265, 175, 45},
    StaticLabel{"Radius In Meters", 331, 175, 70},
    StaticLabel{"Error", 405, 175, 25},
    StaticLabel{"Vector", 330, 230, 30},
    StaticLabel{"Mode", 330, 285, 24},
    StaticLabel{"Boot", 330, 300, 20},
};

constexpr std::array kCentredLabels = {
    ID_INTERROGATION_TEXT,    ID_REF_LATITUDE,   ID_REF_LONGITUDE,  ID_REF_RADIUS,
    ID_OFF_POSITION_DISTANCE, ID_LATITUDE_LABEL, ID_LONGITUDE_LABEL};
constexpr std::array kIndicatorChecks = {ID_OFF_POSITION_FLAG, ID_FIX};
constexpr std::array kIndicatorLamps = {ID_EPFD_POWER, ID_BEACON_POWER};

template <std::size_t N> bool Contains(const std::array<int, N>& ids, int id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The receiver's text carries CR LF line ends; a label wants plain breaks.
QString DisplayText(const std::string& text) {
    QString shown = QString::fromStdString(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.remove(QLatin1Char('\r'));
    return shown;
}

QLabel* MakeLabel(const QString& text, bool centred, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment((centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
    return label;
}

QWidget* MakeIndicator(const ControlInfo& info, QWidget* parent) {
    const QString text = QString::fromLatin1(info.text);
    if (Contains(kIndicatorLamps, info.id)) {
        return new IndicatorLamp(text, parent);
    }
    if (Contains(kIndicatorChecks, info.id)) {
        auto* box = new IndicatorCheck(text, parent);
        if (info.id == ID_OFF_POSITION_FLAG) {
            box->setLayoutDirection(Qt::RightToLeft); // its caption stands left of the box
        }
        return box;
    }
    return new IndicatorRadio(text, parent);
}

} // namespace

PanelWindow::PanelWindow(PanelModel& model, PanelActions actions, QWidget* parent)
    : QMainWindow(parent), model_(model), actions_(std::move(actions)) {
    // The original's caption pushed its version to the right with 46 blanks,
    // for its own small caption font. A window manager centres or elides a
    // caption in its own font, where the blanks only pad the name.
    setWindowTitle(QStringLiteral("Skerrylamp-S Simulator V 2.1"));
    setWindowIcon(LighthouseIcon());
    setFont(PanelFont());
    units_ = DialogUnits::ForFont(font());

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("panel"));
    panel->setFixedSize(units_.MapX(PANEL_WIDTH_DU), units_.MapY(PANEL_HEIGHT_DU));
    setCentralWidget(panel);
    BuildPanel(panel);
    BuildStatusLine();
    // The original's frame: a caption with the system menu, the minimise box
    // and the close box, and a size the operator cannot change.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    layout()->activate(); // the size is fixed before the window system first sees the window
    RenderAll();

    refreshTimer_ = new QTimer(this);
    refreshTimer_->setInterval(PANEL_REFRESH_MS);
    connect(refreshTimer_, &QTimer::timeout, this, &PanelWindow::Refresh);
    refreshTimer_->start();
}

void PanelWindow::BuildPanel(QWidget* panel) {
    for (const GroupBox& g : kGroups) {
        auto* box = new QGroupBox(QString::fromLatin1(g.caption), panel);
        box->setAlignment(g.captionLeft ? Qt::AlignLeft : Qt::AlignHCenter);
        box->setGeometry(units_.Map(g.x, g.y, g.width, g.height));
    }
    for (const StaticLabel& s : kStaticLabels) {
        QLabel* label = MakeLabel(QString::fromLatin1(s.text), false, panel);
        label->setObjectName(QStringLiteral("label_%1_%2").arg(s.x).arg(s.y));
        if (s.height != STATIC_LABEL_HEIGHT_DU) {
            label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        }
        label->setGeometry(units_.Map(s.x, s.y, s.width, s.height));
    }
    for (const ControlInfo& info : PanelControls()) {
        QWidget* widget = CreateControl(info, panel);
        widget->setObjectName(QStringLiteral("control_%1").arg(info.id));
        widget->setProperty("controlId", info.id);
        QRect place = units_.Map(info.x, info.y, info.width, info.height);
        if (qobject_cast<QCheckBox*>(widget) != nullptr ||
            qobject_cast<QRadioButton*>(widget) != nullptr) {
            // A caption never gets clipped, whatever the font: the box grows to the right.
            // Push buttons keep their place: their size hint is a style's minimum
            // width, which would carry them out of their group box.
            place.setWidth(std::max(place.width(), widget->sizeHint().width()));
        }
        widget->setGeometry(place);
        controls_[info.id] = widget;
        ConnectOperator(info, widget);
    }
}

QWidget* PanelWindow::CreateControl(const ControlInfo& info, QWidget* panel) {
    const QString text = QString::fromLatin1(info.text);
    switch (info.kind) {
    case ControlKind::Label:
        return MakeLabel(text, Contains(kCentredLabels, info.id), panel);
    case ControlKind::Edit: {
        auto* edit = new QLineEdit(panel);
        edit->setFocusPolicy(Qt::ClickFocus);
        return edit;
    }
    case ControlKind::CheckBox: {
        auto* box = new QCheckBox(text, panel);
        box->setFocusPolicy(Qt::ClickFocus);
        return box;
    }
    case ControlKind::Indicator:
        return MakeIndicator(info, panel);
    case ControlKind::Selector: {
        auto* selector = new SelectorRadio(text, panel);
        selector->setFocusPolicy(Qt::ClickFocus);
        return selector;
    }
    case ControlKind::Button: {
        auto* button = new QPushButton(text, panel);
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::ClickFocus);
        return button;
    }
    case ControlKind::Slider: {
        auto* slider = new QSlider(Qt::Horizontal, panel);
        slider->setTickPosition(QSlider::NoTicks);
        slider->setFocusPolicy(Qt::ClickFocus);
        return slider;
    }
    case ControlKind::List:
        return new ScheduleList(panel);
    }
    return new QWidget(panel);
}

void PanelWindow::ConnectOperator(const ControlInfo& info, QWidget* widget) {
    const int id = info.id;
    switch (info.kind) {
    case ControlKind::Edit:
        connect(static_cast<QLineEdit*>(widget), &QLineEdit::textEdited, this,
                [this, id](const QString& text) { model_.SetText(id, text.toStdString()); });
        break;
    case ControlKind::CheckBox:
        connect(static_cast<QCheckBox*>(widget), &QCheckBox::clicked, this,
                [this, id](bool checked) { model_.SetChecked(id, checked); });
        break;
    case ControlKind::Selector:
        connect(static_cast<QAbstractButton*>(widget), &QAbstractButton::clicked, this,
                [this, id] { OnSelectorClicked(id); });
        break;
    case ControlKind::Button:
        connect(static_cast<QPushButton*>(widget), &QPushButton::clicked, this, [this, id] {
            if (actions_.command) {
                actions_.command(id);
            }
        });
        break;
    case ControlKind::Slider:
        connect(static_cast<QSlider*>(widget), &QSlider::valueChanged, this, [this, id](int value) {
            model_.SetSliderPos(id, value);
            if (actions_.slider) {
                actions_.slider(id);
            }
        });
        break;
    default:
        break; // displays: the station writes them, the operator cannot
    }
}

void PanelWindow::OnSelectorClicked(int id) {
    // An auto radio button: the clicked one is checked, the rest of its group not.
    for (int s = ID_EVENT_SELECTOR_0; s < ID_EVENT_SELECTOR_0 + 8; ++s) {
        model_.SetChecked(s, s == id);
        auto* button = static_cast<QAbstractButton*>(controls_.at(s));
        const QSignalBlocker block(button);
        button->setChecked(s == id);
    }
    if (actions_.command) {
        actions_.command(id);
    }
}

void PanelWindow::BuildStatusLine() {
    statusLabel_ = new QLabel(this);
    statusLabel_->setObjectName(QStringLiteral("statusText"));
    // A long text is cut at the window's edge; it never widens the window.
    statusLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusBar()->addWidget(statusLabel_, 1);

    paceBox_ = new QComboBox(this);
    paceBox_->setObjectName(QStringLiteral("paceBox"));
    paceBox_->setFocusPolicy(Qt::ClickFocus);
    paceBox_->setToolTip(QStringLiteral("Pace of station time against the wall clock"));
    statusBar()->addPermanentWidget(new QLabel(QStringLiteral("Pace"), this));
    statusBar()->addPermanentWidget(paceBox_);
    connect(paceBox_, &QComboBox::activated, this, [this](int index) {
        if (actions_.pace) {
            actions_.pace(index);
        }
    });
}

void PanelWindow::SetStatusText(const QString& text) {
    statusLabel_->setText(text);
}

void PanelWindow::SetPaceChoices(const QStringList& names, int current) {
    const QSignalBlocker block(paceBox_);
    paceBox_->clear();
    paceBox_->addItems(names);
    paceBox_->setCurrentIndex(current);
}

QWidget* PanelWindow::Control(int id) const {
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

void PanelWindow::RenderAll() {
    renderedSerial_ = model_.Serial();
    for (const ControlInfo& info : PanelControls()) {
        if (const std::optional<ControlState> state = model_.State(info.id)) {
            Apply(*state);
        }
    }
}

void PanelWindow::Refresh() {
    uint64_t now = 0;
    const std::vector<ControlState> changed = model_.ChangedSince(renderedSerial_, &now);
    renderedSerial_ = now;
    for (const ControlState& state : changed) {
        Apply(state);
    }
}

void PanelWindow::Apply(const ControlState& state) {
    const ControlInfo* info = FindControl(state.id);
    QWidget* widget = Control(state.id);
    if (info == nullptr || widget == nullptr) {
        return;
    }
    const QSignalBlocker block(widget);
    switch (info->kind) {
    case ControlKind::Label:
        static_cast<QLabel*>(widget)->setText(DisplayText(state.text));
        break;
    case ControlKind::Edit: {
        auto* edit = static_cast<QLineEdit*>(widget);
        const QString text = QString::fromStdString(state.text);
        if (edit->text() != text) { // leaves the cursor alone while the operator types
            edit->setText(text);
        }
        break;
    }
    case ControlKind::CheckBox:
    case ControlKind::Indicator:
    case ControlKind::Selector:
        static_cast<QAbstractButton*>(widget)->setChecked(state.checked);
        break;
    case ControlKind::Slider: {
        auto* slider = static_cast<QSlider*>(widget);
        slider->setRange(state.sliderMin, std::max(state.sliderMin, state.sliderMax));
        slider->setValue(state.sliderPos);
        break;
    }
    case ControlKind::List: {
        auto* list = static_cast<ScheduleList*>(widget);
        std::vector<std::string>& shown = listLines_[state.id];
        if (shown != state.lines) {
            list->clear();
            for (const std::string& line : state.lines) {
                list->addItem(QString::fromStdString(line));
            }
            shown = state.lines;
        }
        list->ShowSelection(state.selectedLine);
        break;
    }
    case ControlKind::Button:
        break;
    }
}

bool PanelWindow::focusNextPrevChild(bool) {
    return true; // Tab is swallowed: the panel has no keyboard navigation between controls
}

void PanelWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!shown_) {
        shown_ = true;
        CentreOnScreen();
        Q_EMIT shownFirstTime();
    }
}

void PanelWindow::CentreOnScreen() {
    const QScreen* shownOn = screen();
    if (shownOn == nullptr) {
        return;
    }
    QRect frame = frameGeometry();
    frame.moveCenter(shownOn->availableGeometry().center());
    move(frame.topLeft());
}

void PanelWindow::closeEvent(QCloseEvent* event) {
    Q_EMIT closing();
    event->accept();
}

} // namespace skerry
