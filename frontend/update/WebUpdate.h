// Product update: fetch the update information, compare versions, offer the
// new release, download the installer, verify it and start it.
#pragma once

#include "frontend/update/IniFile.h"
#include "frontend/update/UrlDownload.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

class QWidget;

namespace updates {

// Input/output failure with the system's error text (a temporary file that
// cannot be created).
class EInOutError : public std::runtime_error {
public:
    explicit EInOutError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString Message() const { return QString::fromStdString(what()); }
};

// Four 16-bit parts, major to build, from the most significant bits down.
// 0 stands for an unknown version.
std::uint64_t ParseVersion(const QString& text);

// The update information address of the running program: the setting
// "UpdateURL" (group "Misc" of the program's settings) when present, else the
// built-in server with the path "/update/<product>/<product>.inf", where the
// product defaults to the program file's base name.
QUrl DefaultUpdateInfoUrl(const QString& product = {});

// Temporary files in the user's temporary folder.
QString GetTempFolder();
// A new, uniquely named empty file with the prefix "tmp"; throws EInOutError.
QString CreateTempFile();
// The first "<temp>/File<n><ext>" (n from 0) that did not exist; the file is
// created empty and exclusively (owner-only access) so that nobody else can
// slip another file in under that name. Empty when none could be created.
QString MakeFreeTempFileName(const QString& ext);

// The check and download logic. Owns nothing; every window it shows is
// modal and freed when it closes.
class TWebUpdate : public QObject {
    Q_OBJECT
public:
    using InstallerStarter = std::function<bool(const QString& file)>;
    using Terminator = std::function<void()>;

    explicit TWebUpdate(QWidget* AOwner);

    // Fetches the information, offers a newer version and installs it.
    // Throws EInOutError when a temporary file cannot be created.
    void CheckUpdate();
    // Stops a running fetch; the check then ends without further windows.
    void Cancel();
    bool IsCancelled() const { return FCancelled; }

    void SetInfoUrl(const QUrl& url) { FInfoUrl = url; }
    QUrl InfoUrl() const { return FInfoUrl; }
    // Version of the running program (the compiled-in one by default).
    void SetCurrentVersion(std::uint64_t version) { FCurrentVersion = version; }
    // How a verified installer is started (default: the desktop's handler for
    // its file type) and how the program then ends (default: quit).
    void SetInstallerStarter(InstallerStarter starter) { FStartInstaller = std::move(starter); }
    void SetTerminator(Terminator terminator) { FTerminate = std::move(terminator); }

    // Size limit of the information and what's-new files.
    static constexpr qint64 kMaxTextBytes = kMaxServerTextBytes;
    // Size limit of an installer.
    static constexpr qint64 kMaxInstallerBytes = qint64(4) << 30;

    // Steps, public so that each can be exercised alone.
    bool DownloadFile(const QUrl& url, const QString& fileName, qint64 maxBytes = kMaxTextBytes);
    bool HasNewVersion(const TIniFile& ini, QString& newVerStr) const;
    std::uint64_t GetFileVersion() const { return FCurrentVersion; }
    bool ShowNewVersion(const TIniFile& ini, const QString& newVerStr);
    QString DownloadWhatsNew(const TIniFile& ini);
    void DownloadAndInstall(const TIniFile& ini);
    // sha256 receives the digest of what was saved (empty unless success).
    bool DownloadWithProgress(const QUrl& url, const QString& target, QString* sha256 = nullptr);

    // Address read from the information file, resolved against its address.
    QUrl ResolveAddress(const QString& text) const;

private:
    QWidget* FOwner;
    QUrl FInfoUrl;
    std::uint64_t FCurrentVersion;
    InstallerStarter FStartInstaller;
    Terminator FTerminate;
    bool FCancelled = false;
    QPointer<TUrlDownload> FActive;
};

// The running program's compiled-in version.
std::uint64_t CompiledVersion();

}  // namespace updates
