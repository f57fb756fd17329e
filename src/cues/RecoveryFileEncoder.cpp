#include "cues/RecoveryFileEncoder.h"

#include "foundation/Json.h"
#include "model/SidecarJson.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace corvallet {

namespace {

// The record is printed indented with its keys sorted, so its cues are the
// member "cues" one level down, each element two levels down; a raw line
// break is only ever the printer's (one inside a text is escaped).
constexpr QByteArrayView kEmptyCues = "\n    \"cues\": [\n    ]";
constexpr QByteArrayView kCuesHead = "\n    \"cues\": [\n";
constexpr QByteArrayView kCuesTail = "\n    ]";
constexpr QByteArrayView kElementSeparator = ",\n";
// The same cues printed as the one member of an object of their own.
constexpr QByteArrayView kAloneHead = "{\n    \"cues\": [\n";
constexpr QByteArrayView kAloneTail = "\n    ]\n}\n";

bool usableRecordingDate(const SidecarData& record)
{
    return sidecarDateText(record.recordingDate).has_value();
}

bool selfDated(const QList<CueEvent>& cues)
{
    return std::all_of(cues.cbegin(), cues.cend(),
                       [](const CueEvent& cue) { return sidecarDateText(cue.wallClockTime).has_value(); });
}

// The cues' elements as the record prints them, joined; none when one holds
// a number the file cannot (the whole record's encoding says which).
std::optional<QByteArray> encodedCues(const QList<CueEvent>& cues)
{
    if (cues.isEmpty())
        return QByteArray();
    QJsonArray array;
    for (const CueEvent& cue : cues)
        array.append(cue.toJson());
    if (!checkFiniteNumbers(array))
        return std::nullopt;
    QByteArray printed = jsonPrettySorted(QJsonObject{{QStringLiteral("cues"), array}});
    if (!printed.startsWith(kAloneHead) || !printed.endsWith(kAloneTail)
        || printed.size() < kAloneHead.size() + kAloneTail.size())
        return std::nullopt;
    printed.chop(kAloneTail.size());
    printed.remove(0, kAloneHead.size());
    return printed;
}

}  // namespace

Expected<QByteArray> RecoveryFileEncoder::encode(const SidecarData& record)
{
    m_cues = record.cues;
    return encodeWhole(record);
}

Expected<QByteArray> RecoveryFileEncoder::append(const SidecarData& record, const QList<CueEvent>& added)
{
    m_cues.append(added);
    if (m_encodedHeld && usableRecordingDate(record) && selfDated(added)) {
        if (const std::optional<QByteArray> more = encodedCues(added)) {
            if (!m_encoded.isEmpty() && !more->isEmpty())
                m_encoded.append(kElementSeparator);
            m_encoded.append(*more);
            if (std::optional<Expected<QByteArray>> bytes = spliced(record))
                return std::move(*bytes);
        }
    }
    SidecarData whole = record;
    whole.cues = m_cues;
    return encodeWhole(whole);
}

Expected<QByteArray> RecoveryFileEncoder::encodeWhole(const SidecarData& record)
{
    m_encodedHeld = false;
    m_encoded.clear();
    if (usableRecordingDate(record) && selfDated(record.cues)) {
        if (std::optional<QByteArray> encoded = encodedCues(record.cues)) {
            m_encoded = std::move(*encoded);
            m_encodedHeld = true;
            if (std::optional<Expected<QByteArray>> bytes = spliced(record))
                return std::move(*bytes);
            m_encodedHeld = false;
            m_encoded.clear();
        }
    }
    return record.encodedJSON();
}

std::optional<Expected<QByteArray>> RecoveryFileEncoder::spliced(const SidecarData& record) const
{
    SidecarData rest = record;
    rest.cues.clear();
    const QJsonObject object = rest.toJson();
    if (!checkFiniteNumbers(object))
        return std::nullopt;
    const QByteArray printed = jsonPrettySorted(object);
    const qsizetype at = printed.indexOf(kEmptyCues);
    if (at < 0)
        return std::nullopt;
    if (m_encoded.isEmpty())
        return Expected<QByteArray>(printed);
    const qsizetype after = at + kEmptyCues.size();
    QByteArray bytes;
    bytes.reserve(printed.size() + m_encoded.size() + kCuesHead.size() + kCuesTail.size());
    bytes.append(QByteArrayView(printed).first(at));
    bytes.append(kCuesHead);
    bytes.append(m_encoded);
    bytes.append(kCuesTail);
    bytes.append(QByteArrayView(printed).sliced(after));
    return Expected<QByteArray>(std::move(bytes));
}

}  // namespace corvallet
