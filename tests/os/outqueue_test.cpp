// The chunk list behind write-blocked output: bytes copied in once, written off the front
// without moving what is left, in the order they came.
#include <gtest/gtest.h>

#include <vector>

#include "outqueue.h"

static std::vector<uint8_t> Pattern(size_t n, unsigned seed) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; i++) bytes[i] = static_cast<uint8_t>(i * 7 + seed);
    return bytes;
}

// Everything the queue holds, in order, as Describe hands it to a vectored write.
static std::vector<uint8_t> Contents(const OutputQueue &q) {
    std::vector<SocketIoVec> vector(1024);
    long described = 0;
    int n = q.Describe(vector.data(), static_cast<int>(vector.size()), q.Bytes(), &described);
    std::vector<uint8_t> out;
    for (int i = 0; i < n; i++) {
        const auto *p = static_cast<const uint8_t *>(vector[i].base);
        out.insert(out.end(), p, p + vector[i].length);
    }
    EXPECT_EQ(described, q.Bytes());
    return out;
}

TEST(OutputQueue, AppendsAreCopiedOnceAndKeptInOrder) {
    OutputQueue q;
    std::vector<uint8_t> expected;
    // Small pieces share chunks, large ones get their own; zeros come through as they are.
    const long sizes[] = {32, 7680, 65536, 1, 200000, 3, 0, 4096};
    unsigned seed = 0;
    for (long size : sizes) {
        std::vector<uint8_t> piece = Pattern(static_cast<size_t>(size), seed++);
        ASSERT_TRUE(q.Append(piece.data(), size));
        expected.insert(expected.end(), piece.begin(), piece.end());
    }
    const std::vector<uint8_t> zeros(3, 0);
    ASSERT_TRUE(q.Append(zeros.data(), 3));
    expected.insert(expected.end(), zeros.begin(), zeros.end());
    EXPECT_EQ(q.Bytes(), static_cast<long>(expected.size()));
    EXPECT_EQ(q.BytesCopied(), static_cast<long>(expected.size()));
    EXPECT_TRUE(Contents(q) == expected);
}

// A slow reader takes a little at a time: what is left stays where it is (its address only
// advances), nothing is copied again, and the bytes come out in order.
TEST(OutputQueue, PartialWritesMoveNothing) {
    OutputQueue q;
    std::vector<uint8_t> expected;
    for (unsigned i = 0; i < 300; i++) {
        std::vector<uint8_t> piece = Pattern(7680 + (i % 4) * 4, i);
        ASSERT_TRUE(q.Append(piece.data(), static_cast<long>(piece.size())));
        expected.insert(expected.end(), piece.begin(), piece.end());
    }
    const long copied = q.BytesCopied();
    std::vector<uint8_t> written;
    while (!q.Empty()) {
        SocketIoVec vector[4];
        long described = 0;
        int n = q.Describe(vector, 4, 3001, &described);
        ASSERT_GT(n, 0);
        ASSERT_LE(described, 3001);
        // The socket takes part of the first element only.
        long take = vector[0].length > 1000 ? 1000 : vector[0].length;
        const auto *front = static_cast<const uint8_t *>(vector[0].base);
        written.insert(written.end(), front, front + take);
        q.Consume(take);
        if (q.Empty()) break;
        SocketIoVec after[1];
        long again = 0;
        q.Describe(after, 1, 1, &again);
        if (take < vector[0].length) {
            EXPECT_EQ(after[0].base, front + take);
        }
    }
    EXPECT_EQ(q.BytesCopied(), copied);
    EXPECT_TRUE(written == expected);
}

TEST(OutputQueue, ClearAndConsumeBeyondTheEnd) {
    OutputQueue q;
    std::vector<uint8_t> piece = Pattern(100000, 1);
    ASSERT_TRUE(q.Append(piece.data(), 100000));
    q.Consume(200000);
    EXPECT_TRUE(q.Empty());
    ASSERT_TRUE(q.Append(piece.data(), 10));
    EXPECT_TRUE(Contents(q) == std::vector<uint8_t>(piece.begin(), piece.begin() + 10));
    q.Clear();
    EXPECT_TRUE(q.Empty());
    SocketIoVec vector[2];
    long described = 0;
    EXPECT_EQ(q.Describe(vector, 2, 100, &described), 0);
    EXPECT_EQ(described, 0);
}
