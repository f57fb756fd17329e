#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace corvallet {

// A notice for the notice centre: shown as a banner strip or as a card.
struct AppNotice {
    enum class Style { banner, card };

    struct Action {
        enum class Role { normal, prominent };
        QUuid id = QUuid::createUuid();
        QString title;
        Role role = Role::normal;
        std::function<void()> run;  // main thread; the presenting view closes the notice afterwards
    };

    QUuid id = QUuid::createUuid();
    QString title;
    QString message;
    Style style = Style::banner;
    bool isWarning = false;
    QList<Action> actions;
    // Identity of the reported situation ("unreachable-folders", ...), used to
    // refuse duplicates of a notice still open.
    std::optional<QString> key;
    // Banners only: close after this many seconds.
    std::optional<double> autoDismiss;
};

// What the history keeps of a posted notice.
struct NoticeRecord {
    QUuid id;
    QDateTime date;
    QString title;
    QString message;
    bool isWarning = false;

    bool operator==(const NoticeRecord&) const = default;
};

}  // namespace corvallet
