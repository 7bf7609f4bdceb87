// What an engine worker needs from the window that starts it: the options
// record of the run. The main window implements it; the worker knows nothing
// more of the window.
#pragma once

class TRepairOptionsSource {
public:
    // Fills the engine options record (at most kMaxOptionsRecordSize bytes)
    // from the controls.
    virtual void GetRepairOptionsStruct(void* record) = 0;

protected:
    ~TRepairOptionsSource() = default;
};
