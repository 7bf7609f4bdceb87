// The questions and notices of the update windows, shown through the
// program's one message box so they look and behave like every other.
#pragma once

#include <QString>

class QWidget;

namespace gsfr {

enum class TUpdateMsgKind { Information, Question, Error };
enum class TUpdateAnswer { Yes, No, Ok };

// Question: information icon with Yes / No. Error: error icon with OK.
TUpdateAnswer UpdateMessageBox(QWidget* parent, TUpdateMsgKind kind, const QString& text);

}  // namespace gsfr

namespace gsfr {
// Opens the program's help file (its path with the extension ".html").
void OpenProgramHelp();
}  // namespace gsfr
