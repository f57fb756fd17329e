#pragma once

#include "platform/audio/AudioSystem.h"

#include <QUuid>

namespace corvallet::test {

// A stereo output on the JACK system ports under a client name of its own:
// its ports then show up as the device "JACK:<client>", which another stream
// of the test can capture, and no other test's client shares the name.
struct JackClientOutput {
    QString client;
    Expected<std::shared_ptr<AudioOutputStream>> stream;

    QString deviceUid() const { return QStringLiteral("JACK:") + client; }
};

inline JackClientOutput openJackClientOutput(AudioSystem& system, const QString& prefix)
{
    const QString client = prefix + QUuid::createUuid().toString(QUuid::Id128).left(8);
    AudioOutputConfig config;
    config.deviceUid = QStringLiteral("JACK:system");
    config.channelCount = 2;
    config.clientName = client;
    return JackClientOutput{client, system.openOutput(config)};
}

}  // namespace corvallet::test
