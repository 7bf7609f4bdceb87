// The worker thread of the Access program: calls the engine library's entry.
#pragma once

#include "frontend/framework/DOZOMainThread.h"

class TMainThread : public TGSFRMainThread {
    Q_OBJECT
public:
    using TGSFRMainThread::TGSFRMainThread;

protected:
    std::int32_t CallEngine(const std::u16string& src, const std::u16string& dst, const void* options) override;
};
