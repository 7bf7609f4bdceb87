#include "frontend/update/WebUpdate.h"

#include "frontend/update/DownloadWindow.h"
#include "frontend/update/NewVersionWindow.h"
#include "frontend/framework/MessageBox.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QStringDecoder>
#include <QTemporaryFile>
#include <QWidget>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#ifndef JM_VERSION
#define JM_VERSION ""
#endif
#ifndef JM_UPDATE_SERVER
#define JM_UPDATE_SERVER "https://update.zembrix.example"
#endif

namespace updates {

namespace {

QString IniKey(const QString& section, const QString& key)
{
    return section.trimmed().toLower() + QLatin1Char('\n') + key.trimmed().toLower();
}

// Texts of the server are plain text in an unknown code page: UTF-8 when the
// bytes are valid UTF-8, else Latin-1 (every byte maps to a character).
QString DecodeText(const QByteArray& bytes)
{
    QByteArray data = bytes;
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(data);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(data);
}

QByteArray ReadCapped(const QString& path, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(maxBytes);
}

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
    if (i == part.size())
        return 0;
    std::int64_t value = 0;
    for (; i < part.size(); ++i) {
        const QChar c = part[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
        value = value * 10 + (c.unicode() - u'0');
        if (value > std::int64_t(INT32_MAX) + 1)
            return 0;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX || value < INT32_MIN)
        return 0;
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(value))) & 0xFFFFu;
}

void ApplyCacheBypass(QNetworkRequest& request)
{
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("Cache-Control", "no-cache");
    request.setRawHeader("Pragma", "no-cache");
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

// --- TIniFile -------------------------------------------------------------

TIniFile TIniFile::FromText(const QByteArray& text)
{
    TIniFile ini;
    const QString all = DecodeText(text);
    QString section;
    bool inSection = false;
    for (QString line : all.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            if (close < 0)
                continue;
            section = line.mid(1, close - 1);
            inSection = true;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!inSection || eq <= 0)
            continue;
        QString value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 &&
            ((value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'))) ||
             (value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))))
            value = value.mid(1, value.size() - 2);
        const QString key = IniKey(section, line.left(eq));
        if (!ini.FValues.contains(key))
            ini.FValues.insert(key, value);
    }
    return ini;
}

TIniFile TIniFile::Load(const QString& path)
{
    return FromText(ReadCapped(path, TWebUpdate::kMaxTextBytes));
}

QString TIniFile::ReadString(const QString& section, const QString& key) const
{
    return FValues.value(IniKey(section, key));
}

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

bool IsSafeUpdateAddress(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    QHostAddress address;
    return address.setAddress(url.host()) && address.isLoopback();
}

QUrl DefaultUpdateInfoUrl(const QString& product)
{
    const QString base = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, base, base);
    const QString configured = settings.value(QStringLiteral("Misc/UpdateURL")).toString().trimmed();
    if (!configured.isEmpty())
        return QUrl(configured);
    const QString name = product.isEmpty() ? base : product;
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
    const QString canonical = QFileInfo(temp).canonicalFilePath();
    return canonical.isEmpty() ? temp : canonical;
}

QString CreateTempFile()
{
    QTemporaryFile file(GetTempFolder() + QStringLiteral("/tmpXXXXXX"));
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
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST)
            return {};
    }
    return {};
}

// --- TUrlDownload ---------------------------------------------------------

TUrlDownload::TUrlDownload(QUrl url, QString fileName, qint64 maxBytes, QObject* parent)
    : QObject(parent), FURL(std::move(url)), FFileName(std::move(fileName)), FMaxBytes(maxBytes),
      FManager(new QNetworkAccessManager(this))
{
    FManager->setCache(nullptr);
}

TUrlDownload::~TUrlDownload()
{
    if (FReply) {
        FReply->disconnect(this);
        FReply->abort();
    }
}

void TUrlDownload::Start()
{
    if (!IsSafeUpdateAddress(FURL)) {
        Finish(false);
        return;
    }
    FFile.setFileName(FFileName);
    if (!FFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        Finish(false);
        return;
    }
    QNetworkRequest request(FURL);
    ApplyCacheBypass(request);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(kTransferTimeoutMs);
    FReply = FManager->get(request);
    connect(FReply, &QNetworkReply::redirected, this, [this](const QUrl& target) {
        if (IsSafeUpdateAddress(target))
            emit FReply->redirectAllowed();
        else
            Abort();
    });
    connect(FReply, &QNetworkReply::readyRead, this, &TUrlDownload::OnReadyRead);
    connect(FReply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        if (!FFinished)
            emit Progress(received);
    });
    connect(FReply, &QNetworkReply::finished, this, &TUrlDownload::OnFinished);
}

void TUrlDownload::Abort()
{
    FFailed = true;
    if (FReply && !FFinished)
        FReply->abort();
}

bool TUrlDownload::Wait()
{
    if (!FFinished) {
        QEventLoop loop;
        connect(this, &TUrlDownload::Finished, &loop, &QEventLoop::quit);
        if (!FFinished)
            loop.exec();
    }
    return FSuccess;
}

void TUrlDownload::OnReadyRead()
{
    if (!FReply || FFailed)
        return;
    const QByteArray chunk = FReply->readAll();
    FReceived += chunk.size();
    if (FReceived > FMaxBytes || FFile.write(chunk) != chunk.size()) {
        Abort();
        return;
    }
    // Hashed as it is written, so that a large installer is not read again.
    FHash.addData(chunk);
}

void TUrlDownload::OnFinished()
{
    if (!FReply)
        return;
    if (!FFailed && FReply->bytesAvailable() > 0)
        OnReadyRead();
    const int status = FReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool ok = !FFailed && FReply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
    FReply->deleteLater();
    FReply = nullptr;
    Finish(ok && FFile.flush());
}

void TUrlDownload::Finish(bool success)
{
    if (FFinished)
        return;
    FFile.close();
    FFinished = true;
    FSuccess = success;
    if (success)
        FDigest = QString::fromLatin1(FHash.result().toHex());
    emit Finished(success);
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
    TUrlDownload download(url, fileName, maxBytes);
    FActive = &download;
    download.Start();
    const bool ok = download.Wait();
    FActive = nullptr;
    return ok && !FCancelled;
}

bool TWebUpdate::HasNewVersion(const TIniFile& ini, QString& newVerStr) const
{
    newVerStr = ini.ReadString(QStringLiteral("update"), QStringLiteral("newversion"));
    if (newVerStr.isEmpty())
        return false;
    const std::uint64_t current = GetFileVersion();
    const std::uint64_t offered = ParseVersion(newVerStr);
    return current != 0 && offered != 0 && offered > current;
}

QUrl TWebUpdate::ResolveAddress(const QString& text) const
{
    if (text.isEmpty())
        return {};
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
    TNewVersionWindow form(FOwner, QString(newVerStr).replace(QLatin1Char(','), QLatin1Char('.')));
    form.txtWhatsNew->clear();
    const QString whatsNew = DownloadWhatsNew(ini);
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
    const QString expected = ini.ReadString(QStringLiteral("update"), QStringLiteral("sha256")).toLower();
    // The installer keeps the extension of its address so that the desktop
    // knows how to open it.
    QString ext = QFileInfo(address.path()).suffix();
    static const QRegularExpression plainExt(QStringLiteral("^[A-Za-z0-9]{1,16}$"));
    ext = plainExt.match(ext).hasMatch() ? QLatin1Char('.') + ext : QStringLiteral(".exe");
    const QString target = address.isEmpty() ? QString() : MakeFreeTempFileName(ext);

    QString digest;
    bool ok = !address.isEmpty() && !target.isEmpty() && IsSha256Hex(expected) &&
              DownloadWithProgress(address, target, &digest);
    // Only a file whose digest is the published one may ever be started.
    ok = ok && digest == expected;
    if (!ok) {
        if (!target.isEmpty())
            QFile::remove(target);
        TMessageBox::Show(FOwner, TMsgKind::Error, QStringLiteral("Error: Download failed!"));
        return;
    }
    if (TMessageBox::Show(FOwner, TMsgKind::Information,
                             QStringLiteral("Download completed successfully. Would you like to install the latest version now?"),
                             TMsgButton::Yes | TMsgButton::No) != TMsgAnswer::Yes)
        return;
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
