#include "engine/output/ThreadedRowSink.h"

#include <algorithm>
#include <exception>

#include "engine/core/Exceptions.h"

namespace jm {

namespace {

constexpr std::size_t kKeptBytes = 16384;

std::size_t HeldBytes(const Variant& value) {
    if (value.kind() == Variant::Kind::Text) return 2 * value.AsText().size();
    if (value.kind() == Variant::Kind::Bytes) return value.AsBytes().size();
    return 0;
}

}  // namespace

CThreadedRowSink::CThreadedRowSink(CRowSink& receiver, std::size_t maxRows, std::size_t maxBytes)
    : m_receiver(receiver), m_maxBytes(maxBytes), m_ring(maxRows > 0 ? maxRows : 1) {
    m_wakeBatch = std::max<std::size_t>(1, m_ring.size() / 4);
    m_writer = std::thread([this] { WriteRows(); });
}

CThreadedRowSink::~CThreadedRowSink() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
    }
    m_rowsReady.notify_one();
    m_writer.join();
}

bool CThreadedRowSink::RoomForNextRow() const {
    // A row larger than the byte bound still goes alone.
    return m_queued == 0 || (m_queued < m_ring.size() && m_queuedBytes < m_maxBytes);
}

bool CThreadedRowSink::WriterHasWork() const {
    if (m_queued == 0) return false;
    // A full batch, a large value, or a decoding thread that waits.
    return m_queued >= m_wakeBatch || m_queuedBytes >= m_maxBytes / 2 || m_producerWaiting || m_draining ||
           m_closing;
}

void CThreadedRowSink::BeginRecord() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!RoomForNextRow()) {
        m_producerWaiting = true;
        if (m_writerWaiting) m_rowsReady.notify_one();
        m_roomFree.wait(lock, [&] { return RoomForNextRow(); });
        m_producerWaiting = false;
    }
    m_filling = &m_ring[(m_first + m_queued) % m_ring.size()];
    m_filling->count = 0;
    m_filling->bytes = 0;
}

void CThreadedRowSink::SetValue(std::size_t i, const Variant& value) {
    if (!m_filling) return;
    QueuedRow& row = *m_filling;
    if (row.count == row.values.size()) row.values.emplace_back();
    auto& [position, slot] = row.values[row.count++];
    position = i;
    slot = value;  // reuses the slot's storage when it held a value of the same kind
    row.bytes += HeldBytes(value);
}

void CThreadedRowSink::StoreRecord() {
    if (!m_filling) return;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queuedBytes += m_filling->bytes;
        ++m_queued;
        m_filling = nullptr;
        wake = m_writerWaiting && WriterHasWork();
    }
    if (wake) m_rowsReady.notify_one();
}

std::uint32_t CThreadedRowSink::Flush() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_queued != 0) {
        m_draining = true;
        if (m_writerWaiting) m_rowsReady.notify_one();
        m_roomFree.wait(lock, [&] { return m_queued == 0; });
        m_draining = false;
    }
    const std::uint32_t refused = m_refused;
    m_refused = 0;
    return refused;
}

void CThreadedRowSink::WriteRows() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_writerWaiting = true;
        m_rowsReady.wait(lock, [&] { return WriterHasWork() || m_closing; });
        m_writerWaiting = false;
        if (m_queued == 0) return;  // closing with nothing left
        // Everything queued, then wait for the next batch.
        while (m_queued > 0) {
            QueuedRow& row = m_ring[m_first];
            lock.unlock();
            const bool stored = Store(row);
            // Large values give their storage back, so the reused slots keep
            // little memory however large the values that passed through them.
            for (std::size_t k = 0; k < row.count; ++k)
                if (HeldBytes(row.values[k].second) > kKeptBytes) row.values[k].second = Variant();
            lock.lock();
            if (!stored) ++m_refused;
            m_first = (m_first + 1) % m_ring.size();
            m_queuedBytes -= row.bytes;
            --m_queued;
            // A waiting decoder goes on once half the queue is free, a flush
            // once it is empty.
            const bool decoderMayGoOn = m_producerWaiting && RoomForNextRow() && m_queued <= m_ring.size() / 2;
            const bool flushDone = m_draining && m_queued == 0;
            if (decoderMayGoOn || flushDone) m_roomFree.notify_one();
        }
    }
}

// What the row decoder does with a receiver of its own: a value the
// receiver refuses is left out, a row it refuses is not counted.
bool CThreadedRowSink::Store(QueuedRow& row) {
    try {
        m_receiver.BeginRecord();
        for (std::size_t k = 0; k < row.count; ++k) {
            try {
                m_receiver.SetValue(row.values[k].first, row.values[k].second);
            } catch (const CException&) {
            } catch (const std::exception&) {
            }
        }
        m_receiver.StoreRecord();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace jm
