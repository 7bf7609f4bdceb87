/*
 * Turns a file dialog's folder watching on at each Show and off at each Hide, through an event
 * filter whose parent is the dialog, so the filter is deleted with it; the starting state follows
 * the dialog's current visibility.
 */
#include "frontend/framework/FileDialogWatching.h"

#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>

namespace {

class TWatchWhileShown : public QObject {
public:
    using QObject::QObject;

    static void SetWatching(QFileDialog& dialog, bool on) {
        // A native dialog has no model of its own here: nothing to switch.
        for (QFileSystemModel* model : dialog.findChildren<QFileSystemModel*>())
            model->setOption(QFileSystemModel::DontWatchForChanges, !on);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* dialog = qobject_cast<QFileDialog*>(watched);
        if (dialog && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
            SetWatching(*dialog, event->type() == QEvent::Show);
        // Returning false lets the dialog handle Show and Hide as usual.
        return false;
    }
};

}  // namespace

void WatchFoldersOnlyWhileShown(QFileDialog& dialog) {
    dialog.installEventFilter(new TWatchWhileShown(&dialog));
    TWatchWhileShown::SetWatching(dialog, dialog.isVisible());
}
