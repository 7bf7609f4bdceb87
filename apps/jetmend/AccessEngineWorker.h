// The worker thread of the Access program: calls the engine library's entry.
#pragma once

#include "frontend/framework/EngineWorker.h"

class TAccessEngineWorker : public TEngineWorker {
    Q_OBJECT
public:
    using TEngineWorker::TEngineWorker;

protected:
    std::int32_t CallEngine(const std::u16string& src, const std::u16string& dst, const void* options) override;
};
