#pragma once

#include "platform/secrets/SecretStore.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace corvallet::test {

// A secret service that can be away (no D-Bus session, as on a headless
// machine) or there, and that keeps what it was given while it was there in
// `values`, which a test shares across "launches".
class AwaySecretService final : public SecretStore::Backend {
public:
    AwaySecretService(std::shared_ptr<QHash<QString, QString>> values, bool away)
        : m_values(std::move(values)), m_away(away)
    {
    }
    std::optional<QString> read(const QString& service, const QString& account) override
    {
        if (m_away || !m_values->contains(service + account))
            return std::nullopt;
        return m_values->value(service + account);
    }
    bool write(const QString& service, const QString& account, const QString& secret) override
    {
        if (m_away)
            return false;
        m_values->insert(service + account, secret);
        return true;
    }
    bool remove(const QString& service, const QString& account) override
    {
        if (m_away)
            return false;
        m_values->remove(service + account);
        return true;
    }

private:
    std::shared_ptr<QHash<QString, QString>> m_values;
    bool m_away;
};

}  // namespace corvallet::test
