// The file search behind the search window: walks folders on a worker thread
// and hands matching files to the user-interface thread as events.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <optional>
#include <vector>

// Attributes a search may require. A Linux file has no Windows attribute
// byte, so each is read from what the file system keeps (see FileAttributes).
enum TFileAttr : unsigned {
    fmAnyfile = 0,
    fmReadOnly = 0x01,
    fmHidden = 0x02,
    fmSystem = 0x04,
    fmArchive = 0x20,
};

// Which file times must lie at or after their minimum date.
enum TSearchDateCheck : unsigned {
    scdCreateAfter = 0x01,
    scdAccessedAfter = 0x02,
    scdModifiedAfter = 0x04,
};

// One found file.
struct TFileRecord {
    QString Directory;  // the folder, without a trailing delimiter unless it is "/"
    QString FileName;
    qint64 FileSize = 0;
    unsigned Attributes = 0;  // TFileAttr bits the file has
    QDateTime CreateDate;     // birth time where the file system keeps one, else status change
    QDateTime LastAccess;
    QDateTime LastModified;
    quint64 Device = 0;  // with Inode: which file this is; 0 when not known
    quint64 Inode = 0;

    // Folder, one delimiter, name.
    QString Path() const;
};

struct TSearchParams {
    QStringList Masks;    // wildcard masks ("*" and "?"), matched without regard to case; empty = "*.*"
    QStringList Folders;  // start folders (relative ones from the current folder); missing ones find nothing
    bool RecurseSubDirs = true;
    std::optional<qint64> MinSize;  // bytes, inclusive
    std::optional<qint64> MaxSize;  // bytes, inclusive
    unsigned Attributes = fmAnyfile;  // every bit set here must be set on the file
    unsigned DateChecks = 0;          // TSearchDateCheck bits
    QDateTime CreatedAfter;
    QDateTime AccessedAfter;
    QDateTime ModifiedAfter;
};

// "a; b;;c" -> {"a", "b", "c"}: masks and folders are written one text, ";" between.
QStringList SplitSearchList(const QString& text);
// Wildcard match of a file name: "*" any run, "?" one character, no regard to case;
// "*.*" matches every name, with or without a dot.
bool MatchesMask(const QString& name, const QString& mask);
// The attribute bits of a file from its status and name.
unsigned FileAttributes(const QString& fileName, unsigned mode, unsigned uid);

// The search component of the window. Search() returns at once; the walk runs
// on its own thread and its results arrive as signals on this object's thread,
// in batches, in folder order. Cancel() ends the search at once: it emits
// Canceled and End before it returns, and nothing of that search arrives later.
// Unreadable folders are passed over; every folder is walked once, so symbolic
// links that loop and overlapping start folders cost nothing; pseudo file
// systems (proc, sys, ...) below a start folder are not entered.
class TFileSearch : public QObject {
    Q_OBJECT
public:
    explicit TFileSearch(QObject* parent = nullptr);
    ~TFileSearch() override;  // cancels a running search and waits (briefly) for its thread

    void Search(const TSearchParams& params);  // a running search is cancelled first
    void Cancel();
    bool IsRunning() const { return m_current != nullptr; }

signals:
    void Found(const QVector<TFileRecord>& files);
    void DirChange(const QString& folder);
    void Finished();  // the walk is complete; End follows
    void Canceled();  // Cancel() stopped it; End follows
    void End();       // last event of every search

private:
    struct Run;
    void Deliver(const std::shared_ptr<Run>& run);
    void Reap();  // joins the threads of ended runs

    void ClearBacklog();

    static constexpr size_t kMaxBatch = 1000;  // files handed to the window per event-loop pass
    std::shared_ptr<Run> m_current;
    std::vector<TFileRecord> m_backlog;  // arrived from the walk, not yet handed on
    size_t m_backlogPos = 0;
    std::vector<std::shared_ptr<Run>> m_runs;  // every run whose thread is not joined yet
};

Q_DECLARE_METATYPE(TFileRecord)
