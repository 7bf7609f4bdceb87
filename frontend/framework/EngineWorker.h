// The worker thread that runs an engine. It queues the engine's messages for
// the window and knows the window only as the source of the run's options.
#pragma once

#include "frontend/framework/EngineMessageQueue.h"
#include "frontend/framework/RepairOptionsSource.h"

#include <QObject>
#include <QThread>

#include <array>
#include <cstdint>
#include <string>

// Room for any product's options record (Access 26 bytes, DBF 31 bytes).
inline constexpr std::size_t kMaxOptionsRecordSize = 64;
using TOptionsRecord = std::array<std::uint8_t, kMaxOptionsRecordSize>;

class TEngineWorker : public QThread {
    Q_OBJECT
public:
    // Copies the options record from options->GetRepairOptionsStruct now, so
    // later changes of the controls do not reach this run. options may be null:
    // the engine's messages then go nowhere.
    TEngineWorker(TRepairOptionsSource* options, const std::u16string& srcFile, const std::u16string& dstFile);
    ~TEngineWorker() override;

    std::int32_t IsSuccessful() const { return FSuccessful; }

    // The engine's messages waiting for the window.
    TEngineMessageQueue& Messages() { return FMessages; }
    // Asks the engine to stop at its next question and lets it go on without
    // waiting for the window from now on.
    void RequestStop();

    // The callback a product passes to RepairEngineCall from CallEngine:
    // answers the stop question (1575) from the thread's interruption flag,
    // swallows 1580, keeps the latest progress and copies every text message
    // into Messages(); the engine never waits for the window, unless the queue
    // is full.
    static std::int32_t EngineMessageCallback(std::uint32_t code, const void* payload, std::uintptr_t context);
    // The context to pass with EngineMessageCallback: the address of a
    // variable holding this thread.
    std::uintptr_t CallbackContext() const { return reinterpret_cast<std::uintptr_t>(&FSelf); }

signals:
    // From the worker: the queue is full, the window should take the messages now.
    void MessagesWaiting();

protected:
    void run() override;  // runs Execute
    virtual void Execute();
    // Runs the engine; the product calls RepairEngineCall with its entry,
    // EngineMessageCallback and CallbackContext().
    virtual std::int32_t CallEngine(const std::u16string& src, const std::u16string& dst, const void* options) = 0;
    // On the worker thread, for every text message before it is queued: true
    // when the product keeps the message itself and the window never sees it,
    // so that millions of report cells cost the window nothing.
    virtual bool KeepMessage(std::uint32_t code, const char16_t* text);

    TRepairOptionsSource* FOptionsSource;
    std::u16string FSrcFile;
    std::u16string FDstFile;
    TOptionsRecord FOptionsStruct{};
    std::int32_t FSuccessful = 0;

private:
    TEngineWorker* FSelf;
    TEngineMessageQueue FMessages;
};
