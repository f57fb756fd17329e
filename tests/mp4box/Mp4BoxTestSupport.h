#pragma once

// Real movies made by the ffmpeg command-line tool, the project's MP4Box as
// built beside the application, and the outside readers (ffprobe,
// AtomicParsley) that check what it wrote.

#include "foundation/ChildProcess.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>

namespace corvallet::test {

inline QString mp4BoxToolPath()
{
    return QStringLiteral(CORVALLET_BINARY_DIR "/lib/corvallet/Tools/MP4Box");
}

inline ChildProcessResult runProgram(const QString& program, const QStringList& arguments,
                                     const QString& workingDirectory = {})
{
    ChildProcessRequest request;
    request.program = program;
    request.arguments = arguments;
    request.workingDirectory = workingDirectory;
    // Only bounds a hung run; nothing here is timed.
    request.timeLimit = std::chrono::seconds(120);
    return ChildProcess::run(request);
}

inline ChildProcessResult runTool(const QStringList& arguments, const QString& workingDirectory = {})
{
    return runProgram(mp4BoxToolPath(), arguments, workingDirectory);
}

// A movie of `seconds` of test picture (and a tone when `audio`), H.264 with
// `extra` muxer arguments. Small frames keep long takes quick to make.
inline QString makeMovie(const QString& folder, const QString& name, double seconds, const QStringList& extra,
                         bool audio = true, int gop = 2)
{
    const QString path = QDir(folder).filePath(name);
    QStringList args{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                     QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=size=64x48:rate=10")};
    if (audio)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=440:sample_rate=8000");
    args << QStringLiteral("-t") << QString::number(seconds) << QStringLiteral("-c:v") << QStringLiteral("libx264")
         << QStringLiteral("-preset") << QStringLiteral("ultrafast") << QStringLiteral("-g") << QString::number(gop);
    if (audio)
        args << QStringLiteral("-c:a") << QStringLiteral("aac");
    args << extra << path;
    const ChildProcessResult r = runProgram(QStringLiteral("ffmpeg"), args);
    EXPECT_TRUE(r.succeeded()) << r.summary().toStdString() << r.standardError.toStdString();
    return path;
}

inline QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QByteArray fileDigest(const QString& path)
{
    return QCryptographicHash::hash(fileBytes(path), QCryptographicHash::Sha256).toHex();
}

inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Every stream with its packet count, and the duration, as ffprobe reads them.
inline QString probeSummary(const QString& path)
{
    const ChildProcessResult r = runProgram(
        QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_packets"), QStringLiteral("-show_entries"),
         QStringLiteral("stream=codec_type,nb_read_packets:format=duration"), QStringLiteral("-of"),
         QStringLiteral("compact"), path});
    EXPECT_TRUE(r.succeeded()) << r.standardError.toStdString();
    EXPECT_TRUE(r.standardError.trimmed().isEmpty()) << r.standardError.toStdString();
    return QString::fromUtf8(r.standardOutput);
}

struct AtomTree {
    QStringList topLevel;  // the types of the top-level atoms, in order
    QString text;
};

inline AtomTree atomicParsleyTree(const QString& path)
{
    const ChildProcessResult r = runProgram(QStringLiteral("AtomicParsley"), {path, QStringLiteral("-T")});
    EXPECT_TRUE(r.started) << r.startError.toStdString();
    AtomTree tree;
    tree.text = QString::fromUtf8(r.standardOutput + r.standardError);
    for (const QString& line : tree.text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Atom ")))
            tree.topLevel << line.section(QLatin1Char(' '), 1, 1);
    }
    return tree;
}

}  // namespace corvallet::test
