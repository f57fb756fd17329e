/*
 * Builds one settings card for each extra QLab link and keeps the column of cards in step with the
 * main link's instances. A card reaches its link through closures that hold a QPointer, so once
 * the link is gone the card reads empty values and its writes do nothing. Adding and removing go
 * through the main link and then call rebuild(), which drops the old cards and makes new ones from
 * extraInstances(). Card pointers and indexes taken by a caller therefore hold only until the next
 * rebuild.
 */
#include "ui/preferences/QLabInstancesList.h"

#include "links/QLabManager.h"
#include "ui/preferences/LinkSettingsCard.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// Wraps a getter and a setter so that neither has to test for a missing link: both closures carry
// their own copy of the QPointer and check it on each call.
LinkSettingsCard::Field qlabInstanceField(const QString& label, QPointer<QLabManager> m,
                                          std::function<QString(const QLabManager&)> get,
                                          std::function<void(QLabManager&, const QString&)> set,
                                          LinkSettingsCard::Field::Kind kind = LinkSettingsCard::Field::Kind::text)
{
    LinkSettingsCard::Field f;
    f.label = label;
    f.kind = kind;
    f.get = [m, get] { return m ? get(*m) : QString(); };
    f.set = [m, set](const QString& text) {
        if (m)
            set(*m, text);
    };
    return f;
}

LinkSettingsCard::Link qlabInstanceLink(QLabManager* instance)
{
    using Kind = LinkSettingsCard::Field::Kind;
    QPointer<QLabManager> m(instance);
    LinkSettingsCard::Link link;
    link.enabled = [m] { return m && m->enabled(); };
    link.setEnabled = [m](bool on) {
        if (m)
            m->setEnabled(on);
    };
    // The port text goes through toInt(), which gives 0 for text that is not a number, so "abc"
    // reaches setQLabPort() as 0.
    link.fields = {
        // The name a recorded cue finds its QLab by when the instance is gone.
        qlabInstanceField(QStringLiteral("Name"), m, [](const QLabManager& l) { return l.label(); },
                          [](QLabManager& l, const QString& t) { l.setLabel(t); }),
        qlabInstanceField(QStringLiteral("Host"), m, [](const QLabManager& l) { return l.host(); },
                          [](QLabManager& l, const QString& t) { l.setHost(t); }),
        qlabInstanceField(QStringLiteral("QLab port"), m,
                          [](const QLabManager& l) { return QString::number(l.qlabPort()); },
                          [](QLabManager& l, const QString& t) { l.setQLabPort(t.toInt()); }, Kind::port),
        // Kept in the secret store by the link, never in the settings.
        qlabInstanceField(QStringLiteral("Passcode"), m, [](const QLabManager& l) { return l.passcode(); },
                          [](QLabManager& l, const QString& t) { l.setPasscode(t); }, Kind::secret)};
    link.working = [m] { return m && m->isConnected(); };
    link.status = [m] { return m ? m->statusMessage() : QString(); };
    link.apply = [m] {
        if (!m)
            return;
        // The link is taken down first so that connecting again uses the values just entered. A
        // link that is switched off stays disconnected.
        m->disconnectLink();
        if (m->enabled())
            m->connectLink();
    };
    // The context object bounds the connection: it ends when either the link or the context is
    // destroyed, so refresh is not called for a card that is gone.
    link.observe = [m](QObject* context, std::function<void()> refresh) {
        if (m)
            QObject::connect(m.data(), &QLabManager::changed, context, refresh);
    };
    // Where no secret service answered the passcode is kept in a file.
    link.detail = [m] {
        return m && m->isPasscodeKeptInFallbackFile()
                   ? QStringLiteral("No secret service answered, so the passcode is kept in a settings file only you can read.")
                   : QString();
    };
    return link;
}

}  // namespace

QLabInstancesList::QLabInstancesList(QLabManager* mainLink, QWidget* parent) : QWidget(parent), m_main(mainLink)
{
    setObjectName(QStringLiteral("qlabInstances"));
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    // The cards get a layout of their own above the button row, so rebuild() can append to it and
    // the add button stays last.
    m_list = new QVBoxLayout;
    m_list->setSpacing(8);
    rows->addLayout(m_list);
    auto* buttons = new QHBoxLayout;
    m_add = new QPushButton(QStringLiteral("Add QLab Computer"), this);
    m_add->setObjectName(QStringLiteral("addQLabComputer"));
    buttons->addWidget(m_add);
    buttons->addStretch(1);
    rows->addLayout(buttons);
    connect(m_add, &QPushButton::clicked, this, [this] {
        if (m_main && m_main->addInstance())
            rebuild();
    });
    // Must come after m_add is created, because rebuild() ends by enabling or disabling that
    // button.
    rebuild();
}

// The index follows the order of extraInstances(), and the same index in removeButton() belongs to
// the same card. A negative or too large index gives null.
LinkSettingsCard* QLabInstancesList::instanceCard(int index) const
{
    return index >= 0 && index < m_cards.size() ? m_cards[index] : nullptr;
}

QPushButton* QLabInstancesList::removeButton(int index) const
{
    return index >= 0 && index < m_removes.size() ? m_removes[index] : nullptr;
}

void QLabInstancesList::rebuild()
{
    // A card may be the one whose button is being clicked: it goes once the
    // click has returned.
    for (LinkSettingsCard* card : std::as_const(m_cards)) {
        // Hidden and taken out of the layout now, since the card stays a child of this widget
        // until the deferred deletion and would otherwise show among the new ones.
        card->hide();
        m_list->removeWidget(card);
        card->deleteLater();
    }
    m_cards.clear();
    // Only the pointers are dropped here. The buttons are children of their cards and are deleted
    // with them.
    m_removes.clear();
    if (!m_main)
        return;
    const std::vector<QLabManager*> instances = m_main->extraInstances();
    for (QLabManager* instance : instances) {
        // A label of " Stage " gives "QLab Stage", and a blank one gives plain "QLab".
        auto title = [](const QLabManager& link) {
            const QString name = link.label().trimmed();
            return name.isEmpty() ? QStringLiteral("QLab") : QStringLiteral("QLab ") + name;
        };
        auto* card = new LinkSettingsCard(title(*instance), QStringLiteral("Connect to this QLab"),
                                          qlabInstanceLink(instance), this);
        // A renamed computer shows its new name at once.
        connect(instance, &QLabManager::changed, card, [card, instance, title] { card->setTitle(title(*instance)); });
        m_list->addWidget(card);
        m_cards.append(card);
        auto* remove = new QPushButton(QStringLiteral("Remove"), card);
        remove->setObjectName(QStringLiteral("removeQLabComputer"));
        card->layout()->addWidget(remove);
        m_removes.append(remove);
        // The card can outlive its instance if that is destroyed elsewhere, and a click then does
        // nothing.
        const QPointer<QLabManager> weak(instance);
        // Removing disconnects the computer and forgets its settings.
        connect(remove, &QPushButton::clicked, this, [this, weak] {
            if (!m_main || !weak)
                return;
            m_main->removeInstance(weak.data());
            rebuild();
        });
    }
    // The main link counts towards the limit too. With a limit of 4, two extra links give 3 < 4
    // and leave the button on, three give 4 < 4 and turn it off.
    m_add->setEnabled(1 + int(instances.size()) < QLabManager::maxLinks);
}

}  // namespace corvallet
