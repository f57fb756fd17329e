#pragma once

#include "foundation/Expected.h"

#include <QString>

namespace corvallet {

// Why the router could not give a bus an engine, beyond the audio system's
// own open and start errors (which pass on unchanged).
class AudioOutputRouterError {
public:
    static constexpr auto kErrorDomain = "audio.router";
    enum class Kind { deviceMissing = 1, engineStopped };

    static AudioOutputRouterError deviceMissing(QString uid) { return {Kind::deviceMissing, std::move(uid)}; }
    static AudioOutputRouterError engineStopped(QString uid) { return {Kind::engineStopped, std::move(uid)}; }

    Kind kind() const { return m_kind; }
    const QString& uid() const { return m_uid; }
    // "Output device <uid> is not connected." / "Output engine for <uid>
    // stopped while starting (device went away?)." (an empty UID reads "the
    // default device").
    QString description() const;
    // As an Error of the "audio.router" domain, the kind as its code.
    Error toError() const;

private:
    AudioOutputRouterError(Kind kind, QString uid) : m_kind(kind), m_uid(std::move(uid)) {}

    Kind m_kind;
    QString m_uid;
};

}  // namespace corvallet
