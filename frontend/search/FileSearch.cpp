#include "frontend/search/FileSearch.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

QString TFileRecord::Path() const
{
    if (Directory.endsWith(QLatin1Char('/')))
        return Directory + FileName;
    return Directory + QLatin1Char('/') + FileName;
}

QStringList SplitSearchList(const QString& text)
{
    QStringList out;
    for (const QString& piece : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString item = piece.trimmed();
        if (!item.isEmpty())
            out.append(item);
    }
    return out;
}

namespace {

// Both texts already case-folded. Greedy match with one backtrack point, so
// the time stays linear in practice and never explodes on many stars.
bool WildcardMatch(const QString& name, const QString& mask)
{
    qsizetype n = 0, m = 0, starM = -1, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == QLatin1Char('?') || mask[m] == name[n])) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == QLatin1Char('*')) {
            starM = m++;
            starN = n;
        } else if (starM >= 0) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == QLatin1Char('*'))
        ++m;
    return m == mask.size();
}

bool IsEverything(const QString& mask)
{
    return mask == QLatin1String("*") || mask == QLatin1String("*.*");
}

qint64 ToMSecs(const statx_timestamp& t)
{
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// File systems with nothing a user would search for; entering some of them
// (autofs) even mounts remote shares.
bool IsPseudoFileSystem(const std::string& path)
{
    struct statfs fs {};
    if (statfs(path.c_str(), &fs) != 0)
        return true;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x9fa0UL:      // proc
    case 0x62656572UL:  // sysfs
    case 0x1cd1UL:      // devpts
    case 0x27e0ebUL:    // cgroup
    case 0x63677270UL:  // cgroup2
    case 0x64626720UL:  // debugfs
    case 0x74726163UL:  // tracefs
    case 0x73636673UL:  // securityfs
    case 0xcafe4a11UL:  // bpf
    case 0x6165676cUL:  // pstore
    case 0x62656570UL:  // configfs
    case 0x65735543UL:  // fusectl
    case 0x19800202UL:  // mqueue
    case 0x42494e4dUL:  // binfmt_misc
    case 0x0187UL:      // autofs
    case 0x958458f6UL:  // hugetlbfs
        return true;
    case 0x01021994UL:  // tmpfs: skipped where the system keeps its run-time state
        return path.rfind("/dev/", 0) == 0 || path == "/dev" || path.rfind("/run", 0) == 0;
    default:
        return false;
    }
}

struct DirKey {
    dev_t dev;
    ino_t ino;
    bool operator<(const DirKey& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

}  // namespace

bool MatchesMask(const QString& name, const QString& mask)
{
    if (IsEverything(mask))
        return true;
    return WildcardMatch(name.toCaseFolded(), mask.toCaseFolded());
}

unsigned FileAttributes(const QString& fileName, unsigned mode, unsigned uid)
{
    unsigned attrs = 0;
    // Windows read-only is a flag on the file, not a right of the reader:
    // the owner's write bit is its nearest counterpart, and root sees it too.
    if ((mode & S_IWUSR) == 0)
        attrs |= fmReadOnly;
    if (fileName.startsWith(QLatin1Char('.')))
        attrs |= fmHidden;
    if (uid == 0)
        attrs |= fmSystem;
    // No backup flag here; Windows sets it on every file written since the
    // last backup, which is nearly every file.
    if (S_ISREG(mode))
        attrs |= fmArchive;
    return attrs;
}

struct TFileSearch::Run {
    explicit Run(TSearchParams p) : params(std::move(p)) {}

    const TSearchParams params;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> exited{false};
    std::thread thread;

    std::mutex mutex;  // guards everything below
    std::condition_variable exitedChanged;
    bool ownerGone = false;  // the TFileSearch is being destroyed: post nothing more to it
    std::vector<TFileRecord> pending;
    QString folder;
    bool folderChanged = false;
    bool done = false;
    bool wakePosted = false;
};

namespace {

class Walker {
public:
    Walker(const TSearchParams& params, std::atomic<bool>& cancelled)
        : m_params(params), m_cancelled(cancelled)
    {
        for (const QString& mask : params.Masks) {
            if (IsEverything(mask)) {
                m_matchAll = true;
                break;
            }
            m_masks.append(mask.toCaseFolded());
        }
        if (params.Masks.isEmpty())
            m_matchAll = true;
    }

    // Calls enter(folder) for every folder as it is entered and found(files)
    // with the matching files of each folder.
    template <typename Enter, typename Found>
    void Walk(Enter&& enter, Found&& found)
    {
        for (const QString& start : m_params.Folders) {
            if (m_cancelled)
                return;
            // Absolute and clean, so every listed folder can be used as it stands.
            std::string root = QFile::encodeName(QDir::cleanPath(QDir(start).absolutePath())).toStdString();
            while (root.size() > 1 && root.back() == '/')
                root.pop_back();
            struct statx sx {};
            if (root.empty() || statx(AT_FDCWD, root.c_str(), 0, STATX_TYPE | STATX_INO, &sx) != 0
                || !S_ISDIR(sx.stx_mode))
                continue;
            const dev_t rootDev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
            if (!m_visited.insert(DirKey{rootDev, sx.stx_ino}).second)
                continue;
            std::vector<std::pair<std::string, dev_t>> stack{{root, rootDev}};
            while (!stack.empty() && !m_cancelled) {
                auto [dir, dev] = std::move(stack.back());
                stack.pop_back();
                WalkFolder(dir, dev, stack, enter, found);
            }
        }
    }

private:
    template <typename Enter, typename Found>
    void WalkFolder(const std::string& dir, dev_t dev, std::vector<std::pair<std::string, dev_t>>& stack,
                    Enter& enter, Found& found)
    {
        const QString folder = QFile::decodeName(QByteArray::fromStdString(dir));
        enter(folder);
        DIR* d = opendir(dir.c_str());
        if (d == nullptr)
            return;  // unreadable: pass over it
        const int fd = dirfd(d);
        std::vector<std::pair<std::string, dev_t>> subdirs;
        std::vector<TFileRecord> files;
        // Names first, sorted, so the walk and its results follow name order
        // whatever order the file system keeps.
        std::vector<std::pair<std::string, unsigned char>> entries;
        while (!m_cancelled) {
            const dirent* e = readdir(d);
            if (e == nullptr)
                break;
            const char* raw = e->d_name;
            if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0)))
                continue;
            entries.emplace_back(raw, e->d_type);
        }
        std::sort(entries.begin(), entries.end());
        for (const auto& [entryName, type] : entries) {
            if (m_cancelled)
                break;
            const char* raw = entryName.c_str();
            const bool maybeDir = type == DT_DIR || type == DT_LNK || type == DT_UNKNOWN;
            if (type == DT_DIR && !m_params.RecurseSubDirs)
                continue;
            QString name;
            if (!maybeDir) {
                if (type != DT_REG)
                    continue;
                name = QFile::decodeName(raw);
                if (!NameMatches(name))
                    continue;
            }
            struct statx sx {};
            const unsigned want = STATX_BASIC_STATS | STATX_BTIME;
            if (statx(fd, raw, AT_NO_AUTOMOUNT, want, &sx) != 0)
                continue;  // vanished, or a link to nowhere
            if (S_ISDIR(sx.stx_mode)) {
                if (!m_params.RecurseSubDirs)
                    continue;
                std::string path;
                path.reserve(dir.size() + 1 + entryName.size());
                path.append(dir);
                if (dir != "/")
                    path.push_back('/');
                path.append(entryName);
                const dev_t childDev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
                if (childDev != dev && IsPseudoFileSystem(path))
                    continue;
                if (m_visited.insert(DirKey{childDev, sx.stx_ino}).second)
                    subdirs.emplace_back(path, childDev);
                continue;
            }
            if (!S_ISREG(sx.stx_mode))
                continue;
            if (name.isEmpty()) {
                name = QFile::decodeName(raw);
                if (!NameMatches(name))
                    continue;
            }
            TFileRecord rec;
            if (Accept(sx, name, rec)) {
                rec.Directory = folder;
                rec.FileName = std::move(name);
                files.push_back(std::move(rec));
            }
        }
        closedir(d);
        if (m_cancelled)
            return;
        if (!files.empty())
            found(std::move(files));
        // Reverse order on the stack, so subfolders are walked by name.
        std::sort(subdirs.begin(), subdirs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (auto& s : subdirs)
            stack.push_back(std::move(s));
    }

    bool NameMatches(const QString& name) const
    {
        if (m_matchAll)
            return true;
        const QString folded = name.toCaseFolded();
        for (const QString& mask : m_masks) {
            if (WildcardMatch(folded, mask))
                return true;
        }
        return false;
    }

    bool Accept(const struct statx& sx, const QString& name, TFileRecord& rec) const
    {
        const qint64 size = static_cast<qint64>(sx.stx_size);
        if (m_params.MinSize && size < *m_params.MinSize)
            return false;
        if (m_params.MaxSize && size > *m_params.MaxSize)
            return false;
        const unsigned attrs = FileAttributes(name, sx.stx_mode, sx.stx_uid);
        if ((attrs & m_params.Attributes) != m_params.Attributes)
            return false;
        const bool haveBirth = (sx.stx_mask & STATX_BTIME) != 0 && sx.stx_btime.tv_sec != 0;
        const qint64 created = ToMSecs(haveBirth ? sx.stx_btime : sx.stx_ctime);
        const qint64 accessed = ToMSecs(sx.stx_atime);
        const qint64 modified = ToMSecs(sx.stx_mtime);
        const unsigned checks = m_params.DateChecks;
        if ((checks & scdCreateAfter) && created < m_params.CreatedAfter.toMSecsSinceEpoch())
            return false;
        if ((checks & scdAccessedAfter) && accessed < m_params.AccessedAfter.toMSecsSinceEpoch())
            return false;
        if ((checks & scdModifiedAfter) && modified < m_params.ModifiedAfter.toMSecsSinceEpoch())
            return false;
        rec.FileSize = size;
        rec.Device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
        rec.Inode = sx.stx_ino;
        rec.Attributes = attrs;
        rec.CreateDate = QDateTime::fromMSecsSinceEpoch(created);
        rec.LastAccess = QDateTime::fromMSecsSinceEpoch(accessed);
        rec.LastModified = QDateTime::fromMSecsSinceEpoch(modified);
        return true;
    }

    const TSearchParams& m_params;
    std::atomic<bool>& m_cancelled;
    bool m_matchAll = false;
    QStringList m_masks;
    std::set<DirKey> m_visited;
};

}  // namespace

TFileSearch::TFileSearch(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<TFileRecord>();
    qRegisterMetaType<QVector<TFileRecord>>();
}

TFileSearch::~TFileSearch()
{
    m_current = nullptr;
    for (const auto& run : m_runs) {
        run->cancelled = true;
        std::unique_lock lock(run->mutex);
        run->ownerGone = true;
        // A walk stops within one directory entry once cancelled; only a call
        // stuck in a dead file system (a hung network mount) takes longer, and
        // closing the window must not hang on it: such a thread is left to end
        // on its own, owning nothing of this object.
        run->exitedChanged.wait_for(lock, std::chrono::seconds(2), [&] { return run->exited.load(); });
        lock.unlock();
        if (run->exited)
            run->thread.join();
        else
            run->thread.detach();
    }
}

void TFileSearch::Search(const TSearchParams& params)
{
    if (m_current)
        Cancel();
    Reap();
    auto run = std::make_shared<Run>(params);
    m_current = run;
    m_runs.push_back(run);
    // The thread holds only the run; it reaches this object through queued
    // calls posted under the run's lock, and never once the destructor has
    // marked the owner gone.
    run->thread = std::thread([this, run] {
        auto wake = [this, &run](std::unique_lock<std::mutex>&) {
            if (run->wakePosted || run->ownerGone || run->cancelled)
                return;
            run->wakePosted = true;
            QMetaObject::invokeMethod(this, [this, run] { Deliver(run); }, Qt::QueuedConnection);
        };
        Walker walker(run->params, run->cancelled);
        walker.Walk(
            [&](const QString& folder) {
                std::unique_lock lock(run->mutex);
                run->folder = folder;
                run->folderChanged = true;
                wake(lock);
            },
            [&](std::vector<TFileRecord>&& files) {
                std::unique_lock lock(run->mutex);
                if (run->pending.empty())
                    run->pending = std::move(files);
                else
                    std::move(files.begin(), files.end(), std::back_inserter(run->pending));
                wake(lock);
            });
        std::unique_lock lock(run->mutex);
        run->done = true;
        wake(lock);
        run->exited = true;
        run->exitedChanged.notify_all();
    });
}

void TFileSearch::Cancel()
{
    if (!m_current)
        return;
    m_current->cancelled = true;
    m_current = nullptr;
    ClearBacklog();
    emit Canceled();
    emit End();
}

void TFileSearch::Deliver(const std::shared_ptr<Run>& run)
{
    if (run != m_current)
        return;  // cancelled or replaced: its late results are dropped
    QString folder;
    bool folderChanged = false;
    bool done = false;
    {
        std::lock_guard lock(run->mutex);
        run->wakePosted = false;
        if (m_backlog.empty())
            m_backlog.swap(run->pending);
        else
            std::move(run->pending.begin(), run->pending.end(), std::back_inserter(m_backlog));
        run->pending.clear();
        folderChanged = std::exchange(run->folderChanged, false);
        if (folderChanged)
            folder = run->folder;
        done = run->done;
    }
    if (folderChanged)
        emit DirChange(folder);
    if (run != m_current)
        return;
    if (m_backlogPos < m_backlog.size()) {
        // A bounded share per pass of the event loop, so a window that fell
        // behind catches up without freezing.
        const size_t n = std::min(kMaxBatch, m_backlog.size() - m_backlogPos);
        const auto first = m_backlog.begin() + std::ptrdiff_t(m_backlogPos);
        QVector<TFileRecord> batch(std::make_move_iterator(first), std::make_move_iterator(first + std::ptrdiff_t(n)));
        m_backlogPos += n;
        if (m_backlogPos == m_backlog.size())
            ClearBacklog();
        emit Found(batch);
        if (run != m_current)
            return;
        if (!m_backlog.empty()) {
            QMetaObject::invokeMethod(this, [this, run] { Deliver(run); }, Qt::QueuedConnection);
            return;
        }
    }
    if (done) {
        m_current = nullptr;
        emit Finished();
        emit End();
    }
}

void TFileSearch::ClearBacklog()
{
    m_backlog.clear();
    m_backlogPos = 0;
}

void TFileSearch::Reap()
{
    for (auto it = m_runs.begin(); it != m_runs.end();) {
        if ((*it)->exited) {
            if ((*it)->thread.joinable())
                (*it)->thread.join();
            it = m_runs.erase(it);
        } else {
            ++it;
        }
    }
}
