// Sizes of the search window's layout, shared by its layout and its behaviour.
#pragma once

namespace search_metrics {

constexpr int kAdvOptionsHeight = 131;
constexpr int kMaxNameWidth = 400;  // widest a name or folder column grows to fit its texts
constexpr int kDesignWidth = 749;  // client width the control places are given for
constexpr int kButtonWidth = 100;
constexpr int kButtonHeight = 25;
constexpr int kButtonRowHeight = 41;

}  // namespace search_metrics
