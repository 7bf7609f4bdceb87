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
    GSFROpenHelp();
    return true;
}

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

bool GSFROpenHelp() { return GSFROpenUrl(QUrl::fromLocalFile(GSFRHelpFileName())); }
