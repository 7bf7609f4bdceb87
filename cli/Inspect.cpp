#include "cli/Inspect.h"

#include "cli/Json.h"

#include "engine/core/EngineAbi.h"
#include "engine/core/Exceptions.h"
#include "engine/core/FileEx.h"
#include "engine/core/UString.h"
#include "engine/jet/FileHeader.h"
#include "engine/jet/JetRecords.h"
#include "engine/jet/MdbFile.h"
#include "engine/jet/MdbJ3File.h"
#include "engine/jet/MdbJ4File.h"
#include "engine/jet/TableDesc.h"
#include "engine/repair/Repairer.h"

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace jmcli {
namespace {

// What the engine sends while inspecting: the report cells of the row being
// decoded.
struct InspectContext {
    std::vector<std::u16string>* cells = nullptr;
};

std::int32_t InspectCallback(std::uint32_t code, const void* payload, std::uintptr_t userData) {
    auto& context = *reinterpret_cast<InspectContext*>(userData);
    if (code == jm::kMsgReportCell && payload && context.cells)
        context.cells->emplace_back(static_cast<const char16_t*>(payload));
    return 0;
}

struct Definition {
    std::uint64_t offset = 0;
    int pageType = -1;
    int tableType = 0;
    bool readable = false;
    jm::CTableDesc table;
    jm::CDataPageArray* group = nullptr;
};

// Decodes the rows of a definition's group, live or deleted ones, handing
// each decoded row (its report texts) to emit. Returns the number of rows.
template <typename Emit>
std::size_t DecodeRows(jm::CMDBFile& reader, Definition& definition, InspectContext& context, bool deleted,
                       Emit&& emit) {
    if (!definition.readable || !definition.group) return 0;
    std::size_t count = 0;
    std::vector<std::uint8_t> bytes;
    std::vector<std::u16string> cells;
    context.cells = &cells;
    for (const auto& page : *definition.group) {
        const unsigned rows = reader.ReadRowCount(page->m_offset);
        for (unsigned i = 0; i < rows; ++i) {
            jm::CRowSlot slot;
            if (!reader.ReadRowBytes(page->m_offset, i, bytes, &slot)) continue;
            // A slot that only points to the row's new place holds no row.
            if (slot.IsOverflowPointer() || slot.IsDeleted() != deleted) continue;
            cells.clear();
            if (!reader.TransferRow(definition.table, bytes, nullptr)) continue;
            emit(cells);
            ++count;
        }
    }
    context.cells = nullptr;
    return count;
}

std::string TableTypeText(int type) { return type ? std::string(1, static_cast<char>(type)) : std::string(); }

}  // namespace

int RunInspect(const CliOptions& options, std::ostream& out, std::ostream& diagnostics) {
    jm::CFileEx file;
    try {
        file.Open(jm::FromUtf8(options.source));
    } catch (const jm::CFileException& e) {
        diagnostics << "jetmend-cli: cannot open '" << options.source << "': " << jm::ToUtf8(e.GetErrorMessage())
                    << '\n';
        return 1;
    }

    // The scans run without a callback: nothing asks them to stop, and a
    // silent scan skips stretches without a page candidate (several times
    // faster than answering a stop question at every offset).
    InspectContext context;
    jm::CRepairer repairer(nullptr, reinterpret_cast<std::uintptr_t>(&context));
    // Indexes are not shown, and reading them would only advance name counters.
    repairer.m_options.m_bRecoverIndex = 0;
    repairer.m_nCodePage = options.codePage;

    jm::CMDBJ3File jet3(&repairer, &file);
    jm::CMDBJ4File jet4(&repairer, &file);
    const std::int32_t jet3Pages = jet3.ScanPages(0);
    const std::int32_t jet4Pages = jet4.ScanPages(33);
    // From here on the callback collects the cells of decoded rows.
    repairer.m_pfnCallback = &InspectCallback;
    jm::CMDBFile& reader = *jm::SelectReader(&jet3, &jet4);
    std::vector<std::uint8_t> firstPage(0x1000);
    firstPage.resize(file.ReadAt(0, firstPage.data(), firstPage.size()));
    const jm::FileHeaderInfo header = jm::ReadFileHeader(firstPage.data(), firstPage.size());
    const std::string formatText = jm::ToUtf8(jm::DescribeFileFormat(header));
    const std::string protectionText = jm::ToUtf8(jm::DescribeProtection(header));
    auto formatKey = [](jm::FileFormat format) {
        switch (format) {
            case jm::FileFormat::Jet3: return "jet3";
            case jm::FileFormat::Jet4: return "jet4";
            case jm::FileFormat::Ace: return "ace";
            case jm::FileFormat::Unknown: break;
        }
        return "unknown";
    };
    auto protectionKey = [](jm::FileProtection protection) {
        switch (protection) {
            case jm::FileProtection::Password: return "password";
            case jm::FileProtection::EncodedPages: return "encoded";
            case jm::FileProtection::Encrypted: return "encrypted";
            case jm::FileProtection::None: break;
        }
        return "none";
    };

    std::ofstream jsonFile;
    std::ostream* jsonOut = nullptr;
    if (options.inspectJson == "-") {
        jsonOut = &out;
    } else if (!options.inspectJson.empty()) {
        jsonFile.open(options.inspectJson, std::ios::out | std::ios::trunc | std::ios::binary);
        if (!jsonFile) {
            diagnostics << "jetmend-cli: cannot write '" << options.inspectJson << "'\n";
            return 2;
        }
        jsonOut = &jsonFile;
    }
    // The text report goes to standard output unless the JSON does; with a
    // JSON file it is a summary without the rows.
    const bool text = jsonOut != &out;
    const bool textRows = text && !jsonOut;

    std::unique_ptr<JsonWriter> json;
    if (jsonOut) {
        json = std::make_unique<JsonWriter>(*jsonOut);
        json->BeginObject();
        json->Key("version");
        json->Number(static_cast<long long>(reader.JetVersion()));
        json->Key("format");
        json->String(std::string(formatKey(header.format)));
        json->Key("version_code");
        json->Number(static_cast<long long>(header.versionCode));
        json->Key("format_text");
        json->String(formatText);
        json->Key("protection");
        json->String(std::string(protectionKey(header.protection)));
        json->Key("protection_text");
        json->String(protectionText);
        json->Key("pages");
        json->BeginObject();
        json->Key("jet3");
        json->Number(static_cast<long long>(jet3Pages));
        json->Key("jet4");
        json->Number(static_cast<long long>(jet4Pages));
        json->EndObject();
        json->Key("definitions");
        json->BeginArray();
    }
    if (text) {
        out << "Source: " << options.source << '\n' << "Format: " << formatText << '\n';
        if (!protectionText.empty()) out << "Protection: " << protectionText << '\n';
        out
            << "Pages recognised: Jet 3 " << jet3Pages << ", Jet 4 " << jet4Pages << '\n'
            << "Read as: Jet " << reader.JetVersion() << " (" << reader.PageSize() << "-byte pages)\n"
            << "Definitions: " << reader.Pages().TableDefs().size() << '\n';
    }

    const auto& definitions = reader.Pages().TableDefs();
    for (const auto& page : definitions) {
        Definition definition;
        definition.offset = page->m_offset;
        std::uint8_t pageType = 0;
        if (reader.ReadAt(definition.offset, &pageType, 1) == 1) definition.pageType = pageType;
        definition.tableType = reader.GetTableDefType(definition.offset);
        definition.readable = reader.ReadTableDef(definition.offset, definition.table);
        // Every column takes part in the decoding and the report.
        for (auto& column : definition.table.m_columns)
            if (column) column->m_created = 1;
        definition.group = reader.Pages().FindPageGroup(definition.offset);

        if (json) {
            json->BeginObject();
            json->Key("offset");
            json->Number(static_cast<unsigned long long>(definition.offset));
            json->Key("page_type");
            json->Number(static_cast<long long>(definition.pageType));
            json->Key("table_type");
            json->String(TableTypeText(definition.tableType));
            json->Key("columns");
            json->BeginArray();
            for (const auto& column : definition.table.m_columns) {
                if (!column) continue;
                json->BeginObject();
                json->Key("name");
                json->String(column->m_name);
                json->Key("type");
                json->Number(static_cast<long long>(column->m_type));
                json->Key("length");
                json->Number(static_cast<long long>(column->m_length));
                json->EndObject();
            }
            json->EndArray();
        }
        if (text) {
            out << "\nDefinition at offset " << definition.offset << " (page "
                << definition.offset / reader.PageSize()
                << (definition.offset % reader.PageSize() ? ", not page-aligned" : "") << "): page type "
                << definition.pageType << ", table type '" << TableTypeText(definition.tableType) << "'"
                << (definition.readable ? "" : ", unreadable") << '\n';
            for (const auto& column : definition.table.m_columns) {
                if (!column) continue;
                out << "  column " << column->m_columnNumber << " " << jm::ToUtf8(column->m_name) << ": type "
                    << column->m_type << ", length " << column->m_length << '\n';
            }
            if (!definition.group) out << "  no data pages\n";
            else out << "  " << definition.group->size() << " data pages\n";
        }

        for (const bool deleted : {false, true}) {
            if (json) {
                json->Key(deleted ? "deleted_rows" : "rows");
                json->BeginArray();
            }
            const std::size_t rows = DecodeRows(reader, definition, context, deleted,
                                                [&](const std::vector<std::u16string>& cells) {
                                                    if (json) {
                                                        json->BeginArray();
                                                        for (const auto& cell : cells) json->String(cell);
                                                        json->EndArray();
                                                    }
                                                    if (textRows) {
                                                        out << (deleted ? "  deleted row:" : "  row:");
                                                        for (const auto& cell : cells)
                                                            out << " [" << jm::ToUtf8(cell) << "]";
                                                        out << '\n';
                                                    }
                                                });
            if (json) json->EndArray();
            if (text) out << "  " << rows << (deleted ? " deleted rows\n" : " live rows\n");
        }
        if (json) json->EndObject();
    }

    // Row pages whose owner definition was not found: a repair turns them
    // into tables of their own (matched to a definition, or with columns
    // made from their rows).
    if (text) {
        for (const auto& [owner, group] : reader.Pages().Groups()) {
            if (owner == 0 || owner == reader.PageOffset(1) || owner == reader.PageOffset(jm::kLongValueOwner))
                continue;
            if (reader.Pages().FindTableDef(owner)) continue;
            std::size_t rows = 0;
            for (const auto& page : *group) rows += reader.ReadRowCount(page->m_offset);
            out << "\nRow pages naming offset " << owner << " as owner, no definition there: " << group->size()
                << " pages, " << rows << " row slots\n";
        }
    }

    if (json) {
        json->EndArray();
        json->EndObject();
        *jsonOut << '\n';
        jsonOut->flush();
        if (!*jsonOut) {
            diagnostics << "jetmend-cli: writing '" << options.inspectJson << "' failed\n";
            return 2;
        }
    }
    return jet3Pages + jet4Pages > 0 ? 0 : 1;
}

}  // namespace jmcli
