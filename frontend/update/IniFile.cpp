/*
 * Reads the update information file: bytes are decoded as UTF-8 or Latin-1, split into lines, and
 * each key=value under a section header is stored under a lower-cased section-and-key string that
 * ReadString rebuilds with the same IniKey. Load parses at most kMaxServerTextBytes of the file.
 */
#include "frontend/update/IniFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

namespace updates {

namespace {

QString IniKey(const QString& section, const QString& key)
{
    // A newline cannot occur in a parsed section or key, so it separates them: " Update " and
    // "Version" give "update\nversion".
    return section.trimmed().toLower() + QLatin1Char('\n') + key.trimmed().toLower();
}

}  // namespace

// Texts of the server are plain text in an unknown code page: UTF-8 when the
// bytes are valid UTF-8, else Latin-1 (every byte maps to a character).
QString DecodeText(const QByteArray& bytes)
{
    QByteArray data = bytes;
    // A UTF-8 byte order mark is dropped so it does not end up in front of the first line.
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
    // A larger file is cut to maxBytes, not rejected.
    return file.read(maxBytes);
}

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
            // A header with no closing bracket is skipped and the previous section stays current.
            if (close < 0)
                continue;
            section = line.mid(1, close - 1);
            inSection = true;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Keys before the first header, lines without '=' and lines starting with '=' are skipped.
        if (!inSection || eq <= 0)
            continue;
        QString value = line.mid(eq + 1).trimmed();
        // For example, Version = "1.2" stores 1.2, while a value that is a lone quote is kept as
        // it is.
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
    return FromText(ReadCapped(path, kMaxServerTextBytes));
}

QString TIniFile::ReadString(const QString& section, const QString& key) const
{
    return FValues.value(IniKey(section, key));
}

}  // namespace updates
