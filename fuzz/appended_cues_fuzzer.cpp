// A movie's tail with cue saves behind it. The input's first piece (cut at
// "FUZZ") is the movie as it lies on disk, whole or torn; every later piece
// is the text of one save, appended behind it as an earlier version did,
// without looking at the tail. Every save whose text is one the application
// writes (it decodes, and holds no control character but JSON whitespace)
// is read back where it lies, whatever the movie holds; and a save appended
// now (which first cuts a torn tail) keeps every one of them, in order, and
// is read back after them.
#include "FuzzSupport.h"

#include "cues/AppendedCueMetadata.h"
#include "model/SidecarData.h"

#include <QDir>
#include <QFile>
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

    struct Planted {
        qint64 offset = 0;
        SidecarData metadata;
    };
    QByteArray file = parts.first();
    QList<Planted> planted;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const qint64 offset = file.size();
        file += saveBox(parts[i]);
        if (!parts[i].isEmpty() && writtenByTheApplication(parts[i])) {
            QStringList damage;
            if (Expected<SidecarData> decoded = SidecarData::decode(parts[i], {}, &damage))
                planted.append({offset, std::move(decoded).value()});
        }
    }
    writeFile(path, file);

    const AppendedCueMetadata store;
    const Expected<QList<AppendedCueMetadata::Version>> versions = store.readVersions(path);
    if (!versions)
        std::abort();
    for (const Planted& save : planted) {
        const bool found = std::any_of(versions->begin(), versions->end(), [&](const AppendedCueMetadata::Version& v) {
            return qint64(v.offset) == save.offset && v.metadata == save.metadata;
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
    if (!store.append(latest, path))
        std::abort();
    const Expected<QList<AppendedCueMetadata::Version>> after = store.readVersions(path);
    if (!after)
        std::abort();
    qsizetype at = 0;
    const auto next = [&](const SidecarData& metadata) {
        while (at < after->size() && !((*after)[at].metadata == metadata))
            ++at;
        if (at == after->size())
            std::abort();
        ++at;
    };
    for (const Planted& save : planted)
        next(save.metadata);
    next(*SidecarData::decode(*latest.encodedJSON()));
    return 0;
}
