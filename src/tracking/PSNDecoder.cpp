/*
 * Gathers the data packets of a PosiStageNet frame into one set of trackers and keeps the names
 * that info packets bring. decodeData reads the header, has decodeTracker merge each tracker chunk
 * into m_accTrackers, and hands the frame out once as many packets were seen as the header
 * announced. decodeInfo runs independently of that; its names are attached when a frame completes.
 * Bad fields are counted and skipped, while a packet without a usable header is refused whole.
 */
#include "tracking/PSNDecoder.h"

namespace corvallet {

namespace {

QString psnText(QByteArrayView bytes)
{
    // Invalid sequences become U+FFFD; names are never refused.
    return QString::fromUtf8(bytes);
}

std::optional<PSNVec3> psnFiniteVector(const PSNChunkReader& chunk)
{
    const auto values = chunk.floats3();
    if (!values)
        return std::nullopt;
    const PSNVec3 vector{(*values)[0], (*values)[1], (*values)[2]};
    // A value that is not a finite number would reach the stored trackers,
    // the tracking file and every distance worked out from them.
    if (!vector.isFinite())
        return std::nullopt;
    return vector;
}

}  // namespace

void PSNDecoder::noteCut(QByteArrayView bytes)
{
    if (PSNChunkReader::hasBrokenTail(bytes))
        ++m_counters.packetsCut;
}

std::optional<PSNDecoder::DataHeader> PSNDecoder::readDataHeader(const PSNChunkReader& chunk) const
{
    for (const PSNChunkReader& child : PSNChunkReader::chunks(chunk.data)) {
        if (child.id != 0x0000)
            continue;
        // The reads below reach byte 11: the timestamp is in bytes 0 to 7, the frame id in byte 10
        // and the packet count in byte 11. Bytes 8 and 9 are not read.
        if (child.data.size() < 12)
            return std::nullopt;
        DataHeader header;
        header.timestamp = readUInt64LE(child.data, 0);
        // The cast matters where char is signed: byte 200 would otherwise read as -56.
        header.frameID = std::uint8_t(child.data[10]);
        const int count = std::uint8_t(child.data[11]);
        // A count of 0 is taken as 1, so such a frame completes with its first packet.
        header.packetCount = count == 0 ? 1 : count;
        return header;
    }
    return std::nullopt;
}

std::optional<PSNFrame> PSNDecoder::decodeData(const PSNChunkReader& chunk)
{
    const std::optional<DataHeader> header = readDataHeader(chunk);
    if (!header) {
        ++m_counters.packetsWithoutHeader;
        return std::nullopt;
    }
    // Between frames m_accFrameID is -1, which no 8-bit id equals, so the next packet starts
    // afresh. A new id also abandons an unfinished frame: if 1 of 2 packets of frame 7 came and
    // then frame 8 begins, the trackers of 7 are dropped.
    if (header->frameID != m_accFrameID) {
        m_accFrameID = header->frameID;
        m_accPacketCount = header->packetCount;
        m_accPacketsSeen = 0;
        m_accTrackers.clear();
    }
    noteCut(chunk.data);
    for (const PSNChunkReader& child : PSNChunkReader::chunks(chunk.data)) {
        if (child.id != 0x0001)
            continue;
        noteCut(child.data);
        for (const PSNChunkReader& tracker : PSNChunkReader::chunks(child.data))
            decodeTracker(tracker, header->timestamp);
        break;
    }
    // A packet counts even if it held no tracker list. With a packet count of 2, the first gives 1
    // < 2 and returns none, the second completes the frame.
    ++m_accPacketsSeen;
    if (m_accPacketsSeen < m_accPacketCount)
        return std::nullopt;

    PSNFrame frame;
    frame.systemName = m_systemName;
    frame.frameID = header->frameID;
    frame.timestamp = header->timestamp;
    frame.trackers = std::move(m_accTrackers);
    for (PSNTracker& tracker : frame.trackers) {
        const auto named = m_names.constFind(tracker.id);
        if (named != m_names.constEnd())
            tracker.name = *named;
    }
    // The map was moved from, so it is given a defined state again. With the id back at -1, a
    // later packet of the same id opens a new frame instead of joining this one.
    m_accTrackers = {};
    m_accFrameID = -1;
    ++m_counters.framesCompleted;
    return frame;
}

void PSNDecoder::decodeTracker(const PSNChunkReader& chunk, std::uint64_t headerTimestamp)
{
    // A tracker may be spread over several packets of a frame: it continues from what the earlier
    // ones gave, and a repeated field takes the later value. Nothing is carried over from earlier
    // frames.
    const int id = chunk.id;
    PSNTracker tracker;
    const auto existing = m_accTrackers.constFind(id);
    if (existing != m_accTrackers.constEnd()) {
        tracker = *existing;
    } else {
        tracker.id = id;
    }
    // Set before the fields are walked, so that a 0x0006 field can replace it with the tracker's
    // own time.
    tracker.timestamp = headerTimestamp;
    noteCut(chunk.data);
    for (const PSNChunkReader& field : PSNChunkReader::chunks(chunk.data)) {
        switch (field.id) {
        case 0x0000:
        case 0x0001:
        case 0x0002:
        case 0x0004:
        case 0x0005: {
            const std::optional<PSNVec3> vector = psnFiniteVector(field);
            if (!vector) {
                ++m_counters.fieldsSkipped;
                // Leaves only the switch; the tracker's remaining fields are still read.
                break;
            }
            if (field.id == 0x0000)
                tracker.pos = *vector;
            else if (field.id == 0x0001)
                tracker.speed = vector;
            else if (field.id == 0x0002)
                tracker.ori = vector;
            else if (field.id == 0x0004)
                tracker.accel = vector;
            else
                tracker.targetPos = vector;
            break;
        }
        case 0x0003: {
            const std::optional<float> status = field.float1();
            if (!status || !std::isfinite(*status)) {
                ++m_counters.fieldsSkipped;
                break;
            }
            tracker.status = *status;
            break;
        }
        case 0x0006:
            if (field.data.size() < 8) {
                ++m_counters.fieldsSkipped;
                break;
            }
            tracker.timestamp = readUInt64LE(field.data, 0);
            break;
        default:
            break;
        }
    }
    m_accTrackers.insert(id, tracker);
}

void PSNDecoder::decodeInfo(const PSNChunkReader& chunk)
{
    noteCut(chunk.data);
    for (const PSNChunkReader& child : PSNChunkReader::chunks(chunk.data)) {
        if (child.id == 0x0001) {
            m_systemName = psnText(child.data);
        } else if (child.id == 0x0002) {
            noteCut(child.data);
            for (const PSNChunkReader& tracker : PSNChunkReader::chunks(child.data)) {
                for (const PSNChunkReader& field : PSNChunkReader::chunks(tracker.data)) {
                    // Names are added or replaced, never removed, so a tracker left out of a later
                    // info packet keeps its last name.
                    if (field.id == 0x0000)
                        m_names.insert(tracker.id, psnText(field.data));
                }
            }
        }
    }
}

}  // namespace corvallet
