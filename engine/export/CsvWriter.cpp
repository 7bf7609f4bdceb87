/*
 * Writes an export as a folder of CSV files plus schema.json, behind the ExportWriter interface.
 * BeginTable picks a file name that stays unique under ASCII case folding, opens the file and
 * writes the header row. Each WriteRow turns its values into cells with ToCell and appends one
 * CRLF-ended line, and EndTable closes the file. Table descriptions and the queries passed to
 * WriteQueries are kept until Commit, which builds schema.json from them before committing the
 * TemporaryOutput folder. Any file failure during a table is thrown as ExportError naming the
 * table begun last.
 */
#include "engine/export/CsvWriter.h"

#include <charconv>
#include <cstdio>
#include <set>

#include "engine/core/UString.h"
#include "engine/export/ExportCell.h"
#include "engine/export/TemporaryOutput.h"
#include "engine/export/ValueText.h"

namespace jm {

// Works on the UTF-8 bytes one at a time, so only ASCII bytes are ever replaced and multibyte
// characters pass whole; e.g. "a/b:c" becomes "a_b_c".
std::string CsvFileStem(const std::u16string& table) {
    std::string stem;
    for (char c : ToUtf8(table)) {
        const unsigned char u = static_cast<unsigned char>(c);
        stem += (u < 0x20 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
                 c == '>' || c == '|' || u == 0x7F)
                    ? '_'
                    : c;
    }
    // Cut at a character boundary.
    if (stem.size() > 200) {
        // Byte 200 is the first byte dropped; while it is a UTF-8 continuation byte (10xxxxxx) the
        // cut moves left, e.g. a three-byte character at bytes 199 to 201 is dropped whole and the
        // stem keeps 199 bytes.
        std::size_t cut = 200;
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
        stem.resize(cut);
    }
    // The file name then never starts with a dot: ".." becomes "_..", and an empty table name
    // gives "_".
    if (stem.empty() || stem.front() == '.') stem.insert(0, "_");
    return stem;
}

namespace {

// The return after the switch covers a value outside the listed enumerators.
const char* TypeName(ValueType type) {
    switch (type) {
        case ValueType::Integer: return "integer";
        case ValueType::Real: return "real";
        case ValueType::Decimal: return "decimal";
        case ValueType::Boolean: return "boolean";
        case ValueType::DateTime: return "datetime";
        case ValueType::Date: return "date";
        case ValueType::Text: return "text";
        case ValueType::Binary: return "binary";
    }
    return "binary";
}

std::string JsonString(const std::string& utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') out += '\\', out += c;
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string JsonString(const std::u16string& text) { return JsonString(ToUtf8(text)); }

std::string JsonNames(const std::vector<std::u16string>& names) {
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + JsonString(names[i]);
    return out + "]";
}

class CsvWriter : public ExportWriter {
public:
    CsvWriter(const std::filesystem::path& target, std::string source)
        : m_output(target, TemporaryOutput::Kind::Folder), m_source(std::move(source)) {}
    // Closing here releases the file when an exception leaves a table open; the fclose result is
    // not checked on this path.
    ~CsvWriter() override { CloseFile(); }

    void BeginTable(const ExportTable& table) override {
        std::string stem = CsvFileStem(table.name);
        std::string file = stem + ".csv";
        // File names must differ even where the file system ignores case.
        for (int n = 2; m_usedFiles.count(Folded(file)); ++n) file = stem + "_" + std::to_string(n) + ".csv";
        // Recording the folded name makes later tables collide with it: after "Orders.csv", a
        // table "ORDERS" gets "ORDERS_2.csv" and a third "orders" gets "orders_3.csv".
        m_usedFiles.insert(Folded(file));
        // Pushed before fopen so that Fail, which names m_tables.back(), reports this table even
        // when the file cannot be created.
        m_tables.push_back({table, file});
        m_file = std::fopen((m_output.Path() / file).c_str(), "wb");
        if (!m_file) Fail("cannot create " + file);
        // A 64 KiB full buffer, so each row's fwrite usually only copies into memory; errors in
        // buffered data surface at fclose in EndTable.
        std::setvbuf(m_file, nullptr, _IOFBF, 1 << 16);
        m_line.clear();
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            if (c) m_line += ',';
            // Header names use the same quoting as text values, so an empty column name is written
            // as "".
            AppendField(ToUtf8(table.columns[c].name), true);
        }
        m_line += "\r\n";
        Flush();
    }

    // values must follow the column order given to BeginTable; their count is not checked against
    // the header.
    void WriteRow(const std::vector<Variant>& values) override {
        m_line.clear();
        for (std::size_t c = 0; c < values.size(); ++c) {
            if (c) m_line += ',';
            // m_cell is reused for every cell; for a Blob it points into values[c], which lives
            // for the whole call.
            ToCell(values[c], m_cell);
            switch (m_cell.kind) {
                // Null leaves the field empty between commas, which is how it differs from empty
                // text, written as "".
                case ExportCell::Kind::Null: break;
                case ExportCell::Kind::Integer: {
                    // 24 bytes hold any 64-bit integer: at most 19 digits plus a sign.
                    char digits[24];
                    m_line.append(digits, std::to_chars(digits, digits + sizeof digits, m_cell.integer).ptr);
                    break;
                }
                case ExportCell::Kind::Real:
                    // A REAL from a single reads back as its shortest text.
                    m_line += ShortestText(m_cell.real);
                    break;
                case ExportCell::Kind::Text: AppendField(m_cell.text, true); break;
                case ExportCell::Kind::Blob:
                    // An empty blob is written as "" so it does not read back as null; other blobs
                    // are written unquoted through HexText.
                    if (m_cell.blob->empty()) m_line += "\"\"";
                    else m_line += HexText(*m_cell.blob);
                    break;
            }
        }
        m_line += "\r\n";
        Flush();
    }

    void EndTable() override {
        // fclose flushes the rows still buffered, so a non-zero result means some of them may be
        // missing from the file.
        if (CloseFile() != 0) Fail("cannot write " + m_tables.back().file);
    }

    // Only stored here; WriteSchema writes them at Commit.
    void WriteQueries(const std::vector<ExportQuery>& queries) override { m_queries = queries; }

    // schema.json is written into the temporary folder first, so a failure while writing it throws
    // before m_output.Commit() runs.
    void Commit() override {
        WriteSchema();
        m_output.Commit();
    }

private:
    struct Written {
        ExportTable table;
        std::string file;
    };
    TemporaryOutput m_output;
    std::string m_source;
    std::vector<Written> m_tables;
    std::vector<ExportQuery> m_queries;
    std::set<std::u16string> m_usedFiles;
    std::FILE* m_file = nullptr;
    std::string m_line;
    ExportCell m_cell;

    // Only ASCII a to z are upper-cased; other letters compare exactly as written.
    static std::u16string Folded(const std::string& name) {
        std::u16string s = FromUtf8(name);
        for (char16_t& c : s)
            if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
        return s;
    }

    [[noreturn]] void Fail(const std::string& why) {
        throw ExportError("table \"" + ToUtf8(m_tables.back().table.name) + "\": " + why);
    }

    // Returns fclose's result, or 0 when no file is open, so calling it twice (EndTable, then the
    // destructor) closes only once.
    int CloseFile() {
        if (!m_file) return 0;
        const int result = std::fclose(m_file);
        m_file = nullptr;
        return result;
    }

    // RFC 4180: a field is quoted when it holds a comma, quote or line
    // break; an empty text is quoted too, so that it differs from null.
    void AppendField(const std::string& text, bool isText) {
        // E.g. the text say "hi", x becomes "say ""hi"", x": the field is wrapped in quotes and
        // each inner quote doubled.
        if (isText && (text.empty() || text.find_first_of(",\"\r\n") != std::string::npos)) {
            m_line += '"';
            for (char c : text) {
                if (c == '"') m_line += '"';
                m_line += c;
            }
            m_line += '"';
        } else {
            m_line += text;
        }
    }

    void Flush() {
        // A short fwrite throws at once, naming the current table's file.
        if (std::fwrite(m_line.data(), 1, m_line.size(), m_file) != m_line.size()) Fail("cannot write " + m_tables.back().file);
    }

    // Builds the whole document in memory from m_source, m_tables and m_queries, with tables in
    // the order they were begun.
    void WriteSchema() {
        std::string json = "{\n  \"source\": " + JsonString(m_source) + ",\n  \"tables\": [";
        for (std::size_t t = 0; t < m_tables.size(); ++t) {
            const ExportTable& table = m_tables[t].table;
            json += t ? ",\n    {" : "\n    {";
            json += "\"name\": " + JsonString(table.name) + ", \"file\": " + JsonString(m_tables[t].file) + ",\n     \"columns\": [";
            for (std::size_t c = 0; c < table.columns.size(); ++c) {
                const ExportColumn& column = table.columns[c];
                json += (c ? ",\n       " : "\n       ");
                json += "{\"name\": " + JsonString(column.name) + ", \"type\": \"" + TypeName(column.type) +
                        "\", \"source_type\": " + JsonString(column.sourceType) +
                        ", \"length\": " + std::to_string(column.length);
                // decimals appears only for Decimal columns with a non-zero scale.
                if (column.type == ValueType::Decimal && column.decimals)
                    json += ", \"decimals\": " + std::to_string(column.decimals);
                json += "}";
            }
            json += "],\n     \"indexes\": [";
            for (std::size_t i = 0; i < table.indexes.size(); ++i) {
                const ExportIndex& index = table.indexes[i];
                std::vector<std::u16string> names;
                std::string order = "[";
                for (std::size_t k = 0; k < index.columns.size(); ++k) {
                    // index.columns holds positions into table.columns, and order lists "asc" or
                    // "desc" in the same order as the names.
                    names.push_back(table.columns[index.columns[k].column].name);
                    order += std::string(k ? ", " : "") + (index.columns[k].descending ? "\"desc\"" : "\"asc\"");
                }
                json += (i ? ",\n       " : "\n       ");
                // A primary index is reported as unique too, whatever index.unique holds.
                json += "{\"name\": " + JsonString(index.name) + ", \"columns\": " + JsonNames(names) +
                        ", \"order\": " + order + "], \"primary\": " + (index.primary ? "true" : "false") +
                        ", \"unique\": " + (index.unique || index.primary ? "true" : "false") + "}";
            }
            json += "],\n     \"foreign_keys\": [";
            for (std::size_t f = 0; f < table.foreignKeys.size(); ++f) {
                const ExportForeignKey& fk = table.foreignKeys[f];
                json += (f ? ",\n       " : "\n       ");
                json += "{\"name\": " + JsonString(fk.name) + ", \"columns\": " + JsonNames(fk.columns) +
                        ", \"references\": " + JsonString(fk.referencedTable) +
                        ", \"referenced_columns\": " + JsonNames(fk.referencedColumns) +
                        ", \"on_update_cascade\": " + (fk.cascadeUpdate ? "true" : "false") +
                        ", \"on_delete_cascade\": " + (fk.cascadeDelete ? "true" : "false") + "}";
            }
            json += "]}";
        }
        json += "\n  ],\n  \"queries\": [";
        for (std::size_t q = 0; q < m_queries.size(); ++q)
            json += (q ? ",\n    " : "\n    ") + std::string("{\"name\": ") + JsonString(m_queries[q].name) +
                    ", \"sql\": " + JsonString(m_queries[q].sql) + "}";
        json += "\n  ]\n}\n";
        std::FILE* file = std::fopen((m_output.Path() / "schema.json").c_str(), "wb");
        if (!file) throw ExportError("cannot create schema.json");
        // The file is closed even when fwrite fell short, and either failure throws.
        const bool written = std::fwrite(json.data(), 1, json.size(), file) == json.size();
        if (std::fclose(file) != 0 || !written) throw ExportError("cannot write schema.json");
    }
};

}  // namespace

std::unique_ptr<ExportWriter> MakeCsvWriter(const std::filesystem::path& target, const std::string& source) {
    return std::make_unique<CsvWriter>(target, source);
}

}  // namespace jm
