// The suite's program icons, drawn in code from the same shapes as the SVG
// files the package installs (packaging/icons), so that the window, the
// launcher's buttons and the desktop show one picture per program.
#pragma once

#include <QIcon>
#include <QString>

// "jetmend", "dbfmend" or "dbsuite"; any other name gives a null icon.
QIcon ProgramIcon(const QString& program);

// Sets the desktop file name (for the window manager and the task bar) and
// the window icon of the application to those of the program.
void SetProgramIdentity(const QString& program);
