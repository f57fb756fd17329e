/*
 * Produces the bytes of a recovery record without printing all its cues again each time one is
 * added. The printed text of the cues is held between calls, together with the cues themselves;
 * append prints the added ones, and spliced puts the held text into a fresh print of the record's
 * other fields. When a date, a number or the printed layout does not suit this path, the record's
 * own encodedJSON does the whole work. The text built here must therefore match that printer byte
 * for byte, including indentation and key order.
 */
#include "cues/RecoveryFileEncoder.h"

#include "foundation/Json.h"
#include "model/SidecarJson.h"

#include <QJsonObject>
#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>

namespace corvallet {

namespace {

// The record is printed indented with its keys sorted, so its cues are the
// member "cues" one level down, each element two levels down; a raw line
// break is only ever the printer's (one inside a text is escaped).
constexpr QByteArrayView kEmptyCues = "\n    \"cues\": [\n    ]";
// The head ends in a line break and the tail begins with one, so the elements between them carry
// neither.
constexpr QByteArrayView kCuesHead = "\n    \"cues\": [\n";
constexpr QByteArrayView kCuesTail = "\n    ]";
constexpr QByteArrayView kElementSeparator = ",\n";

bool usableRecordingDate(const SidecarData& record)
{
    return sidecarDateText(record.recordingDate).has_value();
}

// True for an empty list, so a record without cues can use the held text too.
bool selfDated(const QList<CueEvent>& cues)
{
    return std::all_of(cues.cbegin(), cues.cend(),
                       [](const CueEvent& cue) { return sidecarDateText(cue.wallClockTime).has_value(); });
}

// JSON text as the record's printer writes it: quote, backslash and the
// control characters escaped (the usual short forms, else \u00xx), every
// other character in UTF-8, and a surrogate without its pair as \uxxxx.
void appendString(QByteArray& out, QStringView text)
{
    constexpr char hex[] = "0123456789abcdef";
    const auto escapeUnit = [&](char16_t unit) {
        const char escaped[] = {'\\', 'u', hex[(unit >> 12) & 0xf], hex[(unit >> 8) & 0xf], hex[(unit >> 4) & 0xf],
                                hex[unit & 0xf]};
        out.append(escaped, sizeof escaped);
    };
    out.append('"');
    const char16_t* at = text.utf16();
    const char16_t* const end = at + text.size();
    while (at != end) {
        const char16_t unit = *at++;
        if (unit >= 0x20 && unit < 0x80 && unit != '"' && unit != '\\') {
            out.append(char(unit));
        } else if (unit < 0x80) {
            // Left here are the units below 0x20, the quote and the backslash.
            switch (unit) {
            case '"': out.append("\\\"", 2); break;
            case '\\': out.append("\\\\", 2); break;
            case '\b': out.append("\\b", 2); break;
            case '\f': out.append("\\f", 2); break;
            case '\n': out.append("\\n", 2); break;
            case '\r': out.append("\\r", 2); break;
            case '\t': out.append("\\t", 2); break;
            default: escapeUnit(unit); break;
            }
        } else if (unit < 0x800) {
            // Two bytes: U+00E9 gives 0xc0 | 3 = 0xc3, then 0x80 | 0x29 = 0xa9.
            out.append(char(0xc0 | (unit >> 6)));
            out.append(char(0x80 | (unit & 0x3f)));
        } else if (!QChar::isSurrogate(unit)) {
            out.append(char(0xe0 | (unit >> 12)));
            out.append(char(0x80 | ((unit >> 6) & 0x3f)));
            out.append(char(0x80 | (unit & 0x3f)));
        } else if (QChar::isHighSurrogate(unit) && at != end && QChar::isLowSurrogate(*at)) {
            // The low half is consumed here as well, so the loop does not meet it again as a lone
            // surrogate.
            const char32_t code = QChar::surrogateToUcs4(unit, *at++);
            out.append(char(0xf0 | (code >> 18)));
            out.append(char(0x80 | ((code >> 12) & 0x3f)));
            out.append(char(0x80 | ((code >> 6) & 0x3f)));
            out.append(char(0x80 | (code & 0x3f)));
        } else {
            // A surrogate without its pair has no UTF-8 form.
            escapeUnit(unit);
        }
    }
    out.append('"');
}

void appendInteger(QByteArray& out, qint64 value)
{
    // The longest qint64 takes 20 characters with its sign, so the conversion cannot run out of
    // room.
    char digits[24];
    const char* const end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    out.append(digits, end - digits);
}

// A finite number as the printer writes it: a whole number within the
// doubles' exact integers as an integer, any other as the shortest text that
// reads back as the same double.
void appendNumber(QByteArray& out, double value)
{
    constexpr double exactIntegers = 9007199254740992.0;  // 2^53
    // The range is tested before the cast, since casting a double beyond qint64 is undefined. 3.0
    // prints as 3, 3.5 as 3.5, and negative zero as 0.
    if (value >= -exactIntegers && value <= exactIntegers && std::trunc(value) == value)
        appendInteger(out, qint64(value));
    else
        out.append(QByteArray::number(value, 'g', QLocale::FloatingPointShortest));
}

// The members of one cue, each on its line, in the order of their keys.
class CueMembers {
public:
    explicit CueMembers(QByteArray& out) : m_out(out) {}

    // Writes the separator and the name, then returns the buffer so that the caller appends the
    // value right behind it. Each call must be followed by exactly one value.
    QByteArray& key(QByteArrayView name)
    {
        m_out.append(m_first ? QByteArrayView("            \"") : QByteArrayView(",\n            \""));
        m_first = false;
        m_out.append(name);
        m_out.append("\": ", 3);
        return m_out;
    }

private:
    QByteArray& m_out;
    bool m_first = true;
};

// One cue's element as the record prints it (CueEvent::toJson's members);
// false when it holds a number the file cannot.
bool appendCue(QByteArray& out, const CueEvent& cue)
{
    // Checked before the first byte is written, so a refused cue leaves the buffer as it was.
    if (!std::isfinite(cue.cueNumber) || !std::isfinite(cue.videoTimestamp)
        || (cue.endVideoTimestamp && !std::isfinite(*cue.endVideoTimestamp)))
        return false;
    out.append("        {\n");
    CueMembers members(out);
    // The keys must stay in sorted order, and a member added to CueEvent::toJson needs its line
    // here at its sorted place, or the two printings differ.
    appendString(members.key("cueLabel"), cue.cueLabel);
    appendNumber(members.key("cueNumber"), cue.cueNumber);
    if (cue.cueNumberText)
        appendString(members.key("cueNumberText"), *cue.cueNumberText);
    if (cue.endVideoTimestamp)
        appendNumber(members.key("endVideoTimestamp"), *cue.endVideoTimestamp);
    if (cue.eosCueList)
        appendInteger(members.key("eosCueList"), *cue.eosCueList);
    appendString(members.key("id"), uuidText(cue.id));
    appendString(members.key("ltcTimecode"), cue.ltcTimecode);
    if (cue.ma3SequenceName)
        appendString(members.key("ma3SequenceName"), *cue.ma3SequenceName);
    if (cue.ma3SequenceNumber)
        appendInteger(members.key("ma3SequenceNumber"), *cue.ma3SequenceNumber);
    appendInteger(members.key("pageNumber"), cue.pageNumber);
    if (cue.pastMovieEnd)
        members.key("pastMovieEnd").append("true");
    if (cue.qlabInstanceID)
        appendString(members.key("qlabInstanceID"), *cue.qlabInstanceID);
    if (cue.qlabInstanceLabel)
        appendString(members.key("qlabInstanceLabel"), *cue.qlabInstanceLabel);
    appendString(members.key("source"), rawValue(cue.source));
    if (cue.uniqueID)
        appendString(members.key("uniqueID"), *cue.uniqueID);
    appendNumber(members.key("videoTimestamp"), cue.videoTimestamp);
    // The callers test selfDated before printing, so on this path the date is present.
    if (const std::optional<QString> when = sidecarDateText(cue.wallClockTime))
        appendString(members.key("wallClockTime"), *when);
    out.append("\n        }");
    return true;
}

// The cues' elements as the record prints them, joined; none when one holds
// a number the file cannot (the whole record's encoding says which).
std::optional<QByteArray> encodedCues(const QList<CueEvent>& cues)
{
    // An empty list gives empty text, which is a valid result and not the same as none.
    QByteArray printed;
    for (const CueEvent& cue : cues) {
        if (!printed.isEmpty())
            printed.append(kElementSeparator);
        if (!appendCue(printed, cue))
            return std::nullopt;
    }
    return printed;
}

}  // namespace

Expected<QByteArray> RecoveryFileEncoder::encode(const SidecarData& record)
{
    m_cues = record.cues;
    return encodeWhole(record);
}

// The cues inside the record are ignored: the held cues plus the added ones are what gets written.
// The result is the whole file, not just the addition.
Expected<QByteArray> RecoveryFileEncoder::append(const SidecarData& record, const QList<CueEvent>& added)
{
    // Extended first, so the fallback below has the full list whichever step gives up.
    m_cues.append(added);
    if (m_encodedHeld && usableRecordingDate(record) && selfDated(added)) {
        if (const std::optional<QByteArray> more = encodedCues(added)) {
            // The separator goes between two non-empty parts; adding nothing must not leave a
            // trailing comma.
            if (!m_encoded.isEmpty() && !more->isEmpty())
                m_encoded.append(kElementSeparator);
            m_encoded.append(*more);
            if (std::optional<Expected<QByteArray>> bytes = spliced(record))
                return std::move(*bytes);
        }
    }
    // The held text may already have been extended here; encodeWhole discards it and starts again.
    SidecarData whole = record;
    whole.cues = m_cues;
    return encodeWhole(whole);
}

Expected<QByteArray> RecoveryFileEncoder::encodeBuildingOnLast(const SidecarData& record)
{
    const qsizetype kept = m_cues.size();
    // The held text can be reused only if the held cues are an unchanged beginning of the new
    // list. With 3 held and 5 given, the first 3 are compared and the last 2 appended; an edited
    // or removed earlier cue forces a full encode.
    if (!m_encodedHeld || record.cues.size() < kept
        || !std::equal(m_cues.cbegin(), m_cues.cend(), record.cues.cbegin()))
        return encode(record);
    SidecarData fields = record;
    fields.cues.clear();
    return append(fields, record.cues.sliced(kept));
}

Expected<QByteArray> RecoveryFileEncoder::encodeWhole(const SidecarData& record)
{
    // Dropped before anything can fail, so text of an earlier list is not spliced into this
    // record.
    m_encodedHeld = false;
    m_encoded.clear();
    if (usableRecordingDate(record) && selfDated(record.cues)) {
        if (std::optional<QByteArray> encoded = encodedCues(record.cues)) {
            m_encoded = std::move(*encoded);
            m_encodedHeld = true;
            if (std::optional<Expected<QByteArray>> bytes = spliced(record))
                return std::move(*bytes);
            // The text is given up when the splice fails, which sends the next append through a
            // whole encode as well.
            m_encodedHeld = false;
            m_encoded.clear();
        }
    }
    return record.encodedJSON();
}

// None means the splice is not possible and the caller must encode the record whole; it is not an
// error by itself.
std::optional<Expected<QByteArray>> RecoveryFileEncoder::spliced(const SidecarData& record) const
{
    SidecarData rest = record;
    rest.cues.clear();
    const QJsonObject object = rest.toJson();
    // A number that is not finite is left to encodedJSON, which the callers fall back on.
    if (!checkFiniteNumbers(object))
        return std::nullopt;
    const QByteArray printed = jsonPrettySorted(object);
    const qsizetype at = printed.indexOf(kEmptyCues);
    if (at < 0)
        return std::nullopt;
    // The print with its empty list is already the complete record.
    if (m_encoded.isEmpty())
        return Expected<QByteArray>(printed);
    const qsizetype after = at + kEmptyCues.size();
    QByteArray bytes;
    // Slightly more than needed, as the replaced empty list is counted too, so the appends need no
    // regrowth.
    bytes.reserve(printed.size() + m_encoded.size() + kCuesHead.size() + kCuesTail.size());
    bytes.append(QByteArrayView(printed).first(at));
    bytes.append(kCuesHead);
    bytes.append(m_encoded);
    bytes.append(kCuesTail);
    bytes.append(QByteArrayView(printed).sliced(after));
    return Expected<QByteArray>(std::move(bytes));
}

}  // namespace corvallet
