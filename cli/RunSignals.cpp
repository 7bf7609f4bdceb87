#include "cli/RunSignals.h"

#include <unistd.h>

#include <string>

namespace jmcli {
namespace {

// Wakes the signal thread when the run is over.
constexpr int kEndWatch = SIGUSR2;
// Holds the working thread still while its temporary files are removed, so
// that it cannot make a new one behind the removal.
constexpr int kFreeze = SIGUSR1;

std::atomic<bool> g_frozen{false};

void Freeze(int) {
    g_frozen.store(true);
    for (;;) ::pause();
}

sigset_t WatchedSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, kEndWatch}) sigaddset(&set, signal);
    return set;
}

void Say(const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

std::atomic<bool> RunSignals::s_stop{false};

RunSignals::RunSignals(std::string programName, std::function<void()> removeTemporaryFiles)
    : m_removeTemporaryFiles(std::move(removeTemporaryFiles)),
      m_stopping("\n" + programName + ": interrupted; stopping and keeping what was found (Ctrl-C again to quit)\n"),
      m_interruptedAgain("\n" + programName + ": interrupted again; nothing more was written, temporary files removed\n"),
      m_terminated("\n" + programName + ": terminated; nothing more was written, temporary files removed\n") {
    std::signal(SIGXFSZ, SIG_IGN);
    const sigset_t set = WatchedSignals();
    // Blocked here, before any other thread exists, so that only the watch
    // thread ever receives them.
    pthread_sigmask(SIG_BLOCK, &set, &m_previousMask);
    m_worker = pthread_self();
    struct sigaction freeze {};
    freeze.sa_handler = &Freeze;
    sigemptyset(&freeze.sa_mask);
    sigaction(kFreeze, &freeze, &m_previousFreeze);
    m_running = pthread_create(&m_thread, nullptr, &RunSignals::Watch, this) == 0;
}

RunSignals::~RunSignals() {
    if (m_running) {
        pthread_kill(m_thread, kEndWatch);
        pthread_join(m_thread, nullptr);
    }
    sigaction(kFreeze, &m_previousFreeze, nullptr);
    pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
}

void* RunSignals::Watch(void* self) {
    auto& signals = *static_cast<RunSignals*>(self);
    const sigset_t set = WatchedSignals();
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) continue;
        if (signal == kEndWatch) return nullptr;
        if (signal == SIGINT && !s_stop.exchange(true)) {
            Say(signals.m_stopping);
            continue;
        }
        // The frozen thread may hold any lock (the heap's, standard
        // error's): from here on only system calls.
        pthread_kill(signals.m_worker, kFreeze);
        for (int waited = 0; waited < 1000 && !g_frozen.load(); ++waited) ::usleep(1000);
        if (signals.m_removeTemporaryFiles) signals.m_removeTemporaryFiles();
        Say(signal == SIGINT ? signals.m_interruptedAgain : signals.m_terminated);
        ::_exit(128 + signal);
    }
}

}  // namespace jmcli
