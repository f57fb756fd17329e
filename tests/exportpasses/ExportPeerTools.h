#pragma once

// Reading exports back with the ffmpeg tools: ffprobe's streams, key frame
// times, per-channel levels (astats), the mean luma of a rectangle of a
// decoded frame, of a rectangle of every picture, and the SSIM of two pictures.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <utility>

namespace corvallet::test {

inline QByteArray runExportTool(const QString& program, const QStringList& arguments, bool errorChannel = false)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000))
        return {};
    return errorChannel ? process.readAllStandardError() : process.readAllStandardOutput();
}

inline QJsonObject probeExport(const QString& path)
{
    const QByteArray out = runExportTool(QStringLiteral("ffprobe"), {"-v", "error", "-show_streams", "-show_format",
                                                                     "-of", "json", path});
    return QJsonDocument::fromJson(out).object();
}

inline QList<QJsonObject> exportStreams(const QJsonObject& probed, const QString& type)
{
    QList<QJsonObject> found;
    for (const QJsonValue& stream : probed.value("streams").toArray())
        if (stream.toObject().value("codec_type").toString() == type)
            found.append(stream.toObject());
    return found;
}

// The display turn ffprobe reports for a video stream (0 without one).
inline int exportStreamRotation(const QJsonObject& stream)
{
    for (const QJsonValue& side : stream.value("side_data_list").toArray())
        if (side.toObject().contains("rotation"))
            return side.toObject().value("rotation").toInt();
    return 0;
}

inline QList<double> exportKeyFrameTimes(const QString& path)
{
    const QByteArray out = runExportTool(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0",
                                                                     "-skip_frame", "nokey", "-show_entries",
                                                                     "frame=pts_time", "-of", "csv=p=0", path});
    QList<double> times;
    // A frame with side data ends its line with a comma.
    for (const QByteArray& line : out.split('\n'))
        if (const QByteArray field = line.split(',').first().trimmed(); !field.isEmpty())
            times.append(QLocale::c().toDouble(QString::fromLatin1(field)));
    return times;
}

// The RMS level in dB of each channel of audio stream `stream`.
inline QList<double> exportChannelLevels(const QString& path, int stream)
{
    const QByteArray err = runExportTool(
        QStringLiteral("ffmpeg"),
        {"-hide_banner", "-nostats", "-i", path, "-map", QStringLiteral("0:a:%1").arg(stream), "-af",
         "astats=measure_overall=none:measure_perchannel=RMS_level", "-f", "null", "-"},
        true);
    QList<double> levels;
    static const QRegularExpression level(QStringLiteral("RMS level dB: (-?[0-9.]+|-inf)"));
    auto it = level.globalMatch(QString::fromUtf8(err));
    while (it.hasNext()) {
        const QString value = it.next().captured(1);
        levels.append(value == QLatin1String("-inf") ? -1000.0 : QLocale::c().toDouble(value));
    }
    return levels;
}

// Mean luma of the rectangle in the frame at `second` of `path`, decoded to
// grey as players show it (turned by the file's display turn); -1 when the
// decoded frame is not width × height.
inline double exportMeanLuma(const QString& path, double second, int x, int y, int w, int h, int width, int height)
{
    const QByteArray raw = runExportTool(QStringLiteral("ffmpeg"),
                                         {"-hide_banner", "-loglevel", "error", "-ss", QString::number(second), "-i",
                                          path, "-frames:v", "1", "-vf", "format=gray", "-f", "rawvideo", "-"});
    if (raw.size() != qsizetype(width) * height)
        return -1;
    double sum = 0;
    for (int row = y; row < y + h; ++row)
        for (int col = x; col < x + w; ++col)
            sum += quint8(raw[row * width + col]);
    return sum / (w * h);
}

// Each picture of `path` as players show it: its time and the mean luma of
// the rectangle, in order.
inline QList<std::pair<double, double>> exportPictureLevels(const QString& path, int x, int y, int w, int h)
{
    const QString graph = QStringLiteral("movie=%1,crop=%2:%3:%4:%5,signalstats").arg(path).arg(w).arg(h).arg(x).arg(y);
    const QByteArray out = runExportTool(QStringLiteral("ffprobe"),
                                         {"-v", "error", "-f", "lavfi", graph, "-show_entries",
                                          "frame=pts_time:frame_tags=lavfi.signalstats.YAVG", "-of", "csv=p=0"});
    QList<std::pair<double, double>> levels;
    for (const QByteArray& line : out.split('\n'))
        if (const QList<QByteArray> fields = line.trimmed().split(','); fields.size() >= 2)
            levels.append({QLocale::c().toDouble(QString::fromLatin1(fields[0])),
                           QLocale::c().toDouble(QString::fromLatin1(fields[1]))});
    return levels;
}

// SSIM ("All") of `a` against `b` from `bStart` seconds on, as shown; 0 when
// ffmpeg cannot compare them (different sizes, say).
inline double exportSsim(const QString& a, const QString& b, double bStart = 0)
{
    const QByteArray err = runExportTool(QStringLiteral("ffmpeg"),
                                         {"-hide_banner", "-nostats", "-i", a, "-ss", QString::number(bStart), "-i", b,
                                          "-lavfi", "[0:v][1:v]ssim", "-f", "null", "-"},
                                         true);
    static const QRegularExpression all(QStringLiteral("All:([0-9.]+)"));
    const auto match = all.match(QString::fromUtf8(err));
    return match.hasMatch() ? QLocale::c().toDouble(match.captured(1)) : 0.0;
}

}  // namespace corvallet::test
