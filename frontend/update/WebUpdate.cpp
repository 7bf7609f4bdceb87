/*
 * Runs the update check. CheckUpdate downloads the information file named by FInfoUrl into a
 * temporary file and reads it as an ini file. It then compares the newversion entry with the
 * running version and shows the new-version window with the optional what's-new text. On
 * acceptance, it downloads the installer through the progress window, compares its SHA-256 with
 * the published one and starts it. Every fetch goes through DownloadFile, which records the
 * running TUrlDownload in FActive so that Cancel can abort it. FCancelled is checked between the
 * steps, and starting the installer and ending the program go through the replaceable
 * FStartInstaller and FTerminate.
 */
#include "frontend/update/WebUpdate.h"

#include "frontend/update/DownloadWindow.h"
#include "frontend/update/NewVersionWindow.h"
#include "frontend/framework/MessageBox.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryFile>
#include <QWidget>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#ifndef JM_VERSION
// With an empty version, CompiledVersion is 0, which HasNewVersion treats as unknown, so nothing
// is offered unless SetCurrentVersion sets another value.
#define JM_VERSION ""
#endif
#ifndef JM_UPDATE_SERVER
#define JM_UPDATE_SERVER "https://update.zembrix.example"
#endif

namespace updates {

namespace {

// One numeric part: leading blanks skipped, optional sign, decimal digits,
// nothing else; a value outside the 32-bit signed range is not a number.
std::uint64_t PartValue(QStringView part)
{
    qsizetype i = 0;
    while (i < part.size() && part[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < part.size() && (part[i] == QLatin1Char('+') || part[i] == QLatin1Char('-'))) {
        negative = part[i] == QLatin1Char('-');
        ++i;
    }
    // A part that is empty, blank or only a sign counts as 0.
    if (i == part.size())
        return 0;
    std::int64_t value = 0;
    for (; i < part.size(); ++i) {
        const QChar c = part[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
        value = value * 10 + (c.unicode() - u'0');
        // Stopping once the magnitude passes 2^31 keeps the sum from overflowing. 2^31 itself is
        // let through so that -2147483648 can still be read.
        if (value > std::int64_t(INT32_MAX) + 1)
            return 0;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX || value < INT32_MIN)
        return 0;
    // The 32-bit value is cut to its low 16 bits, so "-1" gives 0xFFFF and "65537" gives 1.
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(value))) & 0xFFFFu;
}

bool IsSha256Hex(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^[0-9a-fA-F]{64}$"));
    return re.match(text).hasMatch();
}

bool OpenWithDesktop(const QString& file)
{
    return OpenUrlWithDesktop(QUrl::fromLocalFile(file));
}

}  // namespace

// --- free helpers ---------------------------------------------------------

std::uint64_t ParseVersion(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[,.]"));
    const QStringList parts = text.split(separators);
    std::uint64_t version = 0;
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        version |= PartValue(parts[i]) << (48 - 16 * i);
    return version;
}

std::uint64_t CompiledVersion()
{
    return ParseVersion(QStringLiteral(JM_VERSION));
}

QUrl DefaultUpdateInfoUrl(const QString& product)
{
    const QString base = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, base, base);
    const QString configured = settings.value(QStringLiteral("Misc/UpdateURL")).toString().trimmed();
    // A configured address is taken as it stands; it only meets IsSafeUpdateAddress when it is
    // fetched.
    if (!configured.isEmpty())
        return QUrl(configured);
    const QString name = product.isEmpty() ? base : product;
    // Both %1 take the same name, so product "tool" gives <server>/update/tool/tool.inf.
    return QUrl(QStringLiteral(JM_UPDATE_SERVER "/update/%1/%1.inf").arg(name));
}

QString GetTempFolder()
{
    // QDir::tempPath() is empty when the configured folder does not exist;
    // that folder is still the one to use (and to fail on), never the root.
    QString temp = QDir::tempPath();
    if (temp.isEmpty()) {
        temp = qEnvironmentVariable("TMPDIR");
        temp = QDir::cleanPath(temp.isEmpty() ? QStringLiteral("/tmp") : temp);
    }
    // Symbolic links in the folder are resolved. A folder that does not exist has no canonical
    // path, so its name is returned unresolved.
    const QString canonical = QFileInfo(temp).canonicalFilePath();
    return canonical.isEmpty() ? temp : canonical;
}

QString CreateTempFile()
{
    QTemporaryFile file(GetTempFolder() + QStringLiteral("/tmpXXXXXX"));
    // Auto-removal is off so the file outlives this QTemporaryFile. Callers remove it themselves,
    // as CheckUpdate does with its scope guard.
    file.setAutoRemove(false);
    if (!file.open())
        throw EInOutError(file.errorString());
    return file.fileName();
}

QString MakeFreeTempFileName(const QString& ext)
{
    const QString folder = GetTempFolder() + QLatin1Char('/');
    for (int n = 0; n < 100000; ++n) {
        // One pass: a "%" in the folder name must stay as it is.
        const QString name = QStringLiteral("%1File%2%3").arg(folder, QString::number(n), ext);
        const QByteArray native = QFile::encodeName(name);
        // With O_CREAT and O_EXCL, the call fails with EEXIST when anything, even a symbolic link,
        // already has the name. A returned name is therefore a file created here with mode 0600.
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        // Any other error, such as a missing or read-only folder, ends the search at once with an
        // empty name instead of trying every number.
        if (errno != EEXIST)
            return {};
    }
    return {};
}

// --- TWebUpdate -----------------------------------------------------------

TWebUpdate::TWebUpdate(QWidget* AOwner)
    : QObject(AOwner), FOwner(AOwner), FInfoUrl(DefaultUpdateInfoUrl()), FCurrentVersion(CompiledVersion()),
      FStartInstaller(OpenWithDesktop), FTerminate([] { QCoreApplication::quit(); })
{
}

void TWebUpdate::Cancel()
{
    FCancelled = true;
    if (FActive)
        FActive->Abort();
}

void TWebUpdate::CheckUpdate()
{
    FCancelled = false;
    const QString infoFile = CreateTempFile();
    // The guard removes the information file on every exit, including the early return and an
    // exception thrown by a later step.
    const auto removeInfo = qScopeGuard([&] { QFile::remove(infoFile); });
    if (!DownloadFile(FInfoUrl, infoFile))
        return;
    const TIniFile ini = TIniFile::Load(infoFile);
    QString newVerStr;
    if (HasNewVersion(ini, newVerStr) && !FCancelled && ShowNewVersion(ini, newVerStr))
        DownloadAndInstall(ini);
}

bool TWebUpdate::DownloadFile(const QUrl& url, const QString& fileName, qint64 maxBytes)
{
    if (FCancelled)
        return false;
    // The download lives in this stack frame. FActive is cleared after Wait, so Cancel cannot
    // reach it once it is gone.
    TUrlDownload download(url, fileName, maxBytes);
    FActive = &download;
    download.Start();
    const bool ok = download.Wait();
    FActive = nullptr;
    // A Cancel during Wait fails the fetch even when the download itself completed.
    return ok && !FCancelled;
}

bool TWebUpdate::HasNewVersion(const TIniFile& ini, QString& newVerStr) const
{
    newVerStr = ini.ReadString(QStringLiteral("update"), QStringLiteral("newversion"));
    if (newVerStr.isEmpty())
        return false;
    const std::uint64_t current = GetFileVersion();
    const std::uint64_t offered = ParseVersion(newVerStr);
    // A version of 0 on either side means unknown and offers nothing. Equal versions are not
    // newer.
    return current != 0 && offered != 0 && offered > current;
}

QUrl TWebUpdate::ResolveAddress(const QString& text) const
{
    if (text.isEmpty())
        return {};
    // Relative names resolve against the information file's address, so "setup.exe" read from
    // .../update/x/x.inf becomes .../update/x/setup.exe.
    return FInfoUrl.resolved(QUrl(text));
}

QString TWebUpdate::DownloadWhatsNew(const TIniFile& ini)
{
    const QString address = ini.ReadString(QStringLiteral("whatsnew"), QStringLiteral("file"));
    if (address.isEmpty())
        return {};
    const QString file = CreateTempFile();
    if (DownloadFile(ResolveAddress(address), file))
        return file;
    QFile::remove(file);
    return {};
}

bool TWebUpdate::ShowNewVersion(const TIniFile& ini, const QString& newVerStr)
{
    // The version is shown with dots, so "2,1,0" appears as "2.1.0".
    TNewVersionWindow form(FOwner, QString(newVerStr).replace(QLatin1Char(','), QLatin1Char('.')));
    form.txtWhatsNew->clear();
    const QString whatsNew = DownloadWhatsNew(ini);
    // The guard is set up after the download, so the what's-new file is removed on every return
    // below.
    const auto removeWhatsNew = qScopeGuard([&] {
        if (!whatsNew.isEmpty())
            QFile::remove(whatsNew);
    });
    if (FCancelled)
        return false;
    if (!whatsNew.isEmpty())
        form.txtWhatsNew->setPlainText(DecodeText(ReadCapped(whatsNew, kMaxTextBytes)));
    if (form.txtWhatsNew->toPlainText().isEmpty())
        form.txtWhatsNew->appendPlainText(QStringLiteral("Sorry but no what's new information available!"));
    return ExecModal(form) == QDialog::Accepted;
}

void TWebUpdate::DownloadAndInstall(const TIniFile& ini)
{
    const QUrl address = ResolveAddress(ini.ReadString(QStringLiteral("update"), QStringLiteral("file")));
    // Lower-cased so that a published digest in capitals still equals the lower-case hex that
    // TUrlDownload produces.
    const QString expected = ini.ReadString(QStringLiteral("update"), QStringLiteral("sha256")).toLower();
    // The installer keeps the extension of its address so that the desktop
    // knows how to open it.
    QString ext = QFileInfo(address.path()).suffix();
    static const QRegularExpression plainExt(QStringLiteral("^[A-Za-z0-9]{1,16}$"));
    // A missing extension, or one that is not 1 to 16 letters or digits, falls back to ".exe".
    // "setup.msi" gives ".msi", and "pkg.tar.gz" gives ".gz".
    ext = plainExt.match(ext).hasMatch() ? QLatin1Char('.') + ext : QStringLiteral(".exe");
    // No file is created for an empty address.
    const QString target = address.isEmpty() ? QString() : MakeFreeTempFileName(ext);

    QString digest;
    // The checks short-circuit, so a missing or malformed published digest means the installer is
    // never fetched.
    bool ok = !address.isEmpty() && !target.isEmpty() && IsSha256Hex(expected) &&
              DownloadWithProgress(address, target, &digest);
    // Only a file whose digest is the published one may ever be started.
    ok = ok && digest == expected;
    if (!ok) {
        // This removes the empty or partly written file that MakeFreeTempFileName created.
        if (!target.isEmpty())
            QFile::remove(target);
        TMessageBox::Show(FOwner, TMsgKind::Error, QStringLiteral("Error: Download failed!"));
        return;
    }
    if (TMessageBox::Show(FOwner, TMsgKind::Information,
                             QStringLiteral("Download completed successfully. Would you like to install the latest version now?"),
                             TMsgButton::Yes | TMsgButton::No) != TMsgAnswer::Yes)
        return;
    // The program ends only when a starter exists and reports success; otherwise the error box is
    // shown.
    if (FStartInstaller && FStartInstaller(target)) {
        if (FTerminate)
            FTerminate();
        return;
    }
    TMessageBox::Show(FOwner, TMsgKind::Error, QStringLiteral("Error: Cannot launch the installer!"));
}

bool TWebUpdate::DownloadWithProgress(const QUrl& url, const QString& target, QString* sha256)
{
    if (FCancelled)
        return false;
    TDownloadWindow form(FOwner, url, target);
    ExecModal(form);
    if (sha256)
        *sha256 = form.IsSuccess() ? form.Sha256() : QString();
    return form.IsSuccess();
}

}  // namespace updates
