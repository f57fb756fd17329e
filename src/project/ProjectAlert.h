#pragma once

#include <QString>
#include <QUuid>

namespace corvallet {

// An alert the project manager raises for the interface to show. Each alert
// gets a fresh id, so showing the same text twice is still two alerts.
struct ProjectAlert {
    QUuid id = QUuid::createUuid();
    QString title;
    QString message;

    static ProjectAlert make(QString title, QString message)
    {
        ProjectAlert alert;
        alert.title = std::move(title);
        alert.message = std::move(message);
        return alert;
    }
};

}  // namespace corvallet
