/*
 * Works out from the effective user and two environment variables whether the web engine's sandbox
 * has to be switched off. applyAtStart() acts on the answer by setting the variable; prepare()
 * later asks again, and the changed environment turns switchOff into alreadyOff, which selects the
 * log message.
 */
#include "ui/kit/WebEngineSandbox.h"

#include "log/AppLog.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <atomic>

#include <unistd.h>

namespace corvallet {

namespace {
constexpr const char* kDisableSandbox = "QTWEBENGINE_DISABLE_SANDBOX";
constexpr const char* kChromiumFlags = "QTWEBENGINE_CHROMIUM_FLAGS";
}  // namespace

// Reads nothing from the process itself, so it can be called with any values. Flags are compared
// as whole words: "--mute-audio --no-sandbox" counts as off, "--no-sandbox-x" does not.
WebEngineSandbox::Decision WebEngineSandbox::decide(uid_t effectiveUser, const QByteArray& disableSandbox,
                                                    const QByteArray& chromiumFlags)
{
    if (effectiveUser != 0)
        return Decision::keep;
    // Any value of the variable switches the sandbox off.
    if (!disableSandbox.isEmpty() || chromiumFlags.split(' ').contains(QByteArrayLiteral("--no-sandbox")))
        return Decision::alreadyOff;
    return Decision::switchOff;
}

namespace {
std::atomic<bool> g_said{false};
}  // namespace

void WebEngineSandbox::applyAtStart()
{
    if (decide(::geteuid(), qgetenv(kDisableSandbox), qgetenv(kChromiumFlags)) != Decision::switchOff)
        return;
    qputenv(kDisableSandbox, "1");
}

void WebEngineSandbox::prepare()
{
    const Decision decision = decide(::geteuid(), qgetenv(kDisableSandbox), qgetenv(kChromiumFlags));
    // The test for keep comes first, so the flag is not used up when there is nothing to say.
    if (decision == Decision::keep || g_said.exchange(true))
        return;
    if (decision == Decision::switchOff) {
        applog::warn(QStringLiteral("webengine"),
                     QStringLiteral("Running as root with the web engine's sandbox on: the process did not switch it "
                                    "off at start, and Chromium refuses root"));
        return;
    }
    // Off: switched at this program's start, or by the environment it was
    // started in (a program of ours that started it).
    applog::info(QStringLiteral("webengine"), QStringLiteral("Running as root: the web engine starts with its sandbox "
                                                                 "switched off (Chromium refuses root otherwise)"));
}

}  // namespace corvallet
