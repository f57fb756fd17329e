/*
 * Decodes a tracking file into flat arrays once and then answers pose queries from them by
 * interpolation. read() checks the prefix, the length and the JSON header before it sizes a frame
 * from the header's version and tracker count, and returns null at the first thing that does not
 * fit. sample() finds the frame at or before the asked time by binary search, which relies on the
 * times ascending, and blends towards the next one.
 */
#include "tracking/PSNTrackReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvallet {

namespace {

// Put together byte by byte, so neither the host's byte order nor the alignment of `at` matters.
// The unsigned view keeps bytes above 127 from being sign-extended. Bytes 10 01 00 00 in hex give
// 0x110, which is 272.
std::uint32_t psnReadU32(const char* at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(at);
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

float psnReadF32(const char* at)
{
    const std::uint32_t bits = psnReadU32(at);
    float value;
    // memcpy carries the bit pattern over without breaking the aliasing rules, as a pointer cast
    // would.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// JSON does not tell integers from fractions: 2 and 2.0 pass, 2.5 does not. The bound lies just
// under 2^53, up to which a double holds every integer exactly, so the later cast to qint64 loses
// nothing.
bool psnIsIntegral(const QJsonValue& value)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    return std::isfinite(number) && number == std::floor(number) && std::abs(number) < 9.0e15;
}

PSNVec3 psnReadVec(const char* at)
{
    return PSNVec3{psnReadF32(at), psnReadF32(at + 4), psnReadF32(at + 8)};
}

// f = 0 gives a and f = 1 gives b; from 2 to 6 at f = 0.25 the result is 3.
PSNVec3 psnBlend(const PSNVec3& a, const PSNVec3& b, float f)
{
    return PSNVec3{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
}

}  // namespace

std::shared_ptr<const PSNTrackReader> PSNTrackReader::read(const QByteArray& data)
{
    if (data.size() < 8 || !data.startsWith("PSNT"))
        return nullptr;
    // Widened to 64 bits so that 8 + length cannot wrap, even for a length near the 32-bit limit.
    const quint64 length = psnReadU32(data.constData() + 4);
    if (quint64(data.size()) < 8 + length)
        return nullptr;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data.mid(8, qsizetype(length)), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return nullptr;
    const QJsonObject object = document.object();
    const QJsonValue version = object.value(QLatin1String("version"));
    const QJsonValue rate = object.value(QLatin1String("rateHz"));
    const QJsonValue trackers = object.value(QLatin1String("trackers"));
    if (!psnIsIntegral(version) || !rate.isDouble() || !trackers.isArray())
        return nullptr;

    auto reader = std::make_shared<PSNTrackReader>();
    reader->m_header.version = qint64(version.toDouble());
    reader->m_header.rateHz = rate.toDouble();
    for (const QJsonValue& entry : trackers.toArray()) {
        // One malformed entry rejects the whole file: dropping it would shift the tracker columns
        // of every frame.
        if (!entry.isObject())
            return nullptr;
        const QJsonValue id = entry.toObject().value(QLatin1String("id"));
        const QJsonValue name = entry.toObject().value(QLatin1String("name"));
        if (!psnIsIntegral(id) || !name.isString())
            return nullptr;
        reader->m_header.trackers.append(PSNTrackHeaderTrack{qint64(id.toDouble()), name.toString()});
    }

    const qsizetype n = reader->m_header.trackers.size();
    QSet<qint64> seen;
    // A repeated id keeps its column in the frames, so it stays in the header and still counts
    // towards n; only sampling passes over it.
    for (qsizetype k = 0; k < n; ++k) {
        if (!seen.contains(reader->m_header.trackers[k].id))
            reader->m_sampled.push_back(std::size_t(k));
        seen.insert(reader->m_header.trackers[k].id);
    }
    // Before version 2 a tracker has three floats per frame, from then on six.
    reader->m_hasOrientation = reader->m_header.version >= 2;
    const qsizetype stride = reader->m_hasOrientation ? 24 : 12;
    const qsizetype frameSize = 4 + n * stride;
    const qsizetype start = qsizetype(8 + length);
    // Integer division drops a cut last frame. Two trackers in version 2 make 4 + 2 * 24 = 52
    // bytes, so 1000 bytes after the header hold 19 frames and the last 12 bytes are ignored.
    const qsizetype frames = (data.size() - start) / frameSize;
    if (frames < 1)
        return nullptr;
    reader->m_times.reserve(std::size_t(frames));
    reader->m_positions.reserve(std::size_t(frames * n));
    if (reader->m_hasOrientation)
        reader->m_orientations.reserve(std::size_t(frames * n));
    const char* at = data.constData() + start;
    for (qsizetype f = 0; f < frames; ++f) {
        reader->m_times.push_back(psnReadF32(at));
        const char* track = at + 4;
        for (qsizetype k = 0; k < n; ++k, track += stride) {
            reader->m_positions.push_back(psnReadVec(track));
            if (reader->m_hasOrientation)
                reader->m_orientations.push_back(psnReadVec(track + 12));
        }
        at += frameSize;
    }
    return reader;
}

QList<qint64> PSNTrackReader::trackerIDs() const
{
    QList<qint64> ids;
    for (const PSNTrackHeaderTrack& track : m_header.trackers)
        ids.append(track.id);
    return ids;
}

QHash<qint64, QString> PSNTrackReader::trackerNames() const
{
    QHash<qint64, QString> names;
    for (const PSNTrackHeaderTrack& track : m_header.trackers) {
        // The first name of a repeated id wins, matching the column that sample() uses.
        if (!names.contains(track.id))
            names.insert(track.id, track.name);
    }
    return names;
}

QList<std::pair<qint64, PSNTrackSample>> PSNTrackReader::sample(double time) const
{
    QList<std::pair<qint64, PSNTrackSample>> result;
    if (m_times.empty())
        return result;
    // Compared in the 32-bit precision the times are stored in.
    const float t = float(time);
    const std::size_t last = m_times.size() - 1;
    std::size_t b = 0;
    if (t <= m_times.front() || std::isnan(t)) {
        b = 0;
    } else if (t >= m_times.back()) {
        b = last;
    } else {
        // upper_bound finds the first time later than t, and the frame before it is the one
        // wanted. With times 0, 1, 2 and t = 1.5 it points at index 2, so b = 1 and f becomes 0.5.
        // Of several equal times the last is taken.
        const auto upper = std::upper_bound(m_times.begin(), m_times.end(), t);
        b = std::size_t(std::max<std::ptrdiff_t>(upper - m_times.begin() - 1, 0));
    }
    const std::size_t n = std::size_t(m_header.trackers.size());
    // No blend at the last frame, which has no successor, nor between frames whose times do not
    // increase, where the division would be by zero or negative. Before the first frame the clamp
    // holds f at 0, so the first pose stands.
    const bool blend = b + 1 <= last && m_times[b + 1] > m_times[b];
    float f = 0;
    if (blend)
        f = std::clamp((t - m_times[b]) / (m_times[b + 1] - m_times[b]), 0.0f, 1.0f);
    result.reserve(qsizetype(m_sampled.size()));
    for (const std::size_t k : m_sampled) {
        const qint64 id = m_header.trackers[qsizetype(k)].id;
        PSNTrackSample sample;
        // With three trackers, tracker 1 of frame 2 is at 2 * 3 + 1 = 7.
        const PSNVec3& p0 = m_positions[b * n + k];
        sample.pos = blend ? psnBlend(p0, m_positions[(b + 1) * n + k], f) : p0;
        if (m_hasOrientation) {
            const PSNVec3& o0 = m_orientations[b * n + k];
            sample.ori = blend ? psnBlend(o0, m_orientations[(b + 1) * n + k], f) : o0;
        }
        result.append({id, sample});
    }
    return result;
}

}  // namespace corvallet
