#include "foundation/RandomUuid.h"

#include <gtest/gtest.h>

#include <QSet>

#include <sys/wait.h>
#include <thread>
#include <unistd.h>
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

// A forked child draws its own: it never hands out the UUID its parent hands
// out next from the bytes both held at the fork.
TEST(RandomUuid, AForkedChildNeverRepeatsTheUuidItsParentGivesNext)
{
    (void)randomUuid();  // the parent now holds drawn bytes
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const QUuid drawn = randomUuid();
        const ssize_t wrote = ::write(pipeEnds[1], &drawn, sizeof drawn);
        ::_exit(wrote == ssize_t(sizeof drawn) ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    QUuid childs;
    const ssize_t got = ::read(pipeEnds[0], &childs, sizeof childs);
    ::close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(got, ssize_t(sizeof childs));
    EXPECT_NE(randomUuid(), childs);
}

}  // namespace RandomUuidTest_cpp
