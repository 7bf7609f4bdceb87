#include "frontend/framework/EngineMessageQueue.h"

void TEngineMessageQueue::Push(std::uint32_t code, const char16_t* text) {
    TQueuedEngineMessage message{code, text ? std::u16string(text) : std::u16string()};
    std::unique_lock lock(FMutex);
    if (FMessages.size() >= FCapacity && !FReleased) {
        if (!FFullSignalled && FOnFull) {
            FFullSignalled = true;
            lock.unlock();
            FOnFull();
            lock.lock();
        }
        FRoom.wait(lock, [this] { return FMessages.size() < FCapacity || FReleased; });
    }
    FMessages.push_back(std::move(message));
}

void TEngineMessageQueue::SetProgress(std::uint8_t percent) {
    std::lock_guard lock(FMutex);
    FProgress = percent;
}

std::vector<TQueuedEngineMessage> TEngineMessageQueue::TakeAll() {
    std::vector<TQueuedEngineMessage> taken;
    {
        std::lock_guard lock(FMutex);
        taken.swap(FMessages);
        FFullSignalled = false;
    }
    FRoom.notify_all();
    return taken;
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
    return FMessages.empty() && FProgress < 0;
}
