// The one message box of the suite, plus the seams through which tests answer
// modal windows and see what the programs would open with the desktop.
#pragma once

#include <QFlags>
#include <QString>
#include <QUrl>

#include <functional>

class QDialog;
class QWidget;

enum class TMsgKind { Information, Warning, Error, Confirmation };

enum class TMsgButton {
    OK = 0x01,
    Yes = 0x02,
    No = 0x04,
    Cancel = 0x08,
    YesToAll = 0x10,
    NoToAll = 0x20,
};
Q_DECLARE_FLAGS(TMsgButtons, TMsgButton)
Q_DECLARE_OPERATORS_FOR_FLAGS(TMsgButtons)

// None: the box was closed without pressing a button.
enum class TMsgAnswer { None, OK, Yes, No, Cancel, YesToAll, NoToAll };

class TMessageBox {
public:
    // Decides the answer instead of a visible box (tests); receives the kind,
    // the exact text and the buttons offered.
    using AnswerProvider = std::function<TMsgAnswer(TMsgKind, const QString& text, TMsgButtons)>;

    // Shows the text modally. Without buttons a question (confirmation) offers
    // Yes and No, every other kind OK.
    static TMsgAnswer Show(QWidget* parent, TMsgKind kind, const QString& text, TMsgButtons buttons = {});
    static void setAnswerProvider(AnswerProvider provider);
    static bool hasAnswerProvider();
};

// Runs a modal dialog: dialog.exec(), unless a test has set a runner, which
// then decides the result (it may fill the dialog first, e.g. select a file in
// a QFileDialog). Every modal window of the framework goes through it.
using ModalRunner = std::function<int(QDialog&)>;
int ExecModal(QDialog& dialog);
void SetModalRunner(ModalRunner runner);

// Opens a document or folder with the desktop (the shell "open" verb); false
// when the desktop refused. Tests replace the opener to record the address.
using UrlOpener = std::function<bool(const QUrl&)>;
bool OpenUrlWithDesktop(const QUrl& url);
void SetUrlOpener(UrlOpener opener);
