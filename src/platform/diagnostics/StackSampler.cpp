#include "platform/diagnostics/StackSampler.h"

#include "foundation/ChildProcess.h"

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <thread>

namespace corvallet {

namespace {
const QString kDomain = QStringLiteral("com.corvallet.stack-sampler");

// "TID 1234:" (eu-stack) or "Thread 3 (Thread 0x7f.. (LWP 1234) "name"):" (gdb).
std::optional<qint64> threadHeaderId(const QString& line)
{
    static const QRegularExpression euStack(QStringLiteral("^TID (\\d+):\\s*$"));
    static const QRegularExpression gdb(QStringLiteral("^Thread \\d+ \\(.*\\(LWP (\\d+)\\)"));
    for (const QRegularExpression* pattern : {&euStack, &gdb}) {
        const QRegularExpressionMatch match = pattern->match(line);
        if (match.hasMatch())
            return match.captured(1).toLongLong();
    }
    return std::nullopt;
}
}  // namespace

QString StackSampler::euStack() const
{
    return m_options.euStackPath.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("eu-stack"))
                                           : m_options.euStackPath;
}

QString StackSampler::gdb() const
{
    return m_options.gdbPath.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("gdb")) : m_options.gdbPath;
}

Expected<void> StackSampler::checkAvailable() const
{
    const auto usable = [](const QString& path) { return !path.isEmpty() && QFile::exists(path); };
    if (usable(euStack()) || usable(gdb()))
        return {};
    return makeError(kDomain, 1, QStringLiteral("Neither eu-stack nor gdb is installed"));
}

int StackSampler::sampleToFile(qint64 pid, const QString& outputPath) const
{
    const QString pidText = QString::number(pid);
    int status = -1;
    const auto attempt = [&](const QString& program, const QStringList& arguments, std::chrono::milliseconds limit) {
        if (program.isEmpty() || !QFile::exists(program))
            return false;
        ChildProcessRequest request;
        request.program = program;
        request.arguments = arguments;
        request.timeLimit = limit;
        const ChildProcessResult result = ChildProcess::run(request);
        status = result.started ? result.exitCode : -1;
        if (!result.succeeded() || result.standardOutput.trimmed().isEmpty())
            return false;
        QFile file(outputPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(result.standardOutput) < 0) {
            status = -1;
            return false;
        }
        status = 0;
        return true;
    };
    if (attempt(euStack(), {QStringLiteral("-p"), pidText}, m_options.euStackLimit))
        return 0;
    if (attempt(gdb(),
                {QStringLiteral("-batch"), QStringLiteral("-nx"), QStringLiteral("-p"), pidText, QStringLiteral("-ex"),
                 QStringLiteral("thread apply all bt")},
                m_options.gdbLimit))
        return 0;
    return status == 0 ? -1 : status;
}

Expected<void> StackSampler::startSampling(qint64 pid, const QString& outputPath,
                                           std::function<void(int exitStatus)> completion) const
{
    if (auto available = checkAvailable(); !available)
        return available;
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
        if (line.trimmed().isEmpty() || threadHeaderId(line))
            break;
        collected.append(line);
    }
    if (lineLimit > 1 && collected.size() > lineLimit) {
        // Frames are listed innermost first; the innermost tell where it hangs.
        collected = collected.mid(0, lineLimit);
        collected.append(QStringLiteral("    \u2026"));
    }
    return collected.join(QLatin1Char('\n'));
}

}  // namespace corvallet
