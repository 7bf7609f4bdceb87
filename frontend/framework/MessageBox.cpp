/*
 * Shows the suite's modal message box and routes modal dialogs and desktop URL opening through
 * three process-wide hooks: an answer provider, a modal runner and a URL opener. Each hook is a
 * function-local static std::function. When a hook is set, Show, ExecModal and OpenUrlWithDesktop
 * hand the call to it; when it is empty, they use QMessageBox, QDialog::exec and QDesktopServices.
 * Show converts TMsgButton flags to QMessageBox standard buttons and back through one table, and
 * reports a close by title bar or Escape as TMsgAnswer::None.
 */
#include "frontend/framework/MessageBox.h"

#include <QDesktopServices>
#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

#include <utility>

namespace {

// Function-local statics are built on first use, so the hooks work even when called during other
// files' static initialisation. Setting an empty function restores the default path.
TMessageBox::AnswerProvider& Provider() {
    static TMessageBox::AnswerProvider provider;
    return provider;
}
ModalRunner& Runner() {
    static ModalRunner runner;
    return runner;
}
UrlOpener& Opener() {
    static UrlOpener opener;
    return opener;
}

// Closing the box (title bar or Escape) answers nothing at all. A plain
// QMessageBox would turn it into its No or Cancel button, and No stops a flow.
class CloseWithoutAnswer : public QObject {
public:
    explicit CloseWithoutAnswer(QMessageBox& box) : FBox(box) {}
    // Only events sent to the box itself are considered; everything else passes through untouched.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &FBox) return false;
        const bool escape = event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
        if (event->type() == QEvent::Close || escape) {
            closed = true;
            // done(0) ends exec. Returning true keeps QMessageBox from handling the event and
            // choosing its own escape button.
            FBox.done(0);
            return true;
        }
        return false;
    }
    bool closed = false;

private:
    QMessageBox& FBox;
};

QString CaptionOf(TMsgKind kind) {
    switch (kind) {
    case TMsgKind::Information: return QStringLiteral("Information");
    case TMsgKind::Warning: return QStringLiteral("Warning");
    case TMsgKind::Error: return QStringLiteral("Error");
    case TMsgKind::Confirmation: return QStringLiteral("Confirm");
    }
    return {};
}

}  // namespace

TMsgAnswer TMessageBox::Show(QWidget* parent, TMsgKind kind, const QString& text, TMsgButtons buttons) {
    // Example: a Confirmation with no buttons gets Yes|No, and a Warning with no buttons gets OK.
    if (!buttons) buttons = kind == TMsgKind::Confirmation ? (TMsgButton::Yes | TMsgButton::No) : TMsgButtons(TMsgButton::OK);
    // The provider receives the buttons after this defaulting, not the raw argument.
    if (Provider()) return Provider()(kind, text, buttons);

    QMessageBox box(parent);
    box.setWindowTitle(CaptionOf(kind));
    box.setText(text);
    // PlainText keeps text containing "<" from being read as HTML.
    box.setTextFormat(Qt::PlainText);
    switch (kind) {
    case TMsgKind::Information: box.setIcon(QMessageBox::Information); break;
    case TMsgKind::Warning: box.setIcon(QMessageBox::Warning); break;
    case TMsgKind::Error: box.setIcon(QMessageBox::Critical); break;
    case TMsgKind::Confirmation: box.setIcon(QMessageBox::Question); break;
    }
    struct Pair { TMsgButton ours; QMessageBox::StandardButton qt; TMsgAnswer answer; };
    static const Pair pairs[] = {
        {TMsgButton::Yes, QMessageBox::Yes, TMsgAnswer::Yes},
        {TMsgButton::No, QMessageBox::No, TMsgAnswer::No},
        {TMsgButton::OK, QMessageBox::Ok, TMsgAnswer::OK},
        {TMsgButton::Cancel, QMessageBox::Cancel, TMsgAnswer::Cancel},
        {TMsgButton::NoToAll, QMessageBox::NoToAll, TMsgAnswer::NoToAll},
        {TMsgButton::YesToAll, QMessageBox::YesToAll, TMsgAnswer::YesToAll},
    };
    for (const Pair& p : pairs)
        if (buttons.testFlag(p.ours)) box.addButton(p.qt);
    CloseWithoutAnswer closer(box);
    box.installEventFilter(&closer);
    box.exec();
    box.removeEventFilter(&closer);
    const QAbstractButton* clicked = box.clickedButton();
    // A close reported by the filter, or an exec that ended without a click, both give None.
    if (closer.closed || !clicked) return TMsgAnswer::None;
    // const_cast is needed because QMessageBox::standardButton takes a non-const pointer.
    const QMessageBox::StandardButton which = box.standardButton(const_cast<QAbstractButton*>(clicked));
    for (const Pair& p : pairs)
        if (p.qt == which) return p.answer;
    return TMsgAnswer::None;
}

void TMessageBox::setAnswerProvider(AnswerProvider provider) { Provider() = std::move(provider); }
bool TMessageBox::hasAnswerProvider() { return bool(Provider()); }

// Returns the runner's result when one is set, otherwise the value of dialog.exec().
int ExecModal(QDialog& dialog) {
    if (Runner()) return Runner()(dialog);
    return dialog.exec();
}
void SetModalRunner(ModalRunner runner) { Runner() = std::move(runner); }

bool OpenUrlWithDesktop(const QUrl& url) {
    if (Opener()) return Opener()(url);
    return QDesktopServices::openUrl(url);
}
void SetUrlOpener(UrlOpener opener) { Opener() = std::move(opener); }
