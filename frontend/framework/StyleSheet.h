// The suite's one style sheet. Skinned controls carry their skin name in the
// dynamic property "skin" ("startbutton", "stopbutton", "tabbutton", ...).
#pragma once

#include <QString>

QString SuiteStyleSheet();
