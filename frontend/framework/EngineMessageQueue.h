// The engine's messages on their way from the worker thread to the window:
// the worker copies each one in and goes on at once, the window takes them
// out in batches. Only progress is kept as its latest value.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct TQueuedEngineMessage {
    std::uint32_t Code = 0;
    std::u16string Text;  // the payload text, copied while the engine's was valid
};

class TEngineMessageQueue {
public:
    // Past `capacity` waiting messages the worker waits for the window to take
    // them, so a window that cannot keep up costs memory only up to this bound.
    explicit TEngineMessageQueue(std::size_t capacity = 65536) : FCapacity(capacity) {}

    // Worker side. Waits while the queue is full and not released; calls
    // onFull (once per filling) first so the reader can be woken.
    void Push(std::uint32_t code, const char16_t* text);
    void SetProgress(std::uint8_t percent);
    void SetOnFull(std::function<void()> onFull) { FOnFull = std::move(onFull); }

    // Window side: every waiting message in arrival order (the vector is
    // swapped out, so the worker goes on while the caller handles them).
    std::vector<TQueuedEngineMessage> TakeAll();
    // The latest progress not yet taken, or -1.
    int TakeProgress();
    // From now on Push never waits (stop, close, the end of the wait).
    void Release();
    bool Empty() const;

private:
    const std::size_t FCapacity;
    mutable std::mutex FMutex;
    std::condition_variable FRoom;
    std::vector<TQueuedEngineMessage> FMessages;
    int FProgress = -1;
    bool FReleased = false;
    bool FFullSignalled = false;
    std::function<void()> FOnFull;
};
