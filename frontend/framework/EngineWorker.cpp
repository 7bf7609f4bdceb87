#include "frontend/framework/EngineWorker.h"

#include "engine/core/EngineAbi.h"

TEngineWorker::TEngineWorker(TRepairOptionsSource* options, const std::u16string& srcFile, const std::u16string& dstFile)
    : FOptionsSource(options), FSrcFile(srcFile), FDstFile(dstFile), FSelf(this) {
    setObjectName(QStringLiteral("EngineWorker"));
    FMessages.SetOnFull([this] { emit MessagesWaiting(); });
    if (FOptionsSource) FOptionsSource->GetRepairOptionsStruct(FOptionsStruct.data());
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

bool TEngineWorker::KeepMessage(std::uint32_t, const char16_t*) { return false; }

std::int32_t TEngineWorker::EngineMessageCallback(std::uint32_t code, const void* payload, std::uintptr_t context) {
    auto* self = context ? *reinterpret_cast<TEngineWorker* const*>(context) : nullptr;
    if (!self) return 0;
    switch (code) {
    case jm::kMsgStopQuery:
        return self->isInterruptionRequested() ? -1 : 0;
    case jm::kMsgProgress:
        if (payload && self->FOptionsSource) self->FMessages.SetProgress(*static_cast<const std::uint8_t*>(payload));
        return 0;
    case jm::kMsgReportCell: {
        // Millions of them in a large repair, shown only once it has ended:
        // kept by the product here, or crossing to the window in large batches.
        const auto* text = static_cast<const char16_t*>(payload);
        if (self->FOptionsSource && !self->KeepMessage(code, text)) self->FMessages.Gather(code, text);
        return 0;
    }
    case jm::kMsgSourceFile:
    case jm::kMsgLogLine:
    case jm::kMsgReportTable:
    case jm::kMsgErrorText:
    case jm::kMsgNotice: {
        // The engine's text is valid only during this call: the queue keeps a copy.
        const auto* text = static_cast<const char16_t*>(payload);
        if (self->FOptionsSource && !self->KeepMessage(code, text)) self->FMessages.Push(code, text);
        return 0;
    }
    default:  // 1580 and codes no window handles
        return 0;
    }
}
