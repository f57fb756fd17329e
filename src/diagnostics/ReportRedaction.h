#pragma once

#include <QString>
#include <QStringList>

namespace corvallet {

// Blanks out what must not leave this computer in a report: the values of
// the secret store and what looks like a PIN, token, password, passcode or
// stream key in log lines ("X-PIN: 1234", "pin=1234", "Bearer abc",
// "streamKey=…", JSON fields of those names). Any thread.
class ReportRedaction {
public:
    explicit ReportRedaction(QStringList secrets = {});

    QString apply(QString text) const;

    static constexpr const char* mask = "[redacted]";

private:
    QStringList m_secrets;  // longest first, so a secret inside another goes whole
};

}  // namespace corvallet
