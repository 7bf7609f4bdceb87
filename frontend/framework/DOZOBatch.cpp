// Batch repair flow of the main window.
#include "frontend/framework/DOZOMain.h"

// Every batch handler of this form has an empty body, so buttons, keys and the timer reach it with
// no effect.
void TGSFRMainForm::btnRepairFilesClick() {}
void TGSFRMainForm::btnAddFilesClick() {}
void TGSFRMainForm::btnSearchFilesClick() {}
void TGSFRMainForm::btnRemoveFilesClick() {}
void TGSFRMainForm::btnRemoveAllClick() {}
void TGSFRMainForm::FileListKeyDown(QKeyEvent*) {}
void TGSFRMainForm::BatchTimerTimer() {}
void TGSFRMainForm::AddFileToList(const QString&) {}
// Asks nothing: it clears cancel, always answers proceed and leaves both to-all flags untouched.
bool TGSFRMainForm::AskBatchConfirm(const QString&, bool&, bool&, bool& cancel) {
    cancel = false;
    return true;
}
void TGSFRMainForm::MarkSkipped(int, const QString&) {}
void TGSFRMainForm::MarkAborted(int, const QString&) {}
