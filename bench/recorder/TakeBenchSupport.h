#pragma once

#include <QProcess>
#include <QString>

#include <sys/resource.h>

namespace corvallet::bench {

// User plus system time this process has used, in seconds.
inline double processCPUSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The video packets of a take as ffprobe counts them; -1 when it did not answer.
inline int framesIn(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-count_packets",
                                              "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", path});
    if (!process.waitForFinished(120000))
        return -1;
    return process.readAllStandardOutput().trimmed().toInt();
}

}  // namespace corvallet::bench
