/*
 * Sets up a non-native save dialog for log files and adds a row with a check box beneath Qt's own
 * controls; callers read the choice back through IncludeSysInfo.
 */
#include "frontend/framework/SaveLogDialog.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>

TSaveLogDialog::TSaveLogDialog(QWidget* parent) : QFileDialog(parent) {
    setObjectName(QStringLiteral("SaveLogDialog"));
    // The extra box needs Qt's own dialog; a desktop dialog cannot host it.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    // A typed name without an extension gets ".log" appended.
    setDefaultSuffix(QStringLiteral("log"));
    setNameFilter(QStringLiteral("Log files (*.log)"));
    // Saving over an existing file asks for confirmation first.
    setOption(QFileDialog::DontConfirmOverwrite, false);
    setOption(QFileDialog::ReadOnly, false);

    FInfoPanel = new QFrame(this);
    FInfoPanel->setObjectName(QStringLiteral("InfoPanel"));
    auto* row = new QHBoxLayout(FInfoPanel);
    row->setContentsMargins(0, 0, 0, 0);
    FCheckBox = new QCheckBox(QStringLiteral("Include S&ystem Information"), FInfoPanel);
    FCheckBox->setObjectName(QStringLiteral("SystemInfoCheckBox"));
    FCheckBox->setToolTip(QStringLiteral("Include system information in the log file"));
    // Checked by default, so a saved log includes system information unless the user unchecks the
    // box.
    FCheckBox->setChecked(true);
    row->addWidget(FCheckBox);
    row->addStretch(1);
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        // Added as a new row below the existing ones, spanning every column of the grid.
        grid->addWidget(FInfoPanel, grid->rowCount(), 0, 1, grid->columnCount());
    } else {
        // Without Qt's own layout there is nowhere to put the box.
        FInfoPanel->hide();
    }
}

bool TSaveLogDialog::IncludeSysInfo() const { return FCheckBox->isChecked(); }
void TSaveLogDialog::SetIncludeSysInfo(bool value) { FCheckBox->setChecked(value); }
