#pragma once
// The look the check and download windows share: an information icon beside
// the message, one button at the bottom right.
class QDialog;
class QLabel;
class QPushButton;

namespace updates {

// Makes the icon and the rich-text message label "labMsg" (links open with the
// desktop's handler) and lays them out over the button. Returns the label.
QLabel* BuildMessageLayout(QDialog* form, QPushButton* button);

}  // namespace updates
