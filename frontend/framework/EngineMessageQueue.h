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
#include <thread>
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

private:
    std::vector<Entry> FEntries;
    std::u16string FTexts;
};

class TEngineMessageQueue {
public:
    // Past `capacity` waiting messages the worker waits for the window to take
    // them, so a window that cannot keep up costs memory only up to this bound.
    explicit TEngineMessageQueue(std::size_t capacity = 65536) : FCapacity(capacity) {}

    // Worker side. The thread named here (the engine's) gathers the messages
    // it may hold back in a batch of its own, which crosses to the window
    // under one lock; other threads push each message on its own.
    void SetProducer(std::thread::id producer) { FProducer = producer; }
    // A message the window may see a little later (a report cell): gathered
    // by the producer until kGatherLimit of them wait or the next Push.
    void Gather(std::uint32_t code, const char16_t* text);
    // A message the window shows at once (a log line): crosses now, after
    // those gathered before it.
    void Push(std::uint32_t code, const char16_t* text);
    // The producer's gathered messages cross now (the end of a run).
    void HandOver();
    void SetProgress(std::uint8_t percent);
    // Called (once per filling) before the worker waits on a full queue, so
    // the reader can be woken.
    void SetOnFull(std::function<void()> onFull) { FOnFull = std::move(onFull); }

    // Window side: every waiting message in arrival order, as batches swapped
    // into `into` (the batches it held go back to the worker for reuse), so
    // the worker goes on while the caller handles them.
    void TakeAll(std::vector<TEngineMessageBatch>& into);
    // The latest progress not yet taken, or -1.
    int TakeProgress();
    // From now on the worker never waits (stop, close, the end of the wait).
    void Release();
    // Nothing handed over is waiting (gathered messages are not counted).
    bool Empty() const;

    static constexpr std::size_t kGatherLimit = 4096;

private:
    // With the lock held: waits while the queue is full and not released.
    void WaitForRoom(std::unique_lock<std::mutex>& lock);
    bool IsProducer() const { return std::this_thread::get_id() == FProducer; }

    const std::size_t FCapacity;
    mutable std::mutex FMutex;
    std::condition_variable FRoom;
    std::vector<TEngineMessageBatch> FReady;  // handed over, oldest first
    std::size_t FWaiting = 0;                 // messages in FReady
    std::vector<TEngineMessageBatch> FSpare;  // emptied batches for the producer
    int FProgress = -1;
    bool FReleased = false;
    bool FFullSignalled = false;
    std::function<void()> FOnFull;
    std::thread::id FProducer;
    TEngineMessageBatch FGathered;  // the producer's own; no lock
};
