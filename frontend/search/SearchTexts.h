// The texts of the search window that differ between the repair programs.
#pragma once

#include <QString>

// The four texts in which the two repair programs' windows differ.
struct TSearchTexts {
    QString Banner;         // followed by one space on the window
    QString Filter;         // "Description (*.a;*.b)|*.a;*.b", pairs separated by "|"
    QString DirectoryHint;  // cmbDirectory
    QString SelectDirHint;  // btnSelectDir

    static TSearchTexts Access();
    static TSearchTexts Dbf();
};
