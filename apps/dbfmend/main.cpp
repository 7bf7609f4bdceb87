// The DBF repair program: the main window over libdbfmend.so.
#include "apps/dbfmend/DbfMainWindow.h"

#include "frontend/framework/ProgramIcon.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    SetProgramIdentity(QStringLiteral("dbfmend"));
    TDbfMainWindow window;
    return RunMainWindow(window);
}
