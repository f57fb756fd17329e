#include "ui/kit/WebEngineSandbox.h"

#include "log/AppLog.h"

#include <QString>
#include <QtGlobal>

#include <unistd.h>

namespace corvallet {

namespace {
constexpr const char* kDisableSandbox = "QTWEBENGINE_DISABLE_SANDBOX";
constexpr const char* kChromiumFlags = "QTWEBENGINE_CHROMIUM_FLAGS";
}  // namespace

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

void WebEngineSandbox::prepare()
{
    // Once set, the variable makes every later call "already off": the line
    // is written once.
    if (decide(::geteuid(), qgetenv(kDisableSandbox), qgetenv(kChromiumFlags)) != Decision::switchOff)
        return;
    qputenv(kDisableSandbox, "1");
    applog::info(QStringLiteral("webengine"), QStringLiteral("Running as root: the web engine starts with its sandbox "
                                                             "switched off (Chromium refuses root otherwise)"));
}

}  // namespace corvallet
