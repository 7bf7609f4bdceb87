// The temporary files of a repair, found by their names. Every such name
// carries the process id of the run that made it:
//   .<name>.<pid>.XXXXXX   a file under construction, beside the file it becomes
//   AOR<pid>-XXXX.MDB      a copy of the source's catalogue in the temporary folder
//   AOR<pid>-XXXXXX.tmp    a report table of the desktop program in the temporary folder
// so a run can remove its own on any exit and prove that others' are stale.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <vector>

namespace jmcli {

// TMPDIR when set and a folder, otherwise /tmp: where the engine puts its copies.
std::filesystem::path TemporaryFolder();

// Removes, in each folder, the temporary files made by the process owner.
// Safe in a process whose other threads are stopped at any point: it takes no
// lock and allocates nothing (system calls only).
void RemoveTemporaryFilesOf(pid_t owner, const std::vector<std::filesystem::path>& folders);

// Removes, in each folder, temporary files whose process no longer runs.
void RemoveStaleTemporaryFiles(const std::vector<std::filesystem::path>& folders);

}  // namespace jmcli
