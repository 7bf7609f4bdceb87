// Answers the framework's message boxes and modal windows in tests, and
// records what would have been shown or opened.
#pragma once

#include "frontend/framework/MessageBox.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <deque>
#include <functional>
#include <vector>

struct ShownMessage {
    TMsgKind kind;
    QString text;
    TMsgButtons buttons;
};

class ModalScript {
public:
    ModalScript() {
        TMessageBox::setAnswerProvider([this](TMsgKind kind, const QString& text, TMsgButtons buttons) {
            messages.push_back({kind, text, buttons});
            if (!answers.empty()) {
                const TMsgAnswer a = answers.front();
                answers.pop_front();
                return a;
            }
            return kind == TMsgKind::Confirmation ? TMsgAnswer::Yes : TMsgAnswer::OK;
        });
        SetModalRunner([this](QDialog& dialog) {
            dialogs << dialog.objectName();
            return onDialog ? onDialog(dialog) : int(QDialog::Rejected);
        });
        SetUrlOpener([this](const QUrl& url) {
            opened << url;
            return openSucceeds;
        });
    }
    ~ModalScript() {
        TMessageBox::setAnswerProvider({});
        SetModalRunner({});
        SetUrlOpener({});
    }
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;

    QStringList texts() const {
        QStringList list;
        for (const ShownMessage& m : messages) list << m.text;
        return list;
    }

    std::deque<TMsgAnswer> answers;       // next answers, in order; then Yes / OK
    std::vector<ShownMessage> messages;   // every message box, in order
    std::function<int(QDialog&)> onDialog;  // decides modal windows; default Rejected
    QStringList dialogs;                  // objectName of every modal window run
    QList<QUrl> opened;                   // addresses handed to the desktop
    bool openSucceeds = true;
};
