#include "NoticeBannerStack.h"

#include "log/AlertCenter.h"
#include "ui/kit/FadeIn.h"
#include "ui/notices/NoticeBanner.h"

#include <QVBoxLayout>

namespace corvallet {

NoticeBannerStack::NoticeBannerStack(AlertCenter& center, QWidget* parent) : QWidget(parent), m_center(&center)
{
    setObjectName(QStringLiteral("noticeBannerStack"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(12, 6, 12, 6);
    m_layout->setSpacing(6);
    connect(&center, &AlertCenter::bannersChanged, this, &NoticeBannerStack::rebuild);
    rebuild();
}

QList<NoticeBanner*> NoticeBannerStack::banners() const
{
    QList<NoticeBanner*> list;
    for (int i = 0; i < m_layout->count(); ++i) {
        if (auto* banner = qobject_cast<NoticeBanner*>(m_layout->itemAt(i)->widget()))
            list.append(banner);
    }
    return list;
}

void NoticeBannerStack::rebuild()
{
    const QList<AppNotice> notices = m_center ? m_center->banners() : QList<AppNotice>();
    // Banners whose notice is still shown stay (a button press in one of
    // them is what may have changed the list); the rest go.
    QList<NoticeBanner*> kept;
    for (NoticeBanner* banner : banners()) {
        const bool open = std::any_of(notices.cbegin(), notices.cend(),
                                      [&](const AppNotice& n) { return n.id == banner->notice().id; });
        m_layout->removeWidget(banner);
        if (open) {
            kept.append(banner);
        } else {
            banner->hide();
            banner->deleteLater();
        }
    }
    for (const AppNotice& notice : notices) {
        auto it = std::find_if(kept.begin(), kept.end(), [&](NoticeBanner* b) { return b->notice().id == notice.id; });
        const bool fresh = it == kept.end();
        NoticeBanner* banner = fresh ? new NoticeBanner(notice, *m_center, this) : *it;
        m_layout->addWidget(banner);
        banner->show();
        // A new banner fades in (0.2 s, eased in and out).
        if (fresh)
            fadeIn(*banner, Motion::easeInOut020());
    }
    setVisible(!notices.isEmpty());
}

}  // namespace corvallet
