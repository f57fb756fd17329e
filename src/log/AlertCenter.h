#pragma once

#include "log/AppNotice.h"

#include <QList>
#include <QObject>

#include <optional>

namespace corvallet {

class AppLogManager;

// The notice centre: banners (the newest three), one card at a time with the
// others queued, and a history of the newest fifty posts. Main thread only;
// the views observe the ...Changed signals.
class AlertCenter : public QObject {
    Q_OBJECT

public:
    static constexpr int maxBanners = 3;
    static constexpr int maxHistory = 50;

    static AlertCenter& shared();
    // A centre logging to `log` (the shared log when null).
    explicit AlertCenter(AppLogManager* log = nullptr, QObject* parent = nullptr);

    void post(const AppNotice& notice);
    void dismiss(const QUuid& id);

    const QList<AppNotice>& banners() const { return m_banners; }
    const std::optional<AppNotice>& card() const { return m_card; }
    const QList<AppNotice>& cardQueue() const { return m_cardQueue; }
    const QList<NoticeRecord>& history() const { return m_history; }
    // Banners (oldest first), then the shown card, then the queued cards.
    QList<AppNotice> openNotices() const;
    // Drops from the history every record of a notice no longer open; the
    // rest keep their order. One change.
    void clearClosedHistory();

signals:
    void bannersChanged();
    void cardChanged();
    void historyChanged();

private:
    bool isDuplicateOfOpen(const AppNotice& notice) const;
    AppLogManager& log() const;

    AppLogManager* m_log = nullptr;
    QList<AppNotice> m_banners;
    std::optional<AppNotice> m_card;
    QList<AppNotice> m_cardQueue;
    QList<NoticeRecord> m_history;
};

// Turns an optional error or status text of a view's own state into a notice:
// the view calls trigger() when it first appears and whenever the text
// changes. A non-empty text is posted (duplicates refused as usual) and the
// text is cleared, so the same text set again raises a new notice; an empty
// text stays as it is.
struct NoticeFromMessage {
    QString title;
    AppNotice::Style style = AppNotice::Style::banner;
    bool warning = false;
    std::optional<double> autoDismiss;
    std::optional<QString> key;

    // Returns whether a notice was handed to the centre.
    bool trigger(std::optional<QString>& message, AlertCenter& center = AlertCenter::shared()) const;
};

}  // namespace corvallet
