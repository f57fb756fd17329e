#pragma once

#include "support/PulseNullServer.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <optional>

namespace corvallet::test {

// ALSA_CONFIG_PATH for one scope.
struct AlsaConfiguration {
    std::optional<QByteArray> old;
    explicit AlsaConfiguration(const QString& path)
    {
        if (qEnvironmentVariableIsSet("ALSA_CONFIG_PATH"))
            old = qgetenv("ALSA_CONFIG_PATH");
        qputenv("ALSA_CONFIG_PATH", QFile::encodeName(path));
    }
    ~AlsaConfiguration()
    {
        if (old)
            qputenv("ALSA_CONFIG_PATH", *old);
        else
            qunsetenv("ALSA_CONFIG_PATH");
    }
    AlsaConfiguration(const AlsaConfiguration&) = delete;
    AlsaConfiguration& operator=(const AlsaConfiguration&) = delete;
};

// The ALSA configuration of the test's own device, "showmonitor": ALSA's
// PulseAudio plugin on the monitor of `pulse`'s null sink "show", written
// into `folder`; its path.
inline QString writeShowMonitorConfiguration(const QString& folder, const PulseNullServer& pulse)
{
    const QString config = folder + QStringLiteral("/asound.conf");
    QFile file(config);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("pcm.showmonitor {\n    type pulse\n    server \"unix:%1\"\n    device \"show.monitor\"\n}\n")
                   .arg(pulse.socket())
                   .toUtf8());
    return config;
}

}  // namespace corvallet::test
