#include "foundation/RandomUuid.h"

#include <gtest/gtest.h>

#include <QSet>

#include <thread>
#include <vector>

namespace RandomUuidTest_cpp {

using namespace corvallet;

// Every UUID is a random (version 4, RFC 4122) one and none repeats, within
// a thread's many draws and between threads.
TEST(RandomUuid, EachIsAVersionFourUuidAndNoneRepeatsWithinOrBetweenThreads)
{
    constexpr int kEach = 20000;
    std::vector<std::vector<QUuid>> drawn(4);
    std::vector<std::thread> threads;
    for (auto& list : drawn)
        threads.emplace_back([&list] {
            for (int i = 0; i < kEach; ++i)
                list.push_back(randomUuid());
        });
    for (std::thread& thread : threads)
        thread.join();
    QSet<QUuid> seen;
    for (const auto& list : drawn)
        for (const QUuid& uuid : list) {
            ASSERT_EQ(uuid.version(), QUuid::Random) << uuid.toString().toStdString();
            ASSERT_EQ(uuid.variant(), QUuid::DCE) << uuid.toString().toStdString();
            seen.insert(uuid);
        }
    EXPECT_EQ(seen.size(), 4 * kEach);
}

}  // namespace RandomUuidTest_cpp
