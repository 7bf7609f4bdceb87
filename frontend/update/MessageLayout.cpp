/*
 * Builds the shared message layout of a dialog: an information icon at the top left, a rich-text
 * label beside it taking the spare width, and the given button pushed right by a stretch beneath
 * them. The layout is installed on the form, which holds the new widgets; callers set the label's
 * text and escape plain values in it.
 */
#include "frontend/update/MessageLayout.h"

#include "frontend/framework/MessageBox.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace updates {

QLabel* BuildMessageLayout(QDialog* form, QPushButton* button)
{
    auto* icon = new QLabel(form);
    icon->setObjectName(QStringLiteral("imgIcon"));
    icon->setPixmap(form->style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    auto* labMsg = new QLabel(form);
    labMsg->setObjectName(QStringLiteral("labMsg"));
    labMsg->setTextFormat(Qt::RichText);
    QObject::connect(labMsg, &QLabel::linkActivated, form, [](const QString& link) { OpenUrlWithDesktop(QUrl(link)); });

    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addWidget(labMsg, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(button);
    auto* layout = new QVBoxLayout(form);
    layout->addLayout(top);
    layout->addLayout(buttons);
    return labMsg;
}

}  // namespace updates
