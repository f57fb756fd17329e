/*
 * Thins incoming samples to the wanted rate and encodes each kept one as a fixed-size binary
 * frame. append() settles the frame's time, drops it if it comes too early, fills in values that
 * are missing from what it last wrote, and both stores and returns the bytes. The stored frames
 * behind headerData() are the same bytes a caller gets piece by piece, so the two ways of writing
 * a file agree.
 */
#include "tracking/PSNTrackWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstring>

namespace corvallet {

namespace {

void psnWriteFloat(char*& out, float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 4; ++i)
        *out++ = char((bits >> (8 * i)) & 0xFF);
}

}  // namespace

PSNTrackWriter::PSNTrackWriter(const PSNTrackerMap& trackers, double rateHz) : m_rateHz(rateHz)
{
    for (const PSNTracker& tracker : trackers)  // ascending id
        m_order.append(PSNTrackHeaderTrack{tracker.id, tracker.name});
    // Rates below 1 or not finite count as 1, which avoids a division by zero; 30 gives about
    // 0.0333 s.
    m_minInterval = float(1.0 / std::max(std::isfinite(rateHz) ? rateHz : 1.0, 1.0));
}

QByteArray PSNTrackWriter::append(const PSNTrackerMap& trackers, double time, std::optional<std::uint64_t> sourceMicros)
{
    if (m_order.isEmpty() || !std::isfinite(time))
        return {};
    double at = time;
    if (sourceMicros && *sourceMicros > 0) {
        const auto since = [this](std::uint64_t micros) {
            return double(std::int64_t(micros - m_anchor->first)) / 1e6 + m_anchor->second;
        };
        // The empty check comes first because since() reads the anchor. With an anchor of 5000000
        // µs at 2.0 s, a frame stamped 5500000 that arrives at 2.7 s is timed 2.5 s.
        if (!m_anchor || *sourceMicros < m_anchor->first || std::abs(since(*sourceMicros) - time) > resyncAfter)
            m_anchor = std::pair{*sourceMicros, time};
        at = since(*sourceMicros);
    }
    // 5 % of slack: a source sending at exactly the rate has intervals that
    // round either side of 1/rate in 32-bit floats, and about half its frames
    // would otherwise be dropped.
    if (m_lastT >= 0 && at - m_lastT < double(m_minInterval) * 0.95)
        return {};
    m_lastT = at;
    const float t = float(at);

    // Left uninitialized because the writes below fill it exactly: one float of time and six for
    // each tracker.
    QByteArray frame(4 + 24 * m_order.size(), Qt::Uninitialized);
    char* out = frame.data();
    psnWriteFloat(out, t);
    for (const PSNTrackHeaderTrack& track : std::as_const(m_order)) {
        const auto heard = trackers.constFind(int(track.id));
        // A tracker absent from this sample repeats its last pose, or zeros if it has had none, so
        // the frame size never varies.
        PSNVec3 pos = m_lastPos.value(track.id);
        PSNVec3 ori = m_lastOri.value(track.id);
        if (heard != trackers.constEnd()) {
            if (heard->pos.isFinite())
                pos = heard->pos;
            if (heard->ori && heard->ori->isFinite())
                ori = *heard->ori;
        }
        m_lastPos.insert(track.id, pos);
        m_lastOri.insert(track.id, ori);
        for (float value : {pos.x, pos.y, pos.z, ori.x, ori.y, ori.z})
            psnWriteFloat(out, value);
    }
    m_frames.append(frame);
    ++m_frameCount;
    return frame;
}

QByteArray PSNTrackWriter::headerData() const
{
    QJsonArray tracks;
    for (const PSNTrackHeaderTrack& track : m_order)
        tracks.append(QJsonObject{{QStringLiteral("id"), track.id}, {QStringLiteral("name"), track.name}});
    // JSON has no form for infinity or NaN, hence the fallback rate.
    const QJsonObject header{{QStringLiteral("version"), 2},
                             {QStringLiteral("rateHz"), std::isfinite(m_rateHz) ? m_rateHz : 30.0},
                             {QStringLiteral("trackers"), tracks}};
    const QByteArray json = QJsonDocument(header).toJson(QJsonDocument::Compact);
    QByteArray data("PSNT");
    const auto length = std::uint32_t(json.size());
    for (int i = 0; i < 4; ++i)
        data.append(char((length >> (8 * i)) & 0xFF));
    data.append(json);
    return data;
}

QByteArray PSNTrackWriter::fileData() const
{
    return headerData() + m_frames;
}

}  // namespace corvallet
