#pragma once

#include "tracking/PSNChunkReader.h"
#include "tracking/PSNTracker.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>

namespace corvallet {

// What the decoder refused, for the receiver's counters.
struct PSNDecodeCounters {
    std::uint64_t framesCompleted = 0;
    // Data packets without a header chunk of at least 12 bytes: dropped,
    // not counted toward any frame.
    std::uint64_t packetsWithoutHeader = 0;
    // Packets whose chunk tree was cut short somewhere (a chunk running past
    // its parent): the chunks before the cut were used.
    std::uint64_t packetsCut = 0;
    // Field chunks too short for their values, or carrying a value that is
    // not a finite number: skipped, the field left as it was.
    std::uint64_t fieldsSkipped = 0;

    bool operator==(const PSNDecodeCounters&) const = default;
};

// The stateful PosiStageNet (version 2) decoder of one receiver: keeps the
// names and system name of the info packets and gathers the data packets of
// one frame until all of them were seen. Used from one queue only.
class PSNDecoder {
public:
    static constexpr std::uint16_t kDataPacketID = 0x6755;
    static constexpr std::uint16_t kInfoPacketID = 0x6756;

    struct DataHeader {
        std::uint64_t timestamp = 0;
        std::uint8_t frameID = 0;
        int packetCount = 1;
    };

    // One info chunk (id 0x6756).
    void decodeInfo(const PSNChunkReader& chunk);
    // One data chunk (id 0x6755): the completed frame, or none while the frame
    // is incomplete or when the packet is refused.
    std::optional<PSNFrame> decodeData(const PSNChunkReader& chunk);

    std::optional<DataHeader> readDataHeader(const PSNChunkReader& chunk) const;

    const QString& systemName() const { return m_systemName; }
    const QHash<int, QString>& names() const { return m_names; }
    const PSNDecodeCounters& counters() const { return m_counters; }

private:
    void decodeTracker(const PSNChunkReader& chunk, std::uint64_t headerTimestamp);
    void noteCut(QByteArrayView bytes);

    QHash<int, QString> m_names;
    QString m_systemName;
    int m_accFrameID = -1;
    int m_accPacketCount = 1;
    int m_accPacketsSeen = 0;
    PSNTrackerMap m_accTrackers;
    PSNDecodeCounters m_counters;
};

}  // namespace corvallet
