/*
 * Builds the frameless panel frame, naming it only when given a name.
 */
#include "frontend/framework/Panel.h"

TPanel::TPanel(QWidget* parent, const QString& name) : QFrame(parent) {
    if (!name.isEmpty()) setObjectName(name);
    setFrameShape(QFrame::NoFrame);
}
