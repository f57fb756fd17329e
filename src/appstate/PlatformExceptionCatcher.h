#pragma once

#include "foundation/Expected.h"

#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace corvallet {

// An exception raised by a platform layer (capture devices, the audio
// engine), carrying a name and an optional reason like the system exceptions
// those layers wrap.
class PlatformException : public std::exception {
public:
    explicit PlatformException(QString name, QString reason = {});
    const QString& name() const { return m_name; }
    const QString& reason() const { return m_reason; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_name;
    QString m_reason;
    std::string m_what;
};

// Runs a closure and turns a platform exception raised inside it into an
// error value, so calls that may raise can be guarded and their failure
// logged. Only exceptions of the standard hierarchy (which the platform
// libraries raise) are caught; anything else passes through.
class PlatformExceptionCatcher {
public:
    static QString errorDomain() { return QStringLiteral("com.corvallet.platform-exception"); }

    // None when the closure completed. Otherwise an error of errorDomain(),
    // code 0, whose message is the exception's reason, or its name when it has
    // no reason; `exceptionName` (when given) receives the name.
    static std::optional<Error> catching(const std::function<void()>& body, QString* exceptionName = nullptr);
};

}  // namespace corvallet
