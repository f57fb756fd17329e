#pragma once

#include "model/SidecarData.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <utility>

namespace corvallet::test {

// An Eos cue of list 1 at a movie time.
inline CueEvent lxCue(double number, double at)
{
    CueEvent c;
    c.id = QUuid::createUuid();
    c.source = CueSource::eos;
    c.eosCueList = 1;
    c.cueNumber = number;
    c.videoTimestamp = at;
    c.wallClockTime = QDateTime::fromSecsSinceEpoch(1'714'590'000 + qint64(at), Qt::UTC);
    return c;
}

// A take's sidecar holding the given (cue number, movie time) pairs.
inline SidecarData sidecarWith(std::initializer_list<std::pair<double, double>> cues,
                               std::optional<double> showStartCue = std::nullopt)
{
    SidecarData data;
    data.showName = QStringLiteral("Hamlet");
    data.sessionType = QStringLiteral("Performance");
    data.recordingDate = QDateTime::fromSecsSinceEpoch(1'714'590'000, Qt::UTC);
    for (const auto& [number, at] : cues) {
        data.cues.append(lxCue(number, at));
    }
    data.showStartCue = showStartCue;
    return data;
}

inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

inline void writeSidecar(const QString& path, const SidecarData& data)
{
    const auto json = data.encodedJSON();
    ASSERT_TRUE(json.hasValue());
    writeBytes(path, *json);
}

// The start of a movie file: one well-formed "ftyp" box, so box walks
// over it find their footing.
inline QByteArray movieHead()
{
    return QByteArray("\x00\x00\x00\x10" "ftypisom\x00\x00\x02\x00", 16);
}

}  // namespace corvallet::test
