// The progress bars and the time-consumed labels of the main window.
#include "frontend/framework/MainWindow.h"

#include "frontend/framework/TextAndPaths.h"

#include <QLabel>
#include <QProgressBar>

void TMainWindow::SetProgress(int value, QProgressBar* gauge, QLabel* label) {
    if (gauge->value() == value) return;
    gauge->setValue(value);
    // Once stop was asked the label keeps saying so until the run is over.
    label->setText(IsStopRequested() ? kStoppingText : ProgressText(value));
}

QString TMainWindow::ElapsedText(const QString& format, const QDateTime& since) const {
    return FormatElapsed(format, ElapsedDays(since.toMSecsSinceEpoch(), QDateTime::currentMSecsSinceEpoch()));
}

void TMainWindow::TimerTimer() {
    if (FInRepair) labConsumedTime->setText(ElapsedText(kElapsedLabelFormat, FStartTime));
}
