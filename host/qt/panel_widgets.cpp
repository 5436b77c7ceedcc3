#include "host/qt/panel_widgets.h"

namespace skerry {

void ScheduleList::ShowSelection(int row) {
    if (row < 0 || row >= count()) {
        clearSelection();
        return;
    }
    const QModelIndex index = model()->index(row, 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index);
}

QItemSelectionModel::SelectionFlags ScheduleList::selectionCommand(const QModelIndex& index,
                                                                   const QEvent* event) const {
    if (event != nullptr) {
        return QItemSelectionModel::NoUpdate; // mouse and keys never move the selection
    }
    return QListWidget::selectionCommand(index, event);
}

} // namespace skerry
