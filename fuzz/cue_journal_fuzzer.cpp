// A take's cue journal as the next launch replays it after a kill: the
// input's first byte says whether the take has a recovery file too (odd:
// one holding the take without cues), the rest is the journal's file.
#include "FuzzSupport.h"

#include "cues/CueJournal.h"
#include "model/SidecarData.h"

#include <QFile>

using namespace corvallet;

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
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(fuzzsupport::bytesOf(data + 1, size - 1));
    file.close();
    std::optional<SidecarData> recovered;
    if (data[0] & 1) {
        SidecarData take;
        take.showName = QStringLiteral("Fuzz");
        recovered = take;
    }
    const CueJournal::Replay replayed = CueJournal::replay(recovered, path, QStringLiteral("Take.mp4"));
    if (replayed.record)
        (void)replayed.record->encodedJSON();
    return 0;
}
