// The chunk list behind write-blocked output.
#include "outqueue.h"

#include <cstring>

#include "os.h"

// Small appends share a chunk of this size; a larger one gets a chunk of its own size.
constexpr long ChunkBytes = 65536;
// The most one vector element describes (its length is an int).
constexpr long MaxElementBytes = 1l << 30;

bool OutputQueue::Append(const void *bytes, long length) {
    if (length <= 0) return true;
    const auto *from = static_cast<const uint8_t *>(bytes);
    long left = length;
    if (tail_ && tail_->end < tail_->capacity) {
        long take = tail_->capacity - tail_->end;
        if (take > left) take = left;
        memcpy(tail_->bytes + tail_->end, from, static_cast<size_t>(take));
        from += take;
        tail_->end += take;
        left -= take;
    }
    if (left > 0) {
        long capacity = left > ChunkBytes ? left : ChunkBytes;
        auto *chunk = static_cast<Chunk *>(xalloc(offsetof(Chunk, bytes) + capacity));
        if (!chunk) {
            // Take back what went into the tail, so the stream is never cut short silently.
            if (tail_) tail_->end -= length - left;
            return false;
        }
        chunk->next = nullptr;
        chunk->capacity = capacity;
        chunk->start = 0;
        chunk->end = left;
        memcpy(chunk->bytes, from, static_cast<size_t>(left));
        if (tail_)
            tail_->next = chunk;
        else
            head_ = chunk;
        tail_ = chunk;
    }
    bytes_ += length;
    copied_ += length;
    return true;
}

int OutputQueue::Describe(SocketIoVec *vector, int max, long limit, long *described) const {
    int n = 0;
    for (const Chunk *c = head_; c && n < max && limit > 0; c = c->next) {
        long take = c->end - c->start;
        if (take > limit) take = limit;
        if (take > MaxElementBytes) take = MaxElementBytes;
        vector[n].base = c->bytes + c->start;
        vector[n].length = static_cast<int>(take);
        n++;
        limit -= take;
        *described += take;
        if (take < c->end - c->start) break;
    }
    return n;
}

void OutputQueue::Consume(long length) {
    if (length > bytes_) length = bytes_;
    bytes_ -= length;
    while (length > 0 && head_) {
        long take = head_->end - head_->start;
        if (take > length) {
            head_->start += length;
            return;
        }
        length -= take;
        Chunk *done = head_;
        head_ = done->next;
        if (!head_) tail_ = nullptr;
        xrelease(done);
    }
}

void OutputQueue::Clear() {
    while (Chunk *c = head_) {
        head_ = c->next;
        xrelease(c);
    }
    tail_ = nullptr;
    bytes_ = 0;
}
