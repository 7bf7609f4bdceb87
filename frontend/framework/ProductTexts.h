// Texts that differ between the products of the suite.
#pragma once

#include "frontend/search/SearchWindow.h"

#include <QString>

// Texts that differ between the products; the framework starts with those of
// the Access program, a product replaces them in its constructor.
struct TProductTexts {
    QString AppTitle = QStringLiteral("Zembrix Access Repair");
    // "description|patterns|description|patterns"
    QString OpenFilter = QStringLiteral("Microsoft Access databases (*.mdb;*.accdb)|*.mdb;*.accdb|All files (*.*)|*.*");
    QString SaveFilter = QStringLiteral("Microsoft Access databases (*.mdb;*.accdb)|*.mdb;*.accdb|All files (*.*)|*.*");
    // Arguments: drive, output.
    QString Warning3 = QStringLiteral("Free spaces on drive '%s' may not be enough for destination file '%s'! Still proceed?");
    // Argument: output.
    QString CannotOpenOutput = QStringLiteral("Cannot open the Access database '%s'!");
    // The files the program reads and writes, for the About tab.
    QString Formats = QStringLiteral(
        "Repairs Microsoft Access 95/97 (Jet 3) and 2000/2003 (Jet 4) databases (.mdb) into new Jet 3 or Jet 4 databases.");
    // Why a repair failed when the engine gave no reason of its own.
    QString NothingRecovered = QStringLiteral("Nothing in the file could be recovered.");
    // Banner, masks and hints of the file search window.
    TSearchTexts SearchTexts = TSearchTexts::Access();
};
