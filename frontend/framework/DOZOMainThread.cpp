#include "frontend/framework/DOZOMainThread.h"

#include "frontend/framework/DOZOMain.h"

#include "engine/core/EngineAbi.h"

TGSFRFormWnd::TGSFRFormWnd(TGSFRMainForm* form) : FForm(form) {
    setObjectName(QStringLiteral("FHFormWnd"));
}

bool TGSFRFormWnd::FormWndProc(std::uint32_t code, const void* data) {
    bool handled = true;
    // Codes nobody handles change nothing.
    return FForm ? FForm->DispatchEngineMessage(code, data, handled) : false;
}

TGSFRMainThread::TGSFRMainThread(TGSFRMainForm* mainForm, const std::u16string& srcFile, const std::u16string& dstFile)
    : FMainForm(mainForm), FSrcFile(srcFile), FDstFile(dstFile), FSelf(this) {
    setObjectName(QStringLiteral("GSFRMainThread"));
    FMessages.SetOnFull([this] { emit MessagesWaiting(); });
    if (FMainForm) FMainForm->GetRepairOptionsStruct(FOptionsStruct.data());
}

TGSFRMainThread::~TGSFRMainThread() {
    // Never free a running thread: stop it at the engine's next question.
    RequestStop();
    wait();
}

void TGSFRMainThread::RequestStop() {
    requestInterruption();
    FMessages.Release();
}

void TGSFRMainThread::run() {
    FMessages.SetProducer(std::this_thread::get_id());
    Execute();
    FMessages.HandOver();
}

void TGSFRMainThread::Execute() { FSuccessful = CallEngine(FSrcFile, FDstFile, FOptionsStruct.data()); }

std::int32_t TGSFRMainThread::EngineMessageCallback(std::uint32_t code, const void* payload, std::uintptr_t context) {
    auto* self = context ? *reinterpret_cast<TGSFRMainThread* const*>(context) : nullptr;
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

std::int32_t GSFRDirectEngineCallback(std::uint32_t code, const void* payload, std::uintptr_t context) {
    TGSFRMainForm* form = context ? *reinterpret_cast<TGSFRMainForm* const*>(context) : nullptr;
    if (!form) return 0;
    bool handled = true;
    return form->DispatchEngineMessage(code, payload, handled) ? -1 : 0;
}
