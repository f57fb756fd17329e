#include "platform/desktop/DesktopMotionPreference.h"

#include "foundation/ChildProcess.h"

namespace corvallet {

std::optional<bool> DesktopMotionPreference::reduceMotionFrom(const ChildProcessResult& result)
{
    if (!result.succeeded())
        return std::nullopt;
    const QByteArray answer = result.standardOutput.trimmed();
    if (answer == "true")
        return false;
    if (answer == "false")
        return true;
    return std::nullopt;
}

void DesktopMotionPreference::read(QObject* context, std::function<void(std::optional<bool>)> done,
                                   const Options& options)
{
    ChildProcessRequest request;
    request.program = options.program;
    request.arguments = {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                         QStringLiteral("enable-animations")};
    request.environment = options.environment;
    request.timeLimit = options.timeLimit;
    request.terminateGrace = std::chrono::milliseconds(500);
    request.maxOutputBytes = 4096;
    ChildProcess::runAsync(std::move(request), context, [done = std::move(done)](ChildProcessResult result) {
        done(reduceMotionFrom(result));
    });
}

}  // namespace corvallet
