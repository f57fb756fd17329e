// A movie's tail with cue saves behind it. The input's first piece (cut at
// "FUZZ") is the movie as it lies on disk, whole, torn or open-ended; every
// later piece is the text of one save, appended behind it as an earlier
// version did, without looking at the tail, or, when it starts with "TAIL",
// the bytes after that mark as they lie (a save cut short, bytes of nothing,
// damage). Every save behind the movie that is whole in the file and whose
// text is one the application writes (it decodes, and holds no control
// character but JSON whitespace) is read back where it lies, whatever lies
// before or after it; and a save appended now (which first cuts a torn tail
// and closes an open-ended box) keeps every one of them, in order, and is
// read back after them. (A note or a timecode run stored without an id gets
// a new one at each read: two reads of one save may differ there only.)
#include "FuzzSupport.h"

#include "cues/AppendedCueMetadata.h"
#include "model/SidecarData.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTimeZone>
#include <QtEndian>

#include <algorithm>

using namespace corvallet;

namespace {

QByteArray saveBox(const QByteArray& text)
{
    char size[4];
    qToBigEndian<quint32>(quint32(24 + text.size()), size);
    return QByteArray(size, 4) + "uuid" + AppendedCueMetadata::extendedType() + text;
}

// The file starts with a box (a size of 1 or of 8 and more, then a type of
// four printable characters): only then is it a movie cues are appended to.
bool startsWithABox(const QByteArray& file)
{
    if (file.size() < 8)
        return false;
    const quint32 declared = qFromBigEndian<quint32>(file.constData());
    return (declared == 1 || declared >= 8)
        && std::all_of(file.constBegin() + 4, file.constBegin() + 8, [](char c) { return c >= 0x20 && c <= 0x7e; });
}

bool writtenByTheApplication(const QByteArray& text)
{
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r')
            return false;
    }
    return true;
}

struct Planted {
    qint64 offset = 0;
    SidecarData metadata;
    // The ids of the notes and timecode runs that the save's text gives.
    QSet<QUuid> ownIds;
};

QSet<QUuid> ownIdsIn(const QByteArray& text)
{
    QSet<QUuid> ids;
    const QJsonObject object = QJsonDocument::fromJson(text).object();
    for (const char* list : {"notes", "timecodeSegments"})
        for (const QJsonValue record : object.value(QLatin1String(list)).toArray())
            if (const QUuid id(record.toObject().value(QStringLiteral("id")).toString()); !id.isNull())
                ids.insert(id);
    return ids;
}

// Whether `read` is the planted save, the ids its reader draws aside.
bool isSave(SidecarData read, const Planted& save)
{
    const auto drawn = [&](auto& mine, const auto& planted) {
        if (!mine || !planted || mine->size() != planted->size())
            return;
        for (qsizetype i = 0; i < mine->size(); ++i)
            if (!save.ownIds.contains((*planted)[i].id))
                (*mine)[i].id = (*planted)[i].id;
    };
    drawn(read.notes, save.metadata.notes);
    drawn(read.timecodeSegments, save.metadata.timecodeSegments);
    return read == save.metadata;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::application();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QList<QByteArray> parts = fuzzsupport::pieces(fuzzsupport::bytesOf(data, size));
    const QString path = fuzzsupport::privatePath(QStringLiteral("take.mp4"));
    for (const QString& aside : QDir(QFileInfo(path).path()).entryList({QStringLiteral(".take.mp4.torn-tail*")},
                                                                      QDir::Files | QDir::Hidden))
        QFile::remove(QFileInfo(path).dir().filePath(aside));

    QByteArray file = parts.first();
    QList<Planted> planted;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (parts[i].startsWith("TAIL"))
            file += parts[i].mid(4);
        else
            file += saveBox(parts[i]);
    }
    // Every whole save behind the movie, those the tail pieces hold too.
    const QByteArray signature = "uuid" + AppendedCueMetadata::extendedType();
    for (qsizetype at = file.indexOf(signature, parts.first().size() + 4); at >= 0; at = file.indexOf(signature, at + 1)) {
        const qint64 offset = at - 4;
        const quint32 size = qFromBigEndian<quint32>(file.constData() + offset);
        if (size <= 24 || offset + qint64(size) > file.size())
            continue;
        const QByteArray text = file.mid(offset + 24, size - 24);
        if (!writtenByTheApplication(text))
            continue;
        QStringList damage;
        if (Expected<SidecarData> decoded = SidecarData::decode(text, {}, &damage))
            planted.append({offset, std::move(decoded).value(), ownIdsIn(text)});
    }
    writeFile(path, file);

    const AppendedCueMetadata store;
    const Expected<QList<AppendedCueMetadata::Version>> versions = store.readVersions(path);
    if (!versions)
        std::abort();
    for (const Planted& save : planted) {
        const bool found = std::any_of(versions->begin(), versions->end(), [&](const AppendedCueMetadata::Version& v) {
            return qint64(v.offset) == save.offset && isSave(v.metadata, save);
        });
        if (!found)
            std::abort();
    }

    SidecarData latest;
    latest.recordingDate = QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc());
    latest.showName = QStringLiteral("appended by the fuzzer");
    // A file that is no movie takes nothing and stays as it was.
    if (!startsWithABox(file)) {
        if (store.append(latest, path))
            std::abort();
        QFile unchanged(path);
        if (!unchanged.open(QIODevice::ReadOnly) || unchanged.readAll() != file)
            std::abort();
        return 0;
    }
    const Expected<void> appended = store.append(latest, path);
    const Expected<QList<AppendedCueMetadata::Version>> after = store.readVersions(path);
    if (!after)
        std::abort();
    if (!appended) {
        // Refused only behind a box that runs to the end of the file and
        // cannot be closed; every save is still there.
        if (appended.error().code != AppendedCueMetadata::notSeekable)
            std::abort();
        for (const Planted& save : planted) {
            if (!std::any_of(after->begin(), after->end(), [&](const AppendedCueMetadata::Version& v) {
                    return qint64(v.offset) == save.offset && isSave(v.metadata, save);
                }))
                std::abort();
        }
        return 0;
    }
    qsizetype at = 0;
    const auto next = [&](const Planted& save) {
        while (at < after->size() && !isSave((*after)[at].metadata, save))
            ++at;
        if (at == after->size())
            std::abort();
        ++at;
    };
    for (const Planted& save : planted)
        next(save);
    next(Planted{0, *SidecarData::decode(*latest.encodedJSON()), {}});
    return 0;
}
