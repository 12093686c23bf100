// Output a socket could not take yet, kept as a list of chunks. Bytes are copied in once when
// they are appended and never moved again: a write takes bytes off the front by advancing the
// first chunk, so a client whose output piles up costs each blocked write only its own bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "os.h"

class OutputQueue {
public:
    OutputQueue() = default;
    OutputQueue(const OutputQueue &) = delete;
    OutputQueue &operator=(const OutputQueue &) = delete;
    ~OutputQueue() { Clear(); }

    long Bytes() const { return bytes_; }
    bool Empty() const { return bytes_ == 0; }
    // Bytes copied in since the queue was created (statistics and tests).
    long BytesCopied() const { return copied_; }

    // Appends a copy of the bytes. False when memory ran out (the queue then holds what it held
    // before).
    bool Append(const void *bytes, long length);
    // Describes the first bytes in at most max elements and at most limit bytes; returns the
    // number of elements and adds their length to *described.
    int Describe(SocketIoVec *vector, int max, long limit, long *described) const;
    // Drops length bytes (at most Bytes()) from the front.
    void Consume(long length);
    void Clear();

private:
    struct Chunk {
        Chunk *next;
        long capacity;
        long start; // first byte not yet written
        long end;   // one past the last byte queued
        uint8_t bytes[1];
    };
    Chunk *head_ = nullptr;
    Chunk *tail_ = nullptr;
    long bytes_ = 0;
    long copied_ = 0;
};
