#pragma once

#include <QWidget>

namespace corvallet {

// The red capsule shown while the programme video has stalled; it has no
// close button and goes when the feed returns.
class LiveVideoSignalLostBanner : public QWidget {
    Q_OBJECT

public:
    explicit LiveVideoSignalLostBanner(QWidget* parent = nullptr);

    static QString text();

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace corvallet
