/*
 * Supplies the two fixed sets of search-window texts, one per repair program; each Filter holds a
 * description and mask pair that FormCreate splits at "|" into a file-name item and its masks.
 */
#include "frontend/search/SearchTexts.h"

TSearchTexts TSearchTexts::Access()
{
    return {QStringLiteral("Search for source Access databases to be repaired"),
            QStringLiteral("Microsoft Access databases (*.mdb;*.accdb)|*.mdb;*.accdb"),
            QStringLiteral("Select or input the folder where to search files"),
            QStringLiteral("Browse and select the folder where to search files")};
}

TSearchTexts TSearchTexts::Dbf()
{
    return {QStringLiteral("Search for DBF database files to be repaired"), QStringLiteral("DBF files (*.dbf)|*.dbf"),
            QStringLiteral("Select or input the folder where file is searched"),
            QStringLiteral("Browse and select the folder where file is searched")};
}
