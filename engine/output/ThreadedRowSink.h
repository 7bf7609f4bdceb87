// Stores decoded rows on a second thread: the thread that decodes the
// source hands each row over through a bounded queue and goes on with the
// next one while the writer thread encodes and writes it. Rows reach the
// receiver in the order they were handed over, so the output is the same as
// when the receiver takes them directly. Every call of this sink comes from
// one thread; only the receiver's calls happen on the writer thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/jet/RowSink.h"

namespace jm {

class CThreadedRowSink : public CRowSink {
public:
    // The queue holds at most maxRows rows and, beyond its first row, about
    // maxBytes of text and binary values; a Flush waits for what it holds, so
    // the bounds also bound how long a stopped run waits for its last rows.
    static constexpr std::size_t kMaxRows = 128;
    static constexpr std::size_t kMaxBytes = 4u << 20;
    explicit CThreadedRowSink(CRowSink& receiver, std::size_t maxRows = kMaxRows, std::size_t maxBytes = kMaxBytes);
    ~CThreadedRowSink() override;  // stores what is queued
    CThreadedRowSink(const CThreadedRowSink&) = delete;
    CThreadedRowSink& operator=(const CThreadedRowSink&) = delete;

    void BeginRecord() override;
    void SetValue(std::size_t i, const Variant& value) override;
    void StoreRecord() override;
    // Waits until every row handed over is stored; how many of them the
    // receiver refused since the last flush.
    std::uint32_t Flush() override;

private:
    // One row; the slots are reused, so their values keep their storage and
    // rows of similar values need no new memory.
    struct QueuedRow {
        std::vector<std::pair<std::size_t, Variant>> values;
        std::size_t count = 0;  // values of this row
        std::size_t bytes = 0;  // of its text and binary values
    };

    void WriteRows();
    bool Store(QueuedRow& row);  // false when the receiver refused the row

    CRowSink& m_receiver;
    const std::size_t m_maxBytes;
    std::vector<QueuedRow> m_ring;
    QueuedRow* m_filling = nullptr;  // the row between BeginRecord and StoreRecord

    // The two threads wake each other in batches, not once a row: a wake-up
    // is a system call and a switch of threads, which would cost as much as
    // the row itself.
    bool RoomForNextRow() const;
    bool WriterHasWork() const;

    std::mutex m_mutex;
    std::condition_variable m_rowsReady;  // the writer waits here
    std::condition_variable m_roomFree;   // the decoding thread waits here
    std::size_t m_wakeBatch;              // queued rows that wake the writer
    std::size_t m_first = 0;              // oldest queued row
    std::size_t m_queued = 0;
    std::size_t m_queuedBytes = 0;
    std::uint32_t m_refused = 0;
    bool m_writerWaiting = false;
    bool m_producerWaiting = false;  // for room, or for a flush
    bool m_draining = false;         // a flush waits for every row
    bool m_closing = false;
    std::thread m_writer;
};

}  // namespace jm
