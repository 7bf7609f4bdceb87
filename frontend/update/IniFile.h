// The update information file and the other texts the update server sends.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

namespace updates {

// Size limit of the information and what's-new files.
inline constexpr qint64 kMaxServerTextBytes = 1 << 20;

// Update information file: Windows profile (INI) format. Section and key names
// are case-insensitive, values are trimmed and lose one pair of enclosing
// quotes; the first occurrence of a key counts; missing keys read as empty.
class TIniFile {
public:
    TIniFile() = default;
    static TIniFile FromText(const QByteArray& text);
    static TIniFile Load(const QString& path);  // unreadable file: no keys
    QString ReadString(const QString& section, const QString& key) const;

private:
    QMap<QString, QString> FValues;  // "section\nkey" lower-cased -> value
};

// Texts of the server are plain text in an unknown code page: UTF-8 when the
// bytes are valid UTF-8, else Latin-1 (every byte maps to a character).
QString DecodeText(const QByteArray& bytes);
// At most maxBytes of a file; nothing when it cannot be read.
QByteArray ReadCapped(const QString& path, qint64 maxBytes);

}  // namespace updates
