// The launcher of the suite: starts the Access and the DBF repair programs.
#include "apps/dbsuite/LauncherWindow.h"

#include "frontend/framework/ProgramIcon.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    SetProgramIdentity(QStringLiteral("dbsuite"));
    TLauncherWindow window;
    // The launcher repairs nothing itself, so a file named on its command
    // line is ignored rather than handed to the repair flow.
    window.FormCreate();
    window.show();
    // Start check of an installed program: quit by itself after N ms.
    bool autoQuit = false;
    const int ms = qEnvironmentVariableIntValue("JM_AUTOQUIT_MS", &autoQuit);
    if (autoQuit)
        QTimer::singleShot(ms, &app, &QCoreApplication::quit);
    return app.exec();
}
