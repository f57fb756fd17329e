#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace corvallet {

// The two DMX-over-IP packets the record trigger reads and the record tally
// writes: ArtDmx (Art-Net 4) and the E1.31 (sACN) data packet. Only what these
// two links need: one universe of 512 slots with start code 0.
class DMXPacket {
public:
    enum class Transport { sacn, artnet };

    // Why a datagram gave no level; the trigger counts each kind.
    enum class Drop {
        none,
        malformed,     // not a DMX packet of the transport, or cut short
        otherUniverse,
        otherStartCode,
        preview,       // sACN preview data: meant for a visualiser, not the stage
        terminated,    // sACN stream terminated: the source is leaving
    };

    struct Reading {
        std::uint8_t level = 0;
        // sACN only: the framing layer's priority and the sender's CID.
        int priority = 100;
        QByteArray cid;
        bool terminated = false;
        Drop drop = Drop::none;
    };

    // The control slot `channel` (1 … 512) of universe `universe` in one
    // datagram. A terminated sACN stream comes back with drop `terminated`
    // and its CID, so the caller can forget the source.
    static Reading read(Transport transport, const QByteArray& datagram, int universe, int channel);

    static constexpr int sacnPacketSize = 638;
    static constexpr int artnetPacketSize = 530;
    static constexpr std::uint8_t sacnOptionPreview = 0x80;
    static constexpr std::uint8_t sacnOptionTerminated = 0x40;

    // A full universe with `level` in slot `channel` (clamped to 1 … 512) and
    // every other slot 0.
    static QByteArray sacnData(const QByteArray& cid, std::uint8_t sequence, int universe, int priority, int channel,
                               std::uint8_t level);
    static QByteArray artDmx(std::uint8_t sequence, int universe, int channel, std::uint8_t level);

    // 239.255.<hi>.<lo>; the universe must be 0 … 65535.
    static QString sacnMulticastGroup(int universe);
    static quint16 port(Transport transport) { return transport == Transport::sacn ? 5568 : 6454; }
};

}  // namespace corvallet
