// Small text and path helpers shared by the windows of the suite.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// The line that frames every block of the repair log: 56 hyphens.
inline const QString kLogSeparator = QStringLiteral("--------------------------------------------------------");

// Text before the last '.', when the last of '.', '/', '\' or ':' is a '.';
// otherwise the whole path.
QString StripFileExt(const QString& path);

// Extension (without the dot) of the first pattern of the index-th
// description|pattern pair (1-based) of a dialog filter: "*.mdb;*.accdb"
// gives "mdb", "*.*" gives "*". Out of range gives an empty text.
QString GetFilterExt(const QString& filter, int index);

// A "description|patterns|description|patterns" filter as the name filters a
// QFileDialog understands ("Text (*.txt *.log)"), one per pair.
QStringList FilterToNameFilters(const QString& filter);

// Formats an elapsed time given in days with a date-time format string whose
// quoted parts are literal text; the literal "%d" receives the whole number of
// days. Letters: d (day of month of the elapsed time, as a date-time would
// show it), h, hh, n, nn, s, ss, z, zzz.
QString FormatElapsed(const QString& format, double days);
// Elapsed days between two instants (milliseconds) as FormatElapsed takes them.
double ElapsedDays(qint64 fromMs, qint64 toMs);

// A control's caption as a sentence names it: the mnemonic marks removed
// ("Re&cover" -> "Recover", "&&" -> "&").
QString ControlCaption(const QString& caption);

// "<BR>" (any case) becomes a line break, then every "<...>" is removed.
QString HtmlToPlainText(const QString& text);

// A number with the thousands separator of the default locale and no decimals
// (the "%.0n" of the log lines).
QString FormatThousands(qint64 value);

// File name without its folder.
QString ExtractFileName(const QString& path);
// Folder of a path, without trailing separator ("/" stays "/").
QString ExtractFilePath(const QString& path);
// Absolute, cleaned form of a path (relative to the current folder).
QString ExpandFileName(const QString& path);
// The mount point ("drive") holding a path, found from its nearest existing
// ancestor; empty when nothing is found.
QString ExtractFileDrive(const QString& path);
// Path with exactly one trailing '/'.
QString IncludeTrailingPathDelimiter(const QString& path);
// A regular file (not a folder) exists at the path.
bool FileExists(const QString& path);
bool DirectoryExists(const QString& path);
// Creates the folder and every missing parent; true when it exists afterwards.
bool ForceDirectories(const QString& path);
// Bytes available to the user on the volume holding the path; -1 when unknown.
qint64 AvailableBytesOn(const QString& path);

// Elapsed-time formats of the window and the log.
inline const QString kElapsedLabelFormat = QStringLiteral("\"%d day(s)\" h \"hour(s)\" n \"minute(s) \"");
inline const QString kConsumedTimeFormat =
    QStringLiteral("\"Consumed time: %d day(s)\" h \"hour(s)\" n \"minute(s)\" s \"second(s)\" z \"millisecond(s).\"");
inline const QString kBatchConsumedTimeFormat = QStringLiteral(
    "\"Batch repair consumed time: %d day(s)\" h \"hour(s)\" n \"minute(s)\" s \"second(s)\" z \"millisecond(s).\"");

// printf-style "%s" / "%d" / "%u" substitution in order, for the exact texts
// of the messages ("%%" gives "%").
QString FormatText(const QString& format, const QStringList& args);
