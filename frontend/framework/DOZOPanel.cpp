/*
 * Builds a frameless panel, and names it only when a name is given.
 */
#include "frontend/framework/DOZOPanel.h"

TGSFRPanel::TGSFRPanel(QWidget* parent, const QString& name) : QFrame(parent) {
    if (!name.isEmpty()) setObjectName(name);
    setFrameShape(QFrame::NoFrame);
}
