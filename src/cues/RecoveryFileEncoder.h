#pragma once

#include "foundation/Expected.h"
#include "model/CueEvent.h"
#include "model/SidecarData.h"

#include <QByteArray>
#include <QList>

namespace corvallet {

// The bytes of one recovery file, kept from one write to the next so that a
// take whose cues only grew costs the encoding of the cues added, not of the
// whole take: each encoded cue is kept as the file holds it and the rest of
// the record (small) is encoded afresh around them. The bytes are the ones
// SidecarData::encodedJSON() gives for the whole record, so every reader of
// the file reads it as before.
//
// A cue whose own date is unusable is written with a stand-in from the take,
// which other fields of the record may change, and a record without a usable
// recording date takes its start from its cues: while either is so, each
// write encodes the whole record.
class RecoveryFileEncoder {
public:
    // The whole record; its cues become the ones the next append builds on.
    Expected<QByteArray> encode(const SidecarData& record);
    // The record (its `cues` not read) whose cues are those of the last
    // encode or append, followed by `added`.
    Expected<QByteArray> append(const SidecarData& record, const QList<CueEvent>& added);

    // The whole record (its cues read), as encode gives it; when the cues
    // of the last encode or append begin the record's, they are not encoded
    // again. For the record's last save, which follows its last write.
    Expected<QByteArray> encodeBuildingOnLast(const SidecarData& record);

    // The cues the next append builds on.
    qsizetype cueCount() const { return m_cues.size(); }
    // Whether the encoded cues are held (else each write encodes the whole record).
    bool holdsEncodedCues() const { return m_encodedHeld; }

private:
    Expected<QByteArray> encodeWhole(const SidecarData& record);
    // `m_encoded` around the rest of the record; none when the rest cannot
    // take them as they are.
    std::optional<Expected<QByteArray>> spliced(const SidecarData& record) const;

    QList<CueEvent> m_cues;
    // The encoded cues, each as the file holds it, joined as the file joins them.
    QByteArray m_encoded;
    bool m_encodedHeld = false;
};

}  // namespace corvallet
