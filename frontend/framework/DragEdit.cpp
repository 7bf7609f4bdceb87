/*
 * Lets a line edit take local files dropped on it once SetAcceptFiles(true) is called. Each drag
 * event checks the mime data for local file URLs and accepts the drag itself; anything else falls
 * back to QLineEdit's own text handling. A drop with files emits DropFile instead of inserting
 * text.
 */
#include "frontend/framework/DragEdit.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace {
// Keeps only URLs that name local files; null or URL-less mime data gives an empty list, which
// hands the event back to QLineEdit.
QStringList LocalFiles(const QMimeData* mime) {
    QStringList files;
    if (!mime || !mime->hasUrls()) return files;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    return files;
}
}  // namespace

TDragEdit::TDragEdit(QWidget* parent) : QLineEdit(parent) {}

void TDragEdit::SetAcceptFiles(bool accept) {
    FAcceptFiles = accept;
    setAcceptDrops(true);  // text drops keep working either way
}

void TDragEdit::dragEnterEvent(QDragEnterEvent* event) {
    if (FAcceptFiles && !LocalFiles(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
        return;
    }
    QLineEdit::dragEnterEvent(event);
}

void TDragEdit::dragMoveEvent(QDragMoveEvent* event) {
    if (FAcceptFiles && !LocalFiles(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
        return;
    }
    QLineEdit::dragMoveEvent(event);
}

void TDragEdit::dropEvent(QDropEvent* event) {
    const QStringList files = FAcceptFiles ? LocalFiles(event->mimeData()) : QStringList();
    if (files.isEmpty()) {
        QLineEdit::dropEvent(event);
        return;
    }
    event->acceptProposedAction();
    emit DropFile(files);
}
