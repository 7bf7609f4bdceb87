#include "apps/jetmend/MainThread.h"

#include "engine/core/EngineAbi.h"
#include "frontend/framework/DOZOEngine.h"

std::int32_t TMainThread::CallEngine(const std::u16string& src, const std::u16string& dst, const void* options) {
    return RepairEngineCall(&EngineEntry, src.c_str(), options, 0, dst.c_str(), &TGSFRMainThread::EngineMessageCallback,
                            CallbackContext());
}
