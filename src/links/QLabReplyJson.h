#pragma once

#include "osc/OSCMessageView.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>
#include <string_view>

namespace corvallet {

// The JSON object a QLab reply carries as its first argument, a string, read
// from the datagram's bytes; none for any other reply.
inline std::optional<QJsonObject> qlabReplyObject(const OSCMessageView& reply)
{
    for (const OSCArgumentView& first : reply.arguments()) {
        if (first.kind() != OSCArgument::Kind::string)
            return std::nullopt;
        const std::string_view text = first.stringValue();
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(text.data(), qsizetype(text.size())));
        if (!document.isObject())
            return std::nullopt;
        return document.object();
    }
    return std::nullopt;
}

}  // namespace corvallet
