/*
 * Runs an outside stack tool on a process and picks the main thread's part out of its output.
 * sampleToFile tries eu-stack and then gdb, both as children of `timeout`, and startSampling wraps
 * it in a detached thread. threadHeaderId is the common ground of the two halves: it decides
 * whether a failed tool still left something usable, and it marks where one thread ends and the
 * next begins in mainThreadStack. A sampler holds nothing but its options.
 */
#include "platform/diagnostics/StackSampler.h"

#include "foundation/ChildProcess.h"
#include "platform/diagnostics/TracerGate.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <thread>

#include <unistd.h>

namespace corvallet {

namespace {
const QString kDomain = QStringLiteral("com.corvallet.stack-sampler");

// "TID 1234:" (eu-stack) or "Thread 3 (Thread 0x7f.. (LWP 1234) "name"):" (gdb).
std::optional<qint64> threadHeaderId(const QString& line)
{
    // Both patterns capture the kernel's thread id. In gdb's form that is the LWP number, not the
    // "Thread 3" gdb counts by itself.
    static const QRegularExpression euStack(QStringLiteral("^TID (\\d+):\\s*$"));
    static const QRegularExpression gdb(QStringLiteral("^Thread \\d+ \\(.*\\(LWP (\\d+)\\)"));
    for (const QRegularExpression* pattern : {&euStack, &gdb}) {
        const QRegularExpressionMatch match = pattern->match(line);
        if (match.hasMatch())
            return match.captured(1).toLongLong();
    }
    return std::nullopt;
}
// Whether the tool's file holds at least one thread's header.
bool holdsAThread(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    while (!file.atEnd()) {
        if (threadHeaderId(QString::fromUtf8(file.readLine()).trimmed()))
            return true;
    }
    return false;
}
}  // namespace

// Like the two lookups below, gives an empty string when no path was set and PATH has no such
// program; callers must test for that.
QString StackSampler::euStack() const
{
    return m_options.euStackPath.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("eu-stack"))
                                           : m_options.euStackPath;
}

QString StackSampler::gdb() const
{
    return m_options.gdbPath.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("gdb")) : m_options.gdbPath;
}

QString StackSampler::timeoutTool() const
{
    return m_options.timeoutPath.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("timeout"))
                                           : m_options.timeoutPath;
}

Expected<void> StackSampler::checkAvailable() const
{
    const auto usable = [](const QString& path) { return !path.isEmpty() && QFile::exists(path); };
    // `timeout` is required whichever tool is used, since sampleToFile starts both of them through
    // it.
    if (!usable(timeoutTool()))
        return makeError(kDomain, 2, QStringLiteral("The timeout program is not installed"));
    if (usable(euStack()) || usable(gdb()))
        return {};
    return makeError(kDomain, 1, QStringLiteral("Neither eu-stack nor gdb is installed"));
}

int StackSampler::sampleToFile(qint64 pid, const QString& outputPath) const
{
    const QString pidText = QString::number(pid);
    const QString timeout = timeoutTool();
    if (timeout.isEmpty() || !QFile::exists(timeout))
        return -1;
    // Set by each attempt, and read afterwards to tell a refusal from a failure.
    int status = -1;
    // True only when the output file is to be kept. A missing program leaves `status` as it was,
    // so the result of an earlier attempt is still the one reported.
    const auto attempt = [&](const QString& program, const QStringList& arguments, std::chrono::milliseconds limit) {
        if (program.isEmpty() || !QFile::exists(program))
            return false;
        // Decided now, as the tool would start, not when it was asked for.
        if (pid == ::getpid() && !TracerGate::isOpen()) {
            status = refusedWhileBusy;
            return false;
        }
        // The tool stops this process' threads, the one waiting for it too:
        // `timeout` ends it at its limit and its output goes to the file, so
        // it never waits for a reader here.
        ChildProcessRequest request;
        request.program = timeout;
        // KILL cannot be caught or ignored, so the tool cannot outlast its limit. A limit of 10000
        // ms is passed as "10.000s".
        request.arguments = {QStringLiteral("--signal=KILL"),
                             QString::number(double(limit.count()) / 1000.0, 'f', 3) + QLatin1Char('s'), program};
        request.arguments += arguments;
        request.standardOutputFile = outputPath;
        // Five seconds more than `timeout` gets, so that `timeout` acts first. This outer limit is
        // kept by our own process, whose threads may be stopped meanwhile.
        request.timeLimit = limit + std::chrono::seconds(5);
        const ChildProcessResult result = ChildProcess::run(request);
        status = result.started ? result.exitCode : -1;
        // eu-stack also ends with 1 when a thread could not be unwound to
        // its end or left meanwhile: what it wrote of the others stands.
        // `timeout` ends with 124 or 137 at the limit.
        const bool ended = result.started && !result.timedOut && !result.cancelled && result.exitSignal == 0
                           && result.exitCode != 124 && result.exitCode != 137;
        // A non-zero exit is accepted if the file has at least one thread header. Otherwise the
        // partial file is removed, so a rejected attempt leaves no output to be mistaken for a
        // sample.
        if (!ended || (result.exitCode != 0 && !holdsAThread(outputPath))) {
            QFile::remove(outputPath);
            return false;
        }
        status = 0;
        return true;
    };
    if (attempt(euStack(), {QStringLiteral("-p"), pidText}, m_options.euStackLimit))
        return 0;
    // A refusal ends it here: gdb would stop the same threads.
    if (status == refusedWhileBusy)
        return status;
    // -nx keeps the user's gdb start-up files out of the run, and -batch makes gdb exit after the
    // last command. The two print settings leave argument values out of the file.
    if (attempt(gdb(),
                {QStringLiteral("-batch"), QStringLiteral("-nx"), QStringLiteral("-p"), pidText, QStringLiteral("-ex"),
                 QStringLiteral("set print frame-arguments none"), QStringLiteral("-ex"),
                 QStringLiteral("set print entry-values no"), QStringLiteral("-ex"), QStringLiteral("thread apply all bt")},
                m_options.gdbLimit))
        return 0;
    // An attempt can fail with exit code 0, for instance when the child was ended by a signal.
    // That must not reach the caller as success, so it becomes -1.
    return status == 0 ? -1 : status;
}

Expected<void> StackSampler::startSampling(qint64 pid, const QString& outputPath,
                                           std::function<void(int exitStatus)> completion) const
{
    // On this error no thread is started and `completion` is not called.
    if (auto available = checkAvailable(); !available)
        return available;
    // The thread works on its own copy, so this sampler may be destroyed while the tool runs. The
    // thread is detached and nobody waits for it: whatever `completion` refers to must outlive the
    // sampling.
    StackSampler copy(*this);
    std::thread([copy, pid, outputPath, completion = std::move(completion)] {
        const int status = copy.sampleToFile(pid, outputPath);
        if (completion)
            completion(status);
    }).detach();
    return {};
}

QString StackSampler::mainThreadStack(const QString& sampleText, qint64 pid, int lineLimit)
{
    const QStringList lines = sampleText.split(QLatin1Char('\n'));
    qsizetype headerIndex = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto id = threadHeaderId(lines[i]);
        if (!id)
            continue;
        // The first header is only a fallback; the search goes on until a header carries `pid`,
        // which on Linux is also the id of the main thread.
        if (headerIndex < 0)
            headerIndex = i;
        if (*id == pid) {
            headerIndex = i;
            break;
        }
    }
    if (headerIndex < 0)
        return QStringLiteral("(main thread not found in sample)");

    QStringList collected{lines[headerIndex]};
    for (qsizetype i = headerIndex + 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        // A thread's part ends at a blank line or at the next header, whichever comes first.
        if (line.trimmed().isEmpty() || threadHeaderId(line))
            break;
        collected.append(line);
    }
    // With the limit at 25, 40 collected lines become the header, 24 more lines and the ellipsis,
    // 26 in all. A limit of 1 or less turns the cut off.
    if (lineLimit > 1 && collected.size() > lineLimit) {
        // Frames are listed innermost first; the innermost tell where it hangs.
        collected = collected.mid(0, lineLimit);
        collected.append(QStringLiteral("    \u2026"));
    }
    return collected.join(QLatin1Char('\n'));
}

}  // namespace corvallet
