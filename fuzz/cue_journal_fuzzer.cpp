// A take's cue journal as the next launch replays it after a kill: the
// input's first byte says whether the take has a recovery file too (odd:
// one holding the take without cues), the rest is the journal's file.
// Every cue, note and show event on a line of its own that the take's record
// reads is replayed, whatever lies before it (a first line cut short, torn
// lines, damage), unless a recovery write that landed holds it already; and
// what is replayed can be saved, and is read back as it was saved.
#include "FuzzSupport.h"

#include "cues/CueJournal.h"
#include "foundation/Json.h"
#include "foundation/JsonInteger.h"
#include "model/SidecarData.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTimeZone>

#include <cstdlib>
#include <limits>

using namespace corvallet;

namespace {

// The ids of a record's cues, notes and show events.
QSet<QUuid> idsOf(const SidecarData& record)
{
    QSet<QUuid> ids;
    for (const CueEvent& cue : record.cues)
        ids.insert(cue.id);
    for (const NoteEvent& note : record.notes.value_or(QList<NoteEvent>{}))
        ids.insert(note.id);
    for (const ShowEvent& event : record.showEvents.value_or(QList<ShowEvent>{}))
        ids.insert(event.id);
    return ids;
}

// The records a whole line holds, read as the take's record reads them;
// only those with an id of their own (one without gets a new one each read).
QSet<QUuid> recordsOf(const QJsonObject& line)
{
    QJsonObject shell = SidecarData().toJson();
    bool any = false;
    for (const char* key : {"cues", "notes", "showEvents"}) {
        QJsonArray kept;
        for (const QJsonValue record : line.value(QLatin1String(key)).toArray())
            if (record.toObject().value(QStringLiteral("id")).isString()) {
                kept.append(record);
                any = true;
            }
        shell.insert(QLatin1String(key), kept);
    }
    if (!any)
        return {};
    const Expected<SidecarData> read = SidecarData::decode(QJsonDocument(shell).toJson(QJsonDocument::Compact));
    return read ? idsOf(*read) : QSet<QUuid>{};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::application();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const QString path = fuzzsupport::privatePath(QStringLiteral(".Take.tindamar-cues-journal.jsonl"));
    const QByteArray journal = fuzzsupport::bytesOf(data + 1, size - 1);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(journal) != journal.size())
        std::abort();
    file.close();
    std::optional<SidecarData> recovered;
    if (data[0] & 1) {
        SidecarData take;
        take.showName = QStringLiteral("Fuzz");
        take.recordingDate = QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc());
        recovered = take;
    }
    const CueJournal::Replay replayed = CueJournal::replay(recovered, path, QStringLiteral("Take.mp4"));

    // The whole lines' records, and the last mark of a recovery write.
    QSet<QUuid> written;
    qint64 covered = 0;
    struct Line {
        qint64 seq;
        QSet<QUuid> ids;
    };
    QList<Line> lines;
    bool header = false;
    for (const QByteArray& text : journal.split('\n')) {
        const Expected<QJsonObject> line = parseJsonObject(text);
        if (!line)
            continue;
        if (!header && line->value(QStringLiteral("journal")).toInt() == 1
            && line->value(QStringLiteral("take")).isObject()) {
            header = true;
            continue;
        }
        if (line->contains(QStringLiteral("journal")))
            continue;
        if (line->contains(QStringLiteral("covered"))) {
            if (const std::optional<qint64> through = jsonInteger<qint64>(line->value(QStringLiteral("covered")));
                through && *through > 0)
                covered = std::max(covered, *through);
        } else if (line->contains(QStringLiteral("seq"))) {
            const std::optional<qint64> seq = jsonInteger<qint64>(line->value(QStringLiteral("seq")));
            lines.append({seq && *seq > 0 ? *seq : std::numeric_limits<qint64>::max(), recordsOf(*line)});
        }
    }
    for (const Line& line : lines)
        if (!recovered || line.seq > covered)
            written += line.ids;

    if (!written.isEmpty() && !replayed.record)
        std::abort();
    if (!replayed.record)
        return 0;
    const QSet<QUuid> back = idsOf(*replayed.record);
    for (const QUuid& id : written)
        if (!back.contains(id))
            std::abort();
    const Expected<QByteArray> saved = replayed.record->encodedJSON();
    if (!saved)
        std::abort();
    // What is saved is read back as it was saved (the first save may drop
    // what the record's text cannot hold, a date's milliseconds).
    const Expected<SidecarData> reread = SidecarData::decode(*saved);
    if (!reread || reread->encodedJSON().valueOr(QByteArray()) != *saved)
        std::abort();
    return 0;
}
