// A page or area of the main window; one class so the style sheet can frame
// them alike.
#pragma once

#include <QFrame>

class TGSFRPanel : public QFrame {
    Q_OBJECT
public:
    explicit TGSFRPanel(QWidget* parent = nullptr, const QString& name = QString());
};
