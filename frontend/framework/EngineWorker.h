// The worker thread that runs an engine, and the bridge that carries the
// engine's messages to the window on the user-interface thread.
#pragma once

#include "frontend/framework/EngineMessageQueue.h"

#include <QObject>
#include <QThread>

#include <array>
#include <cstdint>
#include <string>

class TMainWindow;

// Room for any product's options record (Access 26 bytes, DBF 31 bytes).
inline constexpr std::size_t kMaxOptionsRecordSize = 64;
using TOptionsRecord = std::array<std::uint8_t, kMaxOptionsRecordSize>;

// The window's message receiver: lives on the user-interface thread and hands
// every engine message to TMainWindow::DispatchEngineMessage.
class TEngineBridge : public QObject {
    Q_OBJECT
public:
    explicit TEngineBridge(TMainWindow* form);
    // Runs on the receiver's thread; true when the dispatcher answered true.
    bool FormWndProc(std::uint32_t code, const void* data);

private:
    TMainWindow* FForm;
};

class TEngineWorker : public QThread {
    Q_OBJECT
public:
    // Copies the options record from mainForm->GetRepairOptionsStruct now, so
    // later changes of the controls do not reach this run. mainForm may be null.
    TEngineWorker(TMainWindow* mainForm, const std::u16string& srcFile, const std::u16string& dstFile);
    ~TEngineWorker() override;

    std::int32_t IsSuccessful() const { return FSuccessful; }
    TMainWindow* MainForm() const { return FMainForm; }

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

    TMainWindow* FMainForm;
    std::u16string FSrcFile;
    std::u16string FDstFile;
    TOptionsRecord FOptionsStruct{};
    std::int32_t FSuccessful = 0;

private:
    TEngineWorker* FSelf;
    TEngineMessageQueue FMessages;
};

// The callback of the direct variant (engine called on the user-interface
// thread, DBF program): context is the address of a variable holding the
// window; returns -1 when the dispatcher answered true (the stop question).
std::int32_t DirectEngineCallback(std::uint32_t code, const void* payload, std::uintptr_t context);
