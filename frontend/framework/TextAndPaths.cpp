/*
 * Small text and path helpers for the suite's windows. They convert "description|patterns" dialog
 * filters into Qt name filters, render elapsed days with a date-time style format, do printf-like
 * substitution and strip mnemonics and tags. The path helpers treat '/' as the only separator.
 * ExtractFileDrive and AvailableBytesOn both climb through ExtractFilePath to the nearest existing
 * ancestor before asking QStorageInfo.
 */
#include "frontend/framework/TextAndPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStorageInfo>

#include <cmath>

QString StripFileExt(const QString& path) {
    // Scans from the end: "a.tar.gz" gives "a.tar", while "dir.v2/file" stops at '/' and is
    // returned whole.
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        const QChar c = path[i];
        if (c == u'.') return path.left(i);
        if (c == u'/' || c == u'\\' || c == u':') break;
    }
    return path;
}

QString GetFilterExt(const QString& filter, int index) {
    const QStringList parts = filter.split(u'|');
    // Pattern texts sit at the odd positions: index 1 reads parts[1] and index 2 reads parts[3].
    // "Access|*.mdb;*.accdb" with index 1 gives "*.mdb", then "mdb".
    const qsizetype at = qsizetype(index) * 2 - 1;
    if (index < 1 || at >= parts.size()) return {};
    QString pattern = parts[at].section(u';', 0, 0).trimmed();
    const qsizetype dot = pattern.lastIndexOf(u'.');
    return dot < 0 ? pattern : pattern.mid(dot + 1);
}

QStringList FilterToNameFilters(const QString& filter) {
    const QStringList parts = filter.split(u'|');
    QStringList result;
    // Requiring i + 1 to be in range drops a trailing description that has no patterns.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        // The description usually repeats the patterns in brackets; Qt reads
        // the patterns from the last bracket, space separated.
        if (description.endsWith(u')')) {
            const qsizetype open = description.lastIndexOf(u'(');
            if (open >= 0) description = description.left(open).trimmed();
        }
        // "*.txt; *.log" after "Text (*.txt;*.log)" becomes "Text (*.txt *.log)".
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString& p : patterns) p = p.trimmed();
        result << QStringLiteral("%1 (%2)").arg(description, patterns.join(u' '));
    }
    return result;
}

double ElapsedDays(qint64 fromMs, qint64 toMs) {
    // Negative when toMs is before fromMs; FormatElapsed turns that into zero.
    return double(toMs - fromMs) / 86400000.0;
}

QString FormatElapsed(const QString& format, double days) {
    // The negated test also catches NaN, which fails every comparison.
    if (!(days >= 0)) days = 0;  // a clock stepping back shows zero, never garbage
    // Rounding to whole milliseconds first keeps the parts consistent: 0.5 days is 43,200,000 ms,
    // which is 12 h, 0 n, 0 s.
    const qint64 totalMs = qint64(std::llround(days * 86400000.0));
    const qint64 wholeDays = totalMs / 86400000;
    const qint64 msOfDay = totalMs % 86400000;
    const int hours = int(msOfDay / 3600000);
    const int minutes = int(msOfDay / 60000 % 60);
    const int seconds = int(msOfDay / 1000 % 60);
    const int millis = int(msOfDay % 1000);
    // A date-time value of `days` counts from 30 Dec 1899: day of month.
    const int dayOfMonth = QDate(1899, 12, 30).addDays(wholeDays).day();

    QString out;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = format[i];
        // The text between the quotes is copied without them; an unclosed quote runs to the end of
        // the format.
        if (c == u'"' || c == u'\'') {
            const qsizetype end = format.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? n : end;
            out += format.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        qsizetype run = 1;
        while (i + run < n && format[i + run].toLower() == c.toLower()) ++run;
        const QChar lc = c.toLower();
        // A single letter prints the bare number and a doubled letter pads to two digits: 5 hours
        // gives "5" for "h" and "05" for "hh", in either case.
        auto two = [&](int v) { return run >= 2 ? QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')) : QString::number(v); };
        if (lc == u'h') out += two(hours);
        else if (lc == u'n') out += two(minutes);
        else if (lc == u's') out += two(seconds);
        else if (lc == u'd') out += two(dayOfMonth);
        else if (lc == u'z') out += run >= 3 ? QStringLiteral("%1").arg(millis, 3, 10, QLatin1Char('0')) : QString::number(millis);
        else out += format.mid(i, run);
        i += run;
    }
    // The replacement runs after formatting, so the "%d" kept from quoted text gets the day count.
    // For 1.5 days, kElapsedLabelFormat gives "1 day(s) 12 hour(s) 0 minute(s) ".
    return out.replace(QStringLiteral("%d"), QString::number(wholeDays));
}

QString HtmlToPlainText(const QString& text) {
    QString s = text;
    // This runs before tag removal; otherwise "<BR>" would be deleted like any other tag. Entities
    // such as "&amp;" are left as they are.
    s.replace(QStringLiteral("<BR>"), QStringLiteral("\n"), Qt::CaseInsensitive);
    for (;;) {
        const qsizetype open = s.indexOf(u'<');
        if (open < 0) break;
        const qsizetype close = s.indexOf(u'>', open + 1);
        // An unclosed tag runs to the end of the text.
        s.remove(open, close < 0 ? s.size() - open : close - open + 1);
    }
    return s;
}

QString FormatThousands(qint64 value) {
    QLocale locale;
    // The group separator is forced on even when the default locale omits it, so in English
    // 1234567 gives "1,234,567".
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(value);
}

QString ExtractFileName(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    // With no '/', lastIndexOf gives -1 and the whole path is returned; a trailing '/' gives an
    // empty name.
    return path.mid(slash + 1);
}

QString ExtractFilePath(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    // "file.txt" gives "", "/a" gives "/", and "/a/b" gives "/a".
    if (slash < 0) return {};
    if (slash == 0) return QStringLiteral("/");
    return path.left(slash);
}

QString ExpandFileName(const QString& path) {
    if (path.isEmpty()) return {};
    // Relative paths are resolved against the process's current folder, and "." and ".." are
    // collapsed.
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

QString ExtractFileDrive(const QString& path) {
    QString probe = ExpandFileName(path);
    while (!probe.isEmpty() && !QFileInfo::exists(probe)) {
        const QString up = ExtractFilePath(probe);
        // ExtractFilePath("/") returns "/" itself, which ends the climb at the root.
        if (up == probe) break;
        probe = up;
    }
    if (probe.isEmpty()) return {};
    const QStorageInfo info(probe);
    return info.isValid() ? info.rootPath() : QString();
}

QString IncludeTrailingPathDelimiter(const QString& path) {
    return path.endsWith(u'/') ? path : path + u'/';
}

bool FileExists(const QString& path) {
    const QFileInfo info(path);
    // An empty path is rejected explicitly rather than left to QFileInfo.
    return !path.isEmpty() && info.exists() && !info.isDir();
}

bool DirectoryExists(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

bool ForceDirectories(const QString& path) {
    if (path.isEmpty()) return false;
    // The mkpath result is not used; success is judged by the folder existing afterwards, so an
    // existing folder also gives true.
    QDir().mkpath(path);
    return DirectoryExists(path);
}

qint64 AvailableBytesOn(const QString& path) {
    QString probe = ExpandFileName(path);
    while (!probe.isEmpty() && !QFileInfo::exists(probe)) {
        const QString up = ExtractFilePath(probe);
        if (up == probe) break;
        probe = up;
    }
    const QStorageInfo info(probe);
    // An unmounted or unready volume gives -1, which Megabytes prints as "unknown".
    if (!info.isValid() || !info.isReady()) return -1;
    return info.bytesAvailable();
}

QString FormatText(const QString& format, const QStringList& args) {
    QString out;
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        // A '%' at the very end is copied as is. An unknown letter ("%x") or a width ("%5d") is
        // not treated as a specifier, so the '%' and the following characters are copied
        // literally.
        if (c == u'%' && i + 1 < format.size()) {
            const QChar k = format[i + 1];
            if (k == u'%') { out += u'%'; ++i; continue; }
            if (k == u's' || k == u'd' || k == u'u') {
                // A specifier beyond the supplied arguments inserts nothing but still uses up an
                // argument position.
                if (next < args.size()) out += args[next];
                ++next;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QString ControlCaption(const QString& caption) {
    QString text;
    text.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&') {
            // "&&" gives "&" and "&c" gives "c"; a lone '&' at the end is dropped.
            if (i + 1 < caption.size() && caption[i + 1] == u'&') text += u'&';
            ++i;
            if (i < caption.size() && caption[i] != u'&') text += caption[i];
            continue;
        }
        text += caption[i];
    }
    return text;
}
