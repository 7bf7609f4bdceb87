// jetmend: the Access repair program.
#include "apps/jetmend/AccessMainWindow.h"

#include "frontend/framework/ProgramIcon.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    SetProgramIdentity(QStringLiteral("jetmend"));
    TAccessMainWindow form;
    // JM_AUTOQUIT_MS=N: the program ends by itself (installation checks, tests
    // of the command line). It leaves every event loop, result window
    // included, but never while the engine runs, so a repair started from the
    // command line always completes.
    QTimer autoQuit;
    bool ok = false;
    if (const int ms = qEnvironmentVariableIntValue("JM_AUTOQUIT_MS", &ok); ok) {
        autoQuit.setInterval(ms);
        QObject::connect(&autoQuit, &QTimer::timeout, &form, [&form] {
            if (!form.IsEngineRunning()) QCoreApplication::exit(0);
        });
        autoQuit.start();
    }
    return RunMainWindow(form);
}
