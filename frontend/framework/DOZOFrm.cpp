/*
 * Base dialog for the program's forms: the constructor applies the shared style sheet, and F1
 * opens the HTML help file beside the executable. When no browser starts, a message box gives the
 * user the file's path instead.
 */
#include "frontend/framework/DOZOFrm.h"

#include "frontend/framework/DOZOMsgBox.h"
#include "frontend/framework/DOZOStyle.h"
#include "frontend/framework/DOZOUtils.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QUrl>

TGSFRForm::TGSFRForm(QWidget* parent) : QDialog(parent) {
    setStyleSheet(GSFRStyleSheet());
}

bool TGSFRForm::FormHelp() {
    GSFROpenHelp(this);
    return true;
}

// F1 is consumed only when FormHelp returns true, which the base FormHelp always does; every other
// key goes on to QDialog.
void TGSFRForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1 && FormHelp()) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

QString GSFRHelpFileName() {
    return StripFileExt(QCoreApplication::applicationFilePath()) + QStringLiteral(".html");
}

bool GSFROpenHelp(QWidget* parent) {
    const QString file = GSFRHelpFileName();
    if (GSFROpenUrl(QUrl::fromLocalFile(file))) return true;
    // Without a browser nothing would happen at all; say where the help is.
    GSFRMessageBox::Show(parent, TMsgKind::Information,
                         QStringLiteral("No web browser could be started to show the help. "
                                        "You can open the help file yourself:\n%1").arg(file));
    return false;
}
