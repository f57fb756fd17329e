#pragma once

#include "model/SidecarData.h"
#include "model/TimecodeSection.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace corvallet {

// One recording's presence in one group of the timecode index: all of its
// timecode runs that fell into the group, merged.
struct TimecodeTake {
    QUuid id;  // new at every build
    QUrl url;
    QString sessionLabel;
    QString showName;
    std::optional<QDateTime> date;
    double videoStart = 0;
    double videoEnd = 0;
    QString startLTC;  // "HH:MM:SS", no frames
    QString endLTC;
    double coverage = 0;  // capped at the group's span
    int runs = 0;
    int segmentIndex = 0;
    int noteCount = 0;
};

// A named timecode section of the project ("name:" + section id), or the runs
// starting within one rounded minute of show timecode ("ltc:" + minute).
struct TimecodeGroup {
    QString id;
    QString name;
    QString colorHex;
    double startSeconds = 0;
    double endSeconds = 0;
    QList<TimecodeTake> takes;  // newest first

    bool isNamed() const { return id.startsWith(QLatin1String("name:")); }
};

// Lines up recordings by the show timecode their sidecars carry. Pure and
// synchronous: any thread, nothing kept between builds.
class TimecodeIndex {
public:
    TimecodeIndex() = delete;

    struct Entry {
        QUrl url;
        QString fallbackLabel;
    };
    struct Result {
        QList<TimecodeGroup> groups;  // ascending start
        int withoutTimecode = 0;
    };
    using SidecarProvider = std::function<std::optional<SidecarData>(const Entry&)>;

    // The provider is asked once per entry, in list order.
    static Result build(const QList<Entry>& recordings, const QList<TimecodeSection>& sections,
                        const SidecarProvider& sidecar);

    // Whole seconds plus frames (added only for a rate above 0); none when the
    // text does not read as 3 or 4 timecode fields.
    static std::optional<double> secondsFromTimecodeText(QStringView text, double framesPerSecond);

    // The two audio tracks of a section clip: the programme (first) and the
    // last track whose name holds "ltc" (else the file's last); none for
    // fewer than two tracks or a timecode track that is first or not in the file.
    static std::optional<QList<int>> sectionExportAudioTracks(int audioTrackCount, const QStringList& trackNames);

    // The group key of an unnamed run starting at `seconds` of timecode.
    static QString minuteKey(double seconds);
};

}  // namespace corvallet
