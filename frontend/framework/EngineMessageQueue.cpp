#include "frontend/framework/EngineMessageQueue.h"

void TEngineMessageBatch::Add(std::uint32_t code, const char16_t* text) {
    FEntries.push_back(Entry{code, FTexts.size()});
    if (text) FTexts.append(text);
    FTexts.push_back(u'\0');
}

void TEngineMessageQueue::Push(std::uint32_t code, const char16_t* text) {
    std::unique_lock lock(FMutex);
    if (FMessages.Size() >= FCapacity && !FReleased) {
        if (!FFullSignalled && FOnFull) {
            FFullSignalled = true;
            lock.unlock();
            FOnFull();
            lock.lock();
        }
        FRoom.wait(lock, [this] { return FMessages.Size() < FCapacity || FReleased; });
    }
    FMessages.Add(code, text);
}

void TEngineMessageQueue::SetProgress(std::uint8_t percent) {
    std::lock_guard lock(FMutex);
    FProgress = percent;
}

void TEngineMessageQueue::TakeAll(TEngineMessageBatch& into) {
    into.Clear();
    {
        std::lock_guard lock(FMutex);
        into.Swap(FMessages);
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
    return FMessages.Empty() && FProgress < 0;
}
