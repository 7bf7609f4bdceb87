// Base of the suite's dialogs: the suite's style and F1 opening the help file.
#pragma once

#include <QDialog>

class TSuiteDialog : public QDialog {
    Q_OBJECT
public:
    explicit TSuiteDialog(QWidget* parent = nullptr);

protected:
    // Opens the application's help file; returns true (handled).
    virtual bool FormHelp();
    void keyPressEvent(QKeyEvent* event) override;
};

// The application's help file: the running program's path with ".html".
QString ProgramHelpFileName();
// Opens the help file with the desktop; when that fails, tells the user
// (a box over parent naming the file) and returns false.
bool OpenProgramHelp(QWidget* parent);
