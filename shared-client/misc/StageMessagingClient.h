#pragma once

#include "shared-client/ServerEndpoint.h"

#include <foundation/Expected.h>

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <variant>

namespace CorvalletKit {

// A ready-made stage message: the stage display server's built-in presets.
struct StagePreset {
    QString id;
    QString label;
    QString displayText;
    QString colorHex;
    bool isToggle = false;

    bool operator==(const StagePreset&) const = default;
    static const QList<StagePreset>& builtIn();
};

// One request to the stage displays.
struct StageMessageAction {
    struct Preset {
        QString id;
    };
    struct Custom {
        QString text;
        std::optional<QString> colorHex;
        std::optional<double> duration;
    };
    struct Mask {
        bool on = false;
    };
    struct Clear {};
    struct Ping {};
    std::variant<Preset, Custom, Mask, Clear, Ping> value;
};

// Sends stage messages to the host's stage display server on the LAN (POST
// /api/message with the parameters in the query and the PIN in the "X-PIN"
// header, as that server expects) or through the cloud (POST .../message with
// the bearer token and the PIN in the body).
class StageMessagingClient {
public:
    StageMessagingClient(ServerEndpoint endpoint, QString messagingPIN, qint64 stagePort);

    void setStagePort(qint64 port) { m_stagePort = port; }
    void setCloudBaseURL(QUrl url) { m_cloudBase = std::move(url); }

    QCoro::Task<corvallet::Expected<void>> send(StageMessageAction action) const;
    QCoro::Task<corvallet::Expected<void>> ping() const;

    // The LAN request URL of an action (without the PIN); none for ping or
    // when no URL forms.
    std::optional<QUrl> lanURL(const StageMessageAction& action) const;

private:
    QCoro::Task<corvallet::Expected<void>> lanRequest(QUrl url, bool post) const;

    ServerEndpoint m_endpoint;
    QString m_pin;
    qint64 m_stagePort = 0;
    std::optional<QUrl> m_cloudBase;
};

}  // namespace CorvalletKit
