/*
 * Moves engine messages from worker threads to the window under one mutex. The producer thread
 * fills a private batch without locking and moves it whole into the ready list. Other threads add
 * to the last ready batch one message at a time. The window swaps the ready list out in one step.
 * A count of waiting messages bounds memory: at capacity the writer fires the full callback once
 * per filling and then blocks until TakeAll or Release.
 */
#include "frontend/framework/EngineMessageQueue.h"

#include <QStringView>

#include <utility>

void TEngineMessageBatch::Add(std::uint32_t code, const char16_t* text) {
    FEntries.push_back(Entry{code, FTexts.size()});
    // Qt measures the text with a vector scan, far quicker than a loop over
    // its characters on millions of short cells.
    if (text) FTexts.append(text, static_cast<std::size_t>(QStringView(text).size()));
    FTexts.push_back(u'\0');
}

void TEngineMessageQueue::WaitForRoom(std::unique_lock<std::mutex>& lock) {
    if (FWaiting < FCapacity || FReleased) return;
    if (!FFullSignalled && FOnFull) {
        FFullSignalled = true;
        // The lock is dropped around FOnFull, so a callback that reaches the queue does not block
        // on the mutex held here.
        lock.unlock();
        FOnFull();
        lock.lock();
    }
    FRoom.wait(lock, [this] { return FWaiting < FCapacity || FReleased; });
}

void TEngineMessageQueue::Gather(std::uint32_t code, const char16_t* text) {
    if (!IsProducer()) {
        Push(code, text);
        return;
    }
    FGathered.Add(code, text);
    // With kGatherLimit 4096, the 4096th gathered cell sends the whole batch across.
    if (FGathered.Size() >= kGatherLimit) HandOver();
}

void TEngineMessageQueue::Push(std::uint32_t code, const char16_t* text) {
    if (IsProducer()) {
        FGathered.Add(code, text);
        HandOver();
        return;
    }
    std::unique_lock lock(FMutex);
    WaitForRoom(lock);
    if (FReady.empty()) FReady.emplace_back();
    FReady.back().Add(code, text);
    ++FWaiting;
}

void TEngineMessageQueue::HandOver() {
    if (FGathered.Empty()) return;
    std::unique_lock lock(FMutex);
    WaitForRoom(lock);
    // A whole batch counts at once, so one handover can push FWaiting past capacity; the next
    // writer then waits.
    FWaiting += FGathered.Size();
    FReady.push_back(std::move(FGathered));
    // Reuses a spare batch's storage when one is there; the moved-from FGathered is reset either
    // way.
    if (FSpare.empty()) {
        FGathered = TEngineMessageBatch();
    } else {
        FGathered = std::move(FSpare.back());
        FSpare.pop_back();
    }
}

void TEngineMessageQueue::SetProgress(std::uint8_t percent) {
    std::lock_guard lock(FMutex);
    FProgress = percent;
}

void TEngineMessageQueue::TakeAll(std::vector<TEngineMessageBatch>& into) {
    {
        std::lock_guard lock(FMutex);
        // A few emptied batches are enough for the producer to reuse.
        for (TEngineMessageBatch& batch : into) {
            if (FSpare.size() >= 4) break;
            batch.Clear();
            FSpare.push_back(std::move(batch));
        }
        into.clear();
        into.swap(FReady);
        FWaiting = 0;
        FFullSignalled = false;
    }
    FRoom.notify_all();
}

int TEngineMessageQueue::TakeProgress() {
    std::lock_guard lock(FMutex);
    const int percent = FProgress;
    FProgress = -1;
    return percent;
}

void TEngineMessageQueue::Release() {
    {
        std::lock_guard lock(FMutex);
        FReleased = true;
    }
    FRoom.notify_all();
}

bool TEngineMessageQueue::Empty() const {
    std::lock_guard lock(FMutex);
    return FReady.empty() && FProgress < 0;
}
