/*
 * Feeds raw 32-bit float track files, 960 samples at a time, to a sink from a repeating timer on a
 * serial queue. Each successful restart builds a Session that holds the open files and hands the
 * timer only a weak reference to it. The main thread and the timer step share the files under the
 * session's lock, and the playing and muted flags as atomics. stop cancels the timer, closes the
 * session and lets go of it, and restart begins with a stop.
 */
#include "timeshift/TimeshiftScrubAudioFeed.h"

#include "foundation/SerialQueue.h"
#include "foundation/Timer.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace corvallet {

// One restart's files and rows; the feeder and the main thread meet under
// its lock, and a stopped session reads nothing more.
struct TimeshiftScrubAudioFeed::Session {
    std::mutex lock;
    bool stopped = false;
    int rowCount = 0;
    // Track row and its open file; the file's own position is the only record of how far that
    // track has been read.
    std::vector<std::pair<int, std::unique_ptr<QFile>>> files;

    // One feeder step: 20 ms of every file; none when nothing was read.
    std::optional<Rows> read()
    {
        std::lock_guard guard(lock);
        if (stopped || files.empty())
            return std::nullopt;
        // A row without a file, or whose file gave nothing, stays an empty vector in its place, so
        // the index is still the track row.
        Rows rows(static_cast<std::size_t>(std::max(rowCount, 0)));
        bool any = false;
        for (auto& [row, file] : files) {
            // Four bytes a sample: 960 samples are 3840 bytes. Near the end of a file the block is
            // shorter, and the row with it.
            const QByteArray bytes = file->read(kBlockSamples * 4);
            if (bytes.size() < 4)
                continue;
            any = true;
            if (row >= rowCount)
                continue;
            std::vector<float>& samples = rows[static_cast<std::size_t>(row)];
            samples.resize(static_cast<std::size_t>(bytes.size() / 4));
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] = qFromLittleEndian<float>(bytes.constData() + 4 * i);
        }
        // With every file at its end the sink is not called; the timer keeps running and the next
        // step tries again.
        if (!any)
            return std::nullopt;
        return rows;
    }
    void close()
    {
        // Waits for a read in progress, so no file is destroyed while the feeder uses it.
        std::lock_guard guard(lock);
        stopped = true;
        files.clear();
    }
};

TimeshiftScrubAudioFeed::TimeshiftScrubAudioFeed()
    : m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.timeshift.scrub-audio")))
{
}

TimeshiftScrubAudioFeed::~TimeshiftScrubAudioFeed()
{
    // The timer was built on the queue, so it goes first and the queue last.
    stop();
    m_timer.reset();
    m_queue.reset();
}

bool TimeshiftScrubAudioFeed::restart(const QMap<int, QString>& files, int rowCount, double recordingTime, Sink sink)
{
    stop();
    if (files.isEmpty())
        return false;
    auto session = std::make_shared<Session>();
    // The map is sorted, so lastKey is the highest row: files for rows 0 and 3 with a rowCount of
    // 2 give 4 rows.
    session->rowCount = std::max(rowCount, files.lastKey() + 1);
    // A time that is not a number, before the take or past any file never
    // reaches an integer: from the start, or from each file's end.
    double samples = std::trunc(recordingTime * kSampleRate);
    if (!(samples > 0))
        samples = 0;
    // Whole samples are counted before the factor of 4, so the offset falls on a sample boundary:
    // 1.5 s is 72000 samples, byte 288000. The cap keeps the conversion and the product within 64
    // bits.
    const qint64 offset = static_cast<qint64>(std::min(samples, 1e15)) * 4;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        auto file = std::make_unique<QFile>(it.value());
        if (!file->open(QIODevice::ReadOnly))
            continue;
        file->seek(std::min(file->size(), offset));
        session->files.emplace_back(it.key(), std::move(file));
    }
    // The stop above has already ended the previous session, so a failed restart leaves the feed
    // stopped.
    if (session->files.empty())
        return false;
    m_session = session;
    m_timer = std::make_unique<Timer>(*m_queue);
    // A strong reference in the timer's closure would keep the files open after m_session is
    // released. The two flags are captured as shared pointers, so the closure does not depend on
    // this object.
    std::weak_ptr<Session> weak = session;
    m_timer->scheduleRepeating(std::chrono::nanoseconds(0), std::chrono::milliseconds(20),
                               [weak, sink = std::move(sink), playing = m_playing, muted = m_userMuted] {
                                   // Nothing is read while paused, so the file positions wait with
                                   // the picture.
                                   if (!playing->load())
                                       return;
                                   const std::shared_ptr<Session> session = weak.lock();
                                   if (!session)
                                       return;
                                   const std::optional<Rows> rows = session->read();
                                   if (rows && !muted->load() && sink)
                                       sink(*rows);
                               });
    return true;
}

void TimeshiftScrubAudioFeed::stop()
{
    if (m_timer)
        m_timer->cancel();
    if (m_session)
        m_session->close();
    m_session.reset();
}

std::optional<double> TimeshiftScrubAudioFeed::readPosition() const
{
    if (!m_session)
        return std::nullopt;
    // The feeder moves the positions on its queue, hence the lock. Files at bytes 288000 and 96000
    // give 72000 samples, which is 1.5 s.
    std::lock_guard guard(m_session->lock);
    std::optional<qint64> furthest;
    for (const auto& [row, file] : m_session->files)
        furthest = std::max(furthest.value_or(0), file->pos());
    if (!furthest)
        return std::nullopt;
    return static_cast<double>(*furthest / 4) / kSampleRate;
}

}  // namespace corvallet
