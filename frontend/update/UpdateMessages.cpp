/*
 * Shows the update windows' messages as Qt message boxes and turns the button pressed into a
 * TUpdateAnswer, and opens the help page that sits beside the program file.
 */
#include "frontend/update/UpdateMessages.h"

#include <QMessageBox>

namespace gsfr {

TUpdateAnswer UpdateMessageBox(QWidget* parent, TUpdateMsgKind kind, const QString& text)
{
    switch (kind) {
    case TUpdateMsgKind::Question:
        // Any result other than Yes, whether No or closing the box, yields No.
        return QMessageBox::information(parent, QString(), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) ==
                       QMessageBox::Yes
                   ? TUpdateAnswer::Yes
                   : TUpdateAnswer::No;
    case TUpdateMsgKind::Error:
        QMessageBox::critical(parent, QString(), text);
        return TUpdateAnswer::Ok;
    case TUpdateMsgKind::Information:
        break;
    }
    QMessageBox::information(parent, QString(), text);
    return TUpdateAnswer::Ok;
}

}  // namespace gsfr

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace gsfr {

void OpenProgramHelp()
{
    const QFileInfo program(QCoreApplication::applicationFilePath());
    // The help page is the program's own path with its last suffix replaced, so /opt/app/prog
    // gives /opt/app/prog.html.
    QDesktopServices::openUrl(
        QUrl::fromLocalFile(program.absolutePath() + QLatin1Char('/') + program.completeBaseName() + QStringLiteral(".html")));
}

}  // namespace gsfr
