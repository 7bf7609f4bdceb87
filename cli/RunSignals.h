// Signals during a repair. The first Ctrl-C asks the run to stop and keep
// what it found; a second Ctrl-C, SIGTERM or SIGHUP ends the program at once
// after removing the run's temporary files. SIGXFSZ is ignored so that a file
// size limit shows as a failed write the run reports, not as a silent death.
#pragma once

#include <atomic>
#include <csignal>
#include <functional>
#include <pthread.h>
#include <string>

namespace jmcli {

class RunSignals {
public:
    // removeTemporaryFiles runs on the signal thread before the program ends,
    // while the working thread stands still wherever it was: it must take no
    // lock and allocate nothing.
    RunSignals(std::string programName, std::function<void()> removeTemporaryFiles);
    ~RunSignals();
    RunSignals(const RunSignals&) = delete;
    RunSignals& operator=(const RunSignals&) = delete;

    // True once the first Ctrl-C came.
    static bool StopRequested() { return s_stop.load(std::memory_order_relaxed); }

private:
    static void* Watch(void* self);

    std::function<void()> m_removeTemporaryFiles;
    // Said by the signal thread, made beforehand.
    std::string m_stopping, m_interruptedAgain, m_terminated;
    sigset_t m_previousMask{};
    pthread_t m_thread{};
    pthread_t m_worker{};
    struct sigaction m_previousFreeze {};
    bool m_running = false;
    static std::atomic<bool> s_stop;
};

}  // namespace jmcli
