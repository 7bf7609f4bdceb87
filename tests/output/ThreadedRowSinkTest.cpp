// Rows written on a second thread: the receiver sees the same calls in the
// same order as when it takes the rows itself, refusals are counted at the
// flush, and a whole repair writes the same database either way.
#include "engine/output/ThreadedRowSink.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/Exceptions.h"
#include "engine/core/Options.h"
#include "engine/core/UString.h"
#include "engine/repair/Repairer.h"
#include "tests/support/TestSupport.h"
#include "tools/GeneratedDatabase.h"

using namespace jm;
namespace fs = std::filesystem;

namespace {

// Writes down every call; refuses the values and rows it is told to.
class RecordingSink : public CRowSink {
public:
    std::vector<std::string> calls;
    void BeginRecord() override {
        calls.push_back("begin");
        m_refuseRow = false;
    }
    void SetValue(std::size_t i, const Variant& value) override {
        if (value == Variant::FromText(u"refused value")) throw CException();
        m_refuseRow = m_refuseRow || value == Variant::FromText(u"refused row");
        calls.push_back(std::to_string(i) + "=" + Describe(value));
    }
    void StoreRecord() override {
        if (m_refuseRow) throw CException();
        calls.push_back("store");
    }

private:
    bool m_refuseRow = false;

    static std::string Describe(const Variant& value) {
        switch (value.kind()) {
        case Variant::Kind::Text: return "text:" + ToUtf8(value.AsText());
        case Variant::Kind::Bytes: return "bytes:" + std::to_string(value.AsBytes().size());
        case Variant::Kind::Int32: return "int:" + std::to_string(value.AsInt32());
        case Variant::Kind::Null: return "null";
        default: return "other";
        }
    }
};

// Rows of changing kinds and sizes, some refused, handed to a sink.
std::uint32_t Feed(CRowSink& sink) {
    // As the row decoder does: a refused value leaves the row.
    auto set = [&](std::size_t i, const Variant& value) {
        try {
            sink.SetValue(i, value);
        } catch (const CException&) {
        }
    };
    std::uint32_t handedOver = 0;
    for (int r = 0; r < 300; ++r) {
        sink.BeginRecord();
        if (r % 7 == 3) set(0, Variant::FromText(u"refused row"));
        else set(0, Variant::FromText(std::u16string(static_cast<std::size_t>(r % 50), u'x')));
        set(1, r % 5 == 0 ? Variant() : Variant::FromInt32(r));
        set(2, r % 11 == 0 ? Variant::FromText(u"refused value")
                           : Variant::FromBytes(std::vector<std::uint8_t>(static_cast<std::size_t>(r * 37 % 3000))));
        if (r % 3 == 0) set(3, Variant::FromText(u"only some rows"));
        try {
            sink.StoreRecord();
            ++handedOver;
        } catch (const CException&) {
        }
    }
    return handedOver;
}

TEST(ThreadedRowSink, ReceiverSeesTheDirectCallsInOrderAndRefusalsCountAtTheFlush) {
    RecordingSink direct;
    const std::uint32_t storedDirectly = Feed(direct);
    ASSERT_LT(storedDirectly, 300u);

    // Bounds small enough that the decoding side waits for the writer.
    for (const auto& [rows, bytes] : {std::pair<std::size_t, std::size_t>{1, 1}, {3, 2000}, {128, 4u << 20}}) {
        SCOPED_TRACE(std::to_string(rows) + " rows, " + std::to_string(bytes) + " bytes");
        RecordingSink receiver;
        {
            CThreadedRowSink threaded(receiver, rows, bytes);
            EXPECT_EQ(Feed(threaded), 300u) << "nothing is refused on the decoding side";
            EXPECT_EQ(300u - threaded.Flush(), storedDirectly);
            EXPECT_EQ(threaded.Flush(), 0u) << "each refusal is counted once";
            EXPECT_EQ(receiver.calls, direct.calls);
            Feed(threaded);  // left for the end of the sink's life
        }
        EXPECT_EQ(receiver.calls.size(), 2 * direct.calls.size());
    }
}

// Two files that differ at most in the pages of the catalogue table, whose
// rows carry the time the database was made.
void ExpectSameDatabase(const fs::path& a, const fs::path& b) {
    const auto x = jmtest::ReadFileBytes(a), y = jmtest::ReadFileBytes(b);
    ASSERT_EQ(x.size(), y.size());
    constexpr std::size_t kPage = 4096;
    std::size_t differing = 0;
    for (std::size_t at = 0; at < x.size(); at += kPage) {
        if (std::equal(x.begin() + static_cast<long>(at), x.begin() + static_cast<long>(at + kPage),
                       y.begin() + static_cast<long>(at)))
            continue;
        ++differing;
        // A data page (type 1) of the catalogue, whose definition is page 2.
        const bool catalogue = x[at] == 1 && x[at + 4] == 2 && x[at + 5] == 0 && x[at + 6] == 0 && x[at + 7] == 0;
        EXPECT_TRUE(catalogue) << "page " << at / kPage << " differs";
    }
    EXPECT_LE(differing, 2u);
}

TEST(ThreadedRowSink, RepairWritesTheSameDatabaseWithAndWithoutTheSecondThread) {
    jmtest::TempDir dir;
    const fs::path source = dir / "generated.mdb";
    jmtools::WriteGeneratedDatabase(source, 3u << 20, 7);
    for (const bool secondThread : {false, true}) {
        CRepairer repairer;
        repairer.m_bSecondThread = secondThread;
        std::uint8_t record[kOptionsRecordSize];
        COptions::StoreRecord(record, true, true, true, false, false, true, 2);
        const fs::path output = dir / (secondThread ? "threaded.mdb" : "direct.mdb");
        EXPECT_EQ(repairer.Repair(record, FromUtf8(source.string()), FromUtf8(output.string())), 1);
    }
    ExpectSameDatabase(dir / "direct.mdb", dir / "threaded.mdb");
}

}  // namespace
