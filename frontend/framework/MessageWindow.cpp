/*
 * Builds an information dialog: an icon, a rich-text message whose links open through
 * OpenUrlWithDesktop, a hidden report button, and a Close button that rejects the dialog. Widgets
 * are placed by absolute geometry, not layouts. On each show, FormShow sizes the label to its
 * wrapped text, right-aligns the buttons 16 pixels below it and fixes the window height.
 * EnableExport adds an Export button, which showEvent then places left of Report or, when Report
 * is hidden, left of Close.
 */
#include "frontend/framework/MessageWindow.h"

#include "frontend/framework/MessageBox.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QUrl>

TMessageWindow::TMessageWindow(QWidget* parent, const QString& message) : TSuiteDialog(parent) {
    setObjectName(QStringLiteral("MessageWindow"));
    setWindowTitle(QStringLiteral("Information"));
    resize(637, 148);

    imgIcon = new QLabel(this);
    imgIcon->setObjectName(QStringLiteral("imgIcon"));
    imgIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    imgIcon->setGeometry(24, 24, 32, 32);

    labMsg = new QLabel(this);
    labMsg->setObjectName(QStringLiteral("labMsg"));
    labMsg->setTextFormat(Qt::RichText);
    labMsg->setWordWrap(true);
    labMsg->setFixedWidth(546);
    labMsg->setText(message);
    labMsg->setTextInteractionFlags(Qt::TextBrowserInteraction);
    labMsg->move(72, 24);
    connect(labMsg, &QLabel::linkActivated, this, &TMessageWindow::labMsgLinkClick);

    btnReport = new QPushButton(QStringLiteral("Show Recoverable Items"), this);
    btnReport->setObjectName(QStringLiteral("btnReport"));
    btnReport->hide();

    btnClose = new QPushButton(QStringLiteral("&Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setDefault(true);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TMessageWindow::FormShow() {
    // With word wrap the label reports a height for its fixed width. A non-positive result falls
    // back to the size hint.
    const int labelHeight = labMsg->heightForWidth(labMsg->width());
    labMsg->resize(labMsg->width(), labelHeight > 0 ? labelHeight : labMsg->sizeHint().height());
    // QRect::bottom() is top + height - 1. Example: a label at y 24 and 40 high has bottom 63, so
    // the buttons start at 64 + 16 = 80.
    const int top = labMsg->geometry().bottom() + 1 + 16;
    // Close is at least 90 pixels wide; Report uses Close's height so both buttons line up.
    const QSize closeSize = btnClose->sizeHint().expandedTo(QSize(90, 0));
    const QSize reportSize = btnReport->sizeHint();
    // Close's right edge sits 24 pixels from the window's right edge, and Report goes 12 pixels to
    // its left.
    btnClose->setGeometry(width() - closeSize.width() - 24, top, closeSize.width(), closeSize.height());
    btnReport->setGeometry(btnClose->x() - reportSize.width() - 12, top, reportSize.width(), closeSize.height());
    // Example: a 40-pixel label and a 30-pixel button give 150, which is a 24 top margin + 40 + 16
    // gap + 30 + 40 below.
    const int h = labMsg->height() + closeSize.height() + 80;
    setFixedSize(width(), h);
}

void TMessageWindow::labMsgLinkClick(const QString& link) { OpenUrlWithDesktop(QUrl(link)); }

void TMessageWindow::EnableExport(const QString& repairedFile, TExportRunner runner) {
    if (!btnExport) {
        btnExport = new QPushButton(QStringLiteral("Export…"), this);
        btnExport->setObjectName(QStringLiteral("btnExport"));
    }
    // Dropping earlier connections keeps repeated calls from stacking handlers; the latest file
    // and runner win.
    btnExport->disconnect();
    connect(btnExport, &QPushButton::clicked, this, [this, repairedFile, runner] {
        // The export dialog runs through ExecModal, so a test's modal runner can answer it.
        TExportDialog dialog(this, repairedFile, runner);
        ExecModal(dialog);
    });
}

void TMessageWindow::showEvent(QShowEvent* event) {
    FormShow();
    if (btnExport) {
        // Left of the leftmost button the window shows.
        const QPushButton* left = btnReport->isHidden() ? btnClose : btnReport;
        // Export matches Close's height, is at least 90 wide, and sits 12 pixels left of the
        // chosen button.
        const QSize size = btnExport->sizeHint().expandedTo(QSize(90, btnClose->height()));
        btnExport->setGeometry(left->x() - size.width() - 12, btnClose->y(), size.width(), btnClose->height());
    }
    // Layout is done before the base showEvent, so the window appears already at its fixed size.
    TSuiteDialog::showEvent(event);
}
