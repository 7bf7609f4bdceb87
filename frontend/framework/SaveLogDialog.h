// The save-log dialog: a Qt file dialog with the "Include S&ystem Information"
// check box below the standard controls.
#pragma once

#include <QFileDialog>

class QCheckBox;
class QFrame;

class TSaveLogDialog : public QFileDialog {
    Q_OBJECT
    Q_PROPERTY(bool IncludeSysInfo READ IncludeSysInfo WRITE SetIncludeSysInfo)
public:
    explicit TSaveLogDialog(QWidget* parent = nullptr);

    bool IncludeSysInfo() const;
    void SetIncludeSysInfo(bool value);
    QCheckBox* SystemInfoCheckBox() const { return FCheckBox; }

private:
    QFrame* FInfoPanel = nullptr;
    QCheckBox* FCheckBox = nullptr;
};
