#include "apps/jetmend/AccessEngineWorker.h"

#include "engine/core/EngineAbi.h"
#include "frontend/framework/EngineCall.h"

std::int32_t TAccessEngineWorker::CallEngine(const std::u16string& src, const std::u16string& dst, const void* options) {
    return RepairEngineCall(&EngineEntry, src.c_str(), options, 0, dst.c_str(), &TEngineWorker::EngineMessageCallback,
                            CallbackContext());
}
