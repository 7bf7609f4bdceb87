// How the engine's messages reach the main window: the dispatcher, the
// batches a worker thread has queued, and the wait for a worker to end.
#include "frontend/framework/MainWindow.h"

#include "frontend/framework/EngineWorker.h"

#include "engine/core/EngineAbi.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>

bool TMainWindow::DispatchEngineMessage(std::uint32_t code, const void* data, bool& handled) {
    handled = true;
    switch (code) {
    case jm::kMsgProgress:
        if (data) {
            const int percent = std::min<int>(*static_cast<const std::uint8_t*>(data), 100);
            SetProgress(percent, Gauge, labProgress);
        }
        // An engine on this thread (the direct variant) keeps the window alive here.
        if (!FInEngineCall) QCoreApplication::processEvents();
        return false;
    case jm::kMsgStopQuery:
        return IsStopRequested();
    default:
        HandleEngineMessage(code, data, handled);
        return false;
    }
}

void TMainWindow::DeliverEngineMessages(TEngineWorker& thread) {
    // A notice box shown by a message below would run this again from its
    // own event loop; the outer call keeps the order.
    if (FDeliveringMessages) return;
    FDeliveringMessages = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{FDeliveringMessages};
    TEngineMessageQueue& queue = thread.Messages();
    for (;;) {
        const int percent = queue.TakeProgress();
        if (percent >= 0) SetProgress(std::min(percent, 100), Gauge, labProgress);
        queue.TakeAll(FDeliveredBatches);
        if (FDeliveredBatches.empty()) break;
        for (const TEngineMessageBatch& batch : FDeliveredBatches) {
            for (std::size_t i = 0; i < batch.Size(); ++i) {
                bool handled = true;
                DispatchEngineMessage(batch.Code(i), batch.Text(i), handled);
            }
        }
        // Only after the worker has ended does this drain everything; while
        // it runs, one batch a turn keeps the window answering.
        if (!thread.isFinished()) break;
    }
}

void TMainWindow::FinishWorker(TEngineWorker& thread) {
    thread.RequestStop();
    thread.wait();
    DeliverEngineMessages(thread);
}

std::int32_t TMainWindow::WaitForWorker(TEngineWorker& thread) {
    struct EngineCallFlag {
        bool& flag;
        explicit EngineCallFlag(bool& f) : flag(f) { flag = true; }
        ~EngineCallFlag() { flag = false; }
    } inCall(FInEngineCall);
    try {
        QEventLoop loop;
        connect(&thread, &QThread::finished, &loop, &QEventLoop::quit);
        // The engine's messages arrive in batches: on a timer, and at once
        // when the queue is full.
        QTimer delivery;
        delivery.setInterval(kEngineDeliveryMs);
        connect(&delivery, &QTimer::timeout, &loop, [this, &thread] { DeliverEngineMessages(thread); });
        connect(&thread, &TEngineWorker::MessagesWaiting, &loop, [this, &thread] { DeliverEngineMessages(thread); },
                Qt::QueuedConnection);
        // Every time the loop wakes up or is about to sleep, a stop request
        // becomes an interruption that the engine reads at its next question.
        auto watchStop = [this, &thread] {
            if (IsStopRequested()) thread.RequestStop();
        };
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
            connect(dispatcher, &QAbstractEventDispatcher::awake, &loop, watchStop);
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &loop, watchStop);
        }
        thread.start();
        delivery.start();
        if (!thread.isFinished()) loop.exec();
    } catch (...) {
        FinishWorker(thread);
        throw;
    }
    // The loop also ends when the application quits; the engine then stops
    // at its next question.
    FinishWorker(thread);
    return thread.IsSuccessful();
}

std::int32_t DirectEngineCallback(std::uint32_t code, const void* payload, std::uintptr_t context) {
    TMainWindow* form = context ? *reinterpret_cast<TMainWindow* const*>(context) : nullptr;
    if (!form) return 0;
    bool handled = true;
    return form->DispatchEngineMessage(code, payload, handled) ? -1 : 0;
}
