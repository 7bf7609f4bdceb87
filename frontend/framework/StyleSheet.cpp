/*
 * Returns the suite's one style sheet text. Panels and labels are selected by object name and
 * buttons by their "skin" dynamic property.
 */
#include "frontend/framework/StyleSheet.h"

QString SuiteStyleSheet() {
    // Qt matches property selectors when a widget is polished, so a changed "skin" value shows
    // only after the widget is polished again.
    return QStringLiteral(R"(
TPanel#palHeader { background: #1f4e79; }
TPanel#palFooter { border-top: 1px solid #c8d2dc; }
QPushButton[skin="tabbutton"] {
    color: #ffffff; background: transparent; border: none;
    padding: 8px 18px; font-weight: bold; min-width: 90px;
}
QPushButton[skin="tabbutton"]:hover { background: #2e6aa3; }
QPushButton[skin="tabbutton"]:checked { background: #f3f6f9; color: #1f4e79; }
QPushButton[skin="tabbutton"]:focus { text-decoration: underline; }
QPushButton[skin="subtabbutton"] {
    background: #e4eaf0; border: 1px solid #c8d2dc; padding: 5px 14px; min-width: 110px;
}
QPushButton[skin="subtabbutton"]:checked { background: #ffffff; border-bottom-color: #ffffff; color: #1f4e79; }
QPushButton[skin="startbutton"] {
    background: #2e7d32; color: #ffffff; font-weight: bold;
    border: 1px solid #1b5e20; border-radius: 3px; padding: 6px 16px;
}
QPushButton[skin="startbutton"]:disabled { background: #9fbfa1; border-color: #9fbfa1; }
QPushButton[skin="stopbutton"] {
    background: #c62828; color: #ffffff; font-weight: bold;
    border: 1px solid #8e0000; border-radius: 3px; padding: 6px 16px;
}
QLabel#labTitle { font-size: 18pt; font-weight: bold; color: #1f4e79; }
QPlainTextEdit#txtRepairLog { font-family: monospace; }
)");
}
