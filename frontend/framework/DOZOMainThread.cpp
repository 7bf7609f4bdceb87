#include "frontend/framework/DOZOMainThread.h"

#include "frontend/framework/DOZOMain.h"

#include "engine/core/EngineAbi.h"

#include <climits>

#include <QCoreApplication>
#include <QMetaObject>

TGSFRFormWnd::TGSFRFormWnd(TGSFRMainForm* form) : FForm(form) {
    setObjectName(QStringLiteral("FHFormWnd"));
}

bool TGSFRFormWnd::FormWndProc(std::uint32_t code, const void* data) {
    bool handled = true;
    // Codes nobody handles change nothing.
    return FForm ? FForm->DispatchEngineMessage(code, data, handled) : false;
}

bool TGSFRFormWnd::Send(std::uint32_t code, const void* data) {
    if (QThread::currentThread() == thread()) return FormWndProc(code, data);
    bool result = false;
    // The worker waits here until the window has handled the message, so the
    // engine's data stays valid while the window reads it.
    QMetaObject::invokeMethod(
        this, [this, code, data, &result] { result = FormWndProc(code, data); }, Qt::BlockingQueuedConnection);
    return result;
}

TGSFRMainThread::TGSFRMainThread(TGSFRMainForm* mainForm, const std::u16string& srcFile, const std::u16string& dstFile)
    : FMainForm(mainForm), FSrcFile(srcFile), FDstFile(dstFile), FSelf(this),
      FReceiver(mainForm ? mainForm->GetHFormWnd() : nullptr) {
    setObjectName(QStringLiteral("GSFRMainThread"));
    if (FMainForm) FMainForm->GetRepairOptionsStruct(FOptionsStruct.data());
}

TGSFRMainThread::~TGSFRMainThread() {
    // Never free a running thread: stop it at the engine's next question,
    // handling the messages it may still be waiting to deliver.
    requestInterruption();
    const bool onReceiverThread = FReceiver && QThread::currentThread() == FReceiver->thread();
    while (!wait(onReceiverThread ? 20 : ULONG_MAX))
        if (onReceiverThread) QCoreApplication::processEvents();
}

void TGSFRMainThread::run() { Execute(); }

void TGSFRMainThread::Execute() { FSuccessful = CallEngine(FSrcFile, FDstFile, FOptionsStruct.data()); }

std::int32_t TGSFRMainThread::EngineMessageCallback(std::uint32_t code, const void* payload, std::uintptr_t context) {
    const TGSFRMainThread* self = context ? *reinterpret_cast<const TGSFRMainThread* const*>(context) : nullptr;
    if (!self) return 0;
    switch (code) {
    case jm::kMsgStopQuery:
        return self->isInterruptionRequested() ? -1 : 0;
    case 1580:  // not meant for this front-end
        return 0;
    default:
        if (self->FReceiver) self->FReceiver->Send(code, payload);
        return 0;
    }
}

std::int32_t GSFRDirectEngineCallback(std::uint32_t code, const void* payload, std::uintptr_t context) {
    TGSFRMainForm* form = context ? *reinterpret_cast<TGSFRMainForm* const*>(context) : nullptr;
    if (!form) return 0;
    bool handled = true;
    return form->DispatchEngineMessage(code, payload, handled) ? -1 : 0;
}
