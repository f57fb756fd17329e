#pragma once

#include <QObject>

namespace corvallet {

// The signal half of State<T> (templates cannot declare signals).
class ValueNotifier : public QObject {
    Q_OBJECT

public:
    explicit ValueNotifier(QObject* parent = nullptr) : QObject(parent) {}

signals:
    void changed();
};

}  // namespace corvallet
