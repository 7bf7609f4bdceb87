// A Jet 4 database of one table "Orders" with many small rows, written by the
// project's own database layer: enough rows make the engine write for long
// and send millions of report cells.
#pragma once

#include <QString>

// Writes `rows` rows; false (with the reason on standard error) when the
// database could not be made.
bool MakeOrdersDatabase(const QString& path, long rows);
