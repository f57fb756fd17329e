#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QThreadPool>

#include <algorithm>
#include <map>
#include <string>

namespace corvallet::test {

// What this process holds, by name: each thread by its kernel name, each
// open descriptor by its target (sockets, pipes and anonymous inodes by
// kind, files other than devices by their suffix, as each take's differ),
// counted. A pool's threads are counted apart: a pool grows on demand
// up to its maximum and keeps an idle thread 30 s, each one with an event
// descriptor once it ran work that used an event loop, so how many stand at
// one moment says only how busy the pool was lately. What stays is the work
// the global pool has under way.
struct ProcessHoldings {
    std::map<QString, int> named;
    int pooledThreads = 0;
    int poolWork = 0;
};

// The child-process pool's own maximum (foundation/ChildProcess.cpp): its
// threads are named as the global pool's. A thread it keeps per restart
// keeps that child's pipes too, judged by name.
inline constexpr int kChildPoolThreads = 64;

inline const QString& pooledThreadName()
{
    static const QString name = QStringLiteral("thread Thread (pooled)");
    return name;
}

inline const QString& eventDescriptorName()
{
    static const QString name = QStringLiteral("fd anon_inode:[eventfd]");
    return name;
}

inline ProcessHoldings processHoldingsNow()
{
    ProcessHoldings held;
    held.poolWork = QThreadPool::globalInstance()->activeThreadCount();
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task) + QStringLiteral("/comm"));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QString name = QStringLiteral("thread ") + QString::fromUtf8(comm.readAll().trimmed());
        if (name == pooledThreadName())
            ++held.pooledThreads;
        else
            ++held.named[name];
    }
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        QString target = QFile::symLinkTarget(fds.filePath(fd));
        if (target.isEmpty())
            continue;  // closed while listed
        const QString kind = target.section(QLatin1Char('/'), -1);
        if (kind.startsWith(QStringLiteral("socket:")) || kind.startsWith(QStringLiteral("pipe:")))
            target = kind.section(QLatin1Char('['), 0, 0);
        else if (kind.startsWith(QStringLiteral("anon_inode:")))
            target = kind;
        else if (!target.startsWith(QStringLiteral("/dev/")) && !target.startsWith(QStringLiteral("/proc/")))
            target = QStringLiteral("a file *.") + kind.section(QLatin1Char('.'), -1);  // a take's by its kind
        ++held.named[QStringLiteral("fd ") + target];
    }
    return held;
}

// The most of each of `a` and `b`: a reference taken over several moments.
inline ProcessHoldings processHoldingsMost(const ProcessHoldings& a, const ProcessHoldings& b)
{
    ProcessHoldings most = a;
    for (const auto& [name, count] : b.named)
        most.named[name] = std::max(most.named[name], count);
    most.pooledThreads = std::max(a.pooledThreads, b.pooledThreads);
    most.poolWork = std::max(a.poolWork, b.poolWork);
    return most;
}

// What `now` holds beyond `reference`, each line a name and its counts;
// empty when nothing grew. Pooled threads are judged against the pools' own
// bound (the global pool's maximum and the child-process pool's, or the
// reference's count if more stood then), the global pool's work under way against the reference's,
// and every event descriptor over the reference's count against the pooled
// threads standing over theirs (one each at most); everything else by name.
inline std::string processHoldingsGrown(const ProcessHoldings& now, const ProcessHoldings& reference)
{
    std::string grown;
    const auto said = [&](const QString& name, int was, int is) {
        grown += "\n  " + name.toStdString() + ": " + std::to_string(was) + " -> " + std::to_string(is);
    };
    const int poolBound = std::max(reference.pooledThreads, QThreadPool::globalInstance()->maxThreadCount() + kChildPoolThreads);
    if (now.pooledThreads > poolBound)
        said(pooledThreadName() + QStringLiteral(" (the pool's bound)"), poolBound, now.pooledThreads);
    if (now.poolWork > reference.poolWork)
        said(QStringLiteral("the global pool's work under way"), reference.poolWork, now.poolWork);
    const int poolEvents = std::max(0, now.pooledThreads - reference.pooledThreads);
    for (const auto& [name, count] : now.named) {
        const auto was = reference.named.find(name);
        int allowed = was == reference.named.end() ? 0 : was->second;
        if (name == eventDescriptorName())
            allowed += poolEvents;
        if (count > allowed)
            said(name, was == reference.named.end() ? 0 : was->second, count);
    }
    return grown;
}

inline std::string processHoldingsSaid(const ProcessHoldings& held)
{
    int threads = held.pooledThreads;
    int descriptors = 0;
    for (const auto& [name, count] : held.named)
        (name.startsWith(QStringLiteral("thread ")) ? threads : descriptors) += count;
    return std::to_string(threads) + " threads (" + std::to_string(held.pooledThreads) + " pooled, "
           + std::to_string(held.poolWork) + " at work), " + std::to_string(descriptors) + " descriptors";
}

}  // namespace corvallet::test
