#pragma once

#include "CloudGateError.h"

#include <foundation/Expected.h>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

#include <variant>

namespace CorvalletKit {

using HeaderFields = QList<QPair<QByteArray, QByteArray>>;

// An answer that arrived, whatever its status: HTTP error statuses are answers
// for the caller to read, not errors.
struct CloudAnswer {
    int statusCode = 0;  // 0 when the answer was not HTTP
    HeaderFields headers;
    QByteArray body;
    QUrl url;
};

// What a request through the cloud request gate came to: an answer, a refusal
// by the gate (nothing was sent), or a transport error (sent, no answer).
class CloudResult {
public:
    // An empty result (a transport error without a message), for containers
    // and waiting helpers that need a default value.
    CloudResult() : m_value(corvallet::Error{}) {}
    CloudResult(CloudAnswer answer) : m_value(std::move(answer)) {}
    CloudResult(CloudGateError refusal) : m_value(std::move(refusal)) {}
    CloudResult(corvallet::Error transportError) : m_value(std::move(transportError)) {}

    bool hasAnswer() const { return std::holds_alternative<CloudAnswer>(m_value); }
    bool isRefusal() const { return std::holds_alternative<CloudGateError>(m_value); }
    bool isTransportError() const { return std::holds_alternative<corvallet::Error>(m_value); }

    const CloudAnswer& answer() const { return std::get<CloudAnswer>(m_value); }
    const CloudGateError& refusal() const { return std::get<CloudGateError>(m_value); }
    const corvallet::Error& transportError() const { return std::get<corvallet::Error>(m_value); }

    // Any failure as a plain error (a refusal in the "CloudGate" domain).
    corvallet::Error error() const
    {
        return isRefusal() ? refusal().toError() : transportError();
    }
    corvallet::Expected<CloudAnswer> toExpected() const
    {
        if (hasAnswer())
            return answer();
        return error();
    }

private:
    std::variant<CloudAnswer, CloudGateError, corvallet::Error> m_value;
};

}  // namespace CorvalletKit
