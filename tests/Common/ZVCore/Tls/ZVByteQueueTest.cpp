// The byte queue under the TLS session: bytes leave in the order they
// arrived whatever the mix of appends and takes, across the moves down
// and the growths of its buffer, and it knows the most it ever held.
#include "Internal/ZVByteQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

namespace {

TEST(ByteQueue, KeepsTheOrderOfItsBytesThroughEveryMoveAndGrowth)
{
    struct Pattern
    {
        unsigned long append;
        unsigned long take;
    } const patterns[] = {
        {16384, 8096},  // records in, socket-sized writes out: held bytes pile up
        {8096, 16384},  // drained faster than filled: the queue empties often
        {1, 4095},      // byte by byte against the initial size
        {70000, 69999}, // one byte more held after each round
    };
    for (Pattern const& pattern : patterns) {
        SCOPED_TRACE(pattern.append);
        ZVByteQueue queue(ZVIOBuffer::kDefaultInitialSize, ZVIOBuffer::kDefaultGrowthStep);
        std::deque<unsigned char> model;
        std::size_t modelPeak = 0;
        unsigned char next = 0;
        std::vector<unsigned char> in(pattern.append), out(pattern.take);
        for (int round = 0; round < 200; ++round) {
            for (unsigned char& byte : in)
                model.push_back(byte = next++);
            ASSERT_EQ(queue.append(in.data(), in.size()), 0);
            modelPeak = std::max(modelPeak, model.size());
            unsigned long const taken = queue.take(out.data(), out.size());
            ASSERT_EQ(taken, std::min<unsigned long>(out.size(), model.size()));
            for (unsigned long i = 0; i < taken; ++i, model.pop_front())
                ASSERT_EQ(out[i], model.front()) << "round " << round << " byte " << i;
            ASSERT_EQ(queue.size(), model.size());
        }
        EXPECT_EQ(queue.highWater(), modelPeak);
    }
}

} // namespace
