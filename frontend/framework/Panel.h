// A page or area of the main window; one class so the style sheet can frame
// them alike.
#pragma once

#include <QFrame>

class TPanel : public QFrame {
    Q_OBJECT
public:
    explicit TPanel(QWidget* parent = nullptr, const QString& name = QString());
};
