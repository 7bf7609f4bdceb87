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

// Messages in arrival order; their texts lie one after the other in one
// buffer, each ended by a NUL, so a message costs no allocation of its own.
class TEngineMessageBatch {
public:
    struct Entry {
        std::uint32_t Code = 0;
        std::size_t TextAt = 0;  // where its text starts in the text buffer
    };
    void Add(std::uint32_t code, const char16_t* text);
    // Empties the batch and keeps its storage for the next one.
    void Clear() {
        FEntries.clear();
        FTexts.clear();
    }
    bool Empty() const { return FEntries.empty(); }
    std::size_t Size() const { return FEntries.size(); }
    std::uint32_t Code(std::size_t i) const { return FEntries[i].Code; }
    const char16_t* Text(std::size_t i) const { return FTexts.data() + FEntries[i].TextAt; }
    void Swap(TEngineMessageBatch& other) {
        FEntries.swap(other.FEntries);
        FTexts.swap(other.FTexts);
    }

private:
    std::vector<Entry> FEntries;
    std::u16string FTexts;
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

    // Window side: every waiting message in arrival order, swapped into
    // `into` (emptied first; its storage goes back to the worker), so the
    // worker goes on while the caller handles them.
    void TakeAll(TEngineMessageBatch& into);
    // The latest progress not yet taken, or -1.
    int TakeProgress();
    // From now on Push never waits (stop, close, the end of the wait).
    void Release();
    bool Empty() const;

private:
    const std::size_t FCapacity;
    mutable std::mutex FMutex;
    std::condition_variable FRoom;
    TEngineMessageBatch FMessages;
    int FProgress = -1;
    bool FReleased = false;
    bool FFullSignalled = false;
    std::function<void()> FOnFull;
};
