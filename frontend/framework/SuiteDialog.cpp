/*
 * Gives every suite dialog the shared style sheet and an F1 handler that opens the HTML help
 * beside the executable. When no browser starts, a message names the help file instead.
 */
#include "frontend/framework/SuiteDialog.h"

#include "frontend/framework/MessageBox.h"
#include "frontend/framework/StyleSheet.h"
#include "frontend/framework/TextAndPaths.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QUrl>

TSuiteDialog::TSuiteDialog(QWidget* parent) : QDialog(parent) {
    setStyleSheet(SuiteStyleSheet());
}

bool TSuiteDialog::FormHelp() {
    OpenProgramHelp(this);
    // Returns true even when the help could not be opened, because the message box has already
    // answered the key.
    return true;
}

void TSuiteDialog::keyPressEvent(QKeyEvent* event) {
    // F1 is consumed only when FormHelp reports it handled; any other key, or an unhandled F1,
    // goes on to QDialog.
    if (event->key() == Qt::Key_F1 && FormHelp()) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

QString ProgramHelpFileName() {
    return StripFileExt(QCoreApplication::applicationFilePath()) + QStringLiteral(".html");
}

bool OpenProgramHelp(QWidget* parent) {
    const QString file = ProgramHelpFileName();
    if (OpenUrlWithDesktop(QUrl::fromLocalFile(file))) return true;
    // Without a browser nothing would happen at all; say where the help is.
    TMessageBox::Show(parent, TMsgKind::Information,
                         QStringLiteral("No web browser could be started to show the help. "
                                        "You can open the help file yourself:\n%1").arg(file));
    return false;
}
