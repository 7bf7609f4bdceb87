// Per-user settings of a program: QSettings in the user's configuration
// folder, one store per program base name, every value in the group "Misc".
#pragma once

#include <QString>

#include <memory>

class QSettings;

class TProgramSettings {
public:
    // programBaseName: the store's name; empty takes the running program's
    // file name without folder and extension.
    explicit TProgramSettings(const QString& programBaseName = QString());
    virtual ~TProgramSettings();
    TProgramSettings(const TProgramSettings&) = delete;
    TProgramSettings& operator=(const TProgramSettings&) = delete;

    // Slot order as the programs override them.
    virtual QString GetDefaultOpenDirectory() = 0;
    // A derived SaveSetting / LoadSetting runs the base one first.
    virtual void SaveSetting();
    virtual void LoadSetting();

    QString ProgramBaseName() const { return FProgramBaseName; }
    // The file QSettings keeps the values in (for tests and support).
    QString FileName() const;

    QString OpenDirectory;
    int OpenFilterIndex = 1;
    int SaveFilterIndex = 1;
    bool AutoUpdate = false;

protected:
    // Readers return the default for a missing or unreadable value. Booleans:
    // any non-zero number is true; a text that is not a number is missing.
    bool ReadBool(const QString& name, bool defaultValue) const;
    int ReadInteger(const QString& name, int defaultValue) const;
    QString ReadString(const QString& name, const QString& defaultValue) const;
    // Booleans are written as the texts "1" and "0".
    void WriteBool(const QString& name, bool value);
    void WriteInteger(const QString& name, int value);
    void WriteString(const QString& name, const QString& value);

    // The user's temporary folder, the usual default of TempDir.
    static QString DefaultTempDir();

private:
    QString FProgramBaseName;
    std::unique_ptr<QSettings> FStore;
};

// The running program belongs to the installed Debian package (its file is
// listed in dpkg's list of the package's files): updates then come from the
// package manager, never from the program itself.
bool InstalledByPackageManager();
// The same test for any program file and package file list.
bool InstalledByPackageManager(const QString& program, const QString& packageList);
