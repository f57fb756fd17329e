#pragma once

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace corvallet {

class AlertCenter;
class NoticeBanner;

// The centre's banners in the main window's column, oldest at the top, 6
// apart inside margins of 12 by 6; empty, it takes no room at all. With
// motion on a new banner moves in from the top as it fades in, and a
// closed one slides out to the top
// while it fades (0.2 s, eased in and out); the others take their places at
// once.
class NoticeBannerStack : public QWidget {
    Q_OBJECT

public:
    explicit NoticeBannerStack(AlertCenter& center, QWidget* parent = nullptr);

    QList<NoticeBanner*> banners() const;
    // Closed banners still sliding out.
    int leavingCount() const;

private:
    void rebuild();
    void slideOut(NoticeBanner* banner);

    QPointer<AlertCenter> m_center;
    QVBoxLayout* m_layout = nullptr;
};

}  // namespace corvallet
