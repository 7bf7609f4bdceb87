#include "frontend/framework/EngineWorker.h"

#include "frontend/framework/MainWindow.h"

#include "engine/core/EngineAbi.h"

TEngineBridge::TEngineBridge(TMainWindow* form) : FForm(form) {
    setObjectName(QStringLiteral("FHFormWnd"));
}

bool TEngineBridge::FormWndProc(std::uint32_t code, const void* data) {
    bool handled = true;
    // Codes nobody handles change nothing.
    return FForm ? FForm->DispatchEngineMessage(code, data, handled) : false;
}

TEngineWorker::TEngineWorker(TMainWindow* mainForm, const std::u16string& srcFile, const std::u16string& dstFile)
    : FMainForm(mainForm), FSrcFile(srcFile), FDstFile(dstFile), FSelf(this) {
    setObjectName(QStringLiteral("EngineWorker"));
    FMessages.SetOnFull([this] { emit MessagesWaiting(); });
    if (FMainForm) FMainForm->GetRepairOptionsStruct(FOptionsStruct.data());
}

TEngineWorker::~TEngineWorker() {
    // Never free a running thread: stop it at the engine's next question.
    RequestStop();
    wait();
}

void TEngineWorker::RequestStop() {
    requestInterruption();
    FMessages.Release();
}

void TEngineWorker::run() {
    FMessages.SetProducer(std::this_thread::get_id());
    Execute();
    FMessages.HandOver();
}

void TEngineWorker::Execute() { FSuccessful = CallEngine(FSrcFile, FDstFile, FOptionsStruct.data()); }

std::int32_t TEngineWorker::EngineMessageCallback(std::uint32_t code, const void* payload, std::uintptr_t context) {
    auto* self = context ? *reinterpret_cast<TEngineWorker* const*>(context) : nullptr;
    if (!self) return 0;
    switch (code) {
    case jm::kMsgStopQuery:
        return self->isInterruptionRequested() ? -1 : 0;
    case jm::kMsgProgress:
        if (payload && self->FMainForm) self->FMessages.SetProgress(*static_cast<const std::uint8_t*>(payload));
        return 0;
    case jm::kMsgReportCell:
        // Millions of them in a large repair, shown only once it has ended:
        // they cross to the window in large batches.
        if (self->FMainForm) self->FMessages.Gather(code, static_cast<const char16_t*>(payload));
        return 0;
    case jm::kMsgSourceFile:
    case jm::kMsgLogLine:
    case jm::kMsgReportTable:
    case jm::kMsgErrorText:
    case jm::kMsgNotice:
        // The engine's text is valid only during this call: the queue keeps a copy.
        if (self->FMainForm) self->FMessages.Push(code, static_cast<const char16_t*>(payload));
        return 0;
    default:  // 1580 and codes no window handles
        return 0;
    }
}

std::int32_t DirectEngineCallback(std::uint32_t code, const void* payload, std::uintptr_t context) {
    TMainWindow* form = context ? *reinterpret_cast<TMainWindow* const*>(context) : nullptr;
    if (!form) return 0;
    bool handled = true;
    return form->DispatchEngineMessage(code, payload, handled) ? -1 : 0;
}
