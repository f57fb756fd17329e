/*
 * Builds a scrolling account page once and then redraws its header whenever the account manager
 * reports a change. The buttons only ask the manager to sign in or out; the visible result comes
 * back through its signals to refresh(), which reads all fields anew, so the order in which the
 * signals arrive does not matter.
 */
#include "ui/account/AccountView.h"

#include "account/AccountManager.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvallet {

AccountView::AccountView(AccountManager& account, QWidget* parent) : QWidget(parent), m_account(&account)
{
    setObjectName(QStringLiteral("accountView"));
    setMinimumSize(480, 420);
    // As a child widget the view would not paint the Window colour set below without this.
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor::fromRgbF(0.11, 0.11, 0.11));
    setPalette(background);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    // The content gets its layout before it is handed over, as a scroll area does not show a
    // widget whose layout is added later. From here on the scroll area owns it.
    scroll->setWidget(content);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(4, 0, 4, 0);
    header->setSpacing(12);
    auto* symbol = new PlainLabel(content);
    // Drawn for the screen's pixel ratio at construction, so the symbol is sharp on a high-density
    // screen.
    symbol->setPixmap(SymbolIcon::pixmap(QStringLiteral("person.crop.circle.fill"), 40, Palette::secondary(),
                                         devicePixelRatioF()));
    header->addWidget(symbol);
    auto* who = new QVBoxLayout;
    who->setSpacing(2);
    m_name = new PlainLabel(content);
    m_name->setObjectName(QStringLiteral("accountViewName"));
    m_name->setFont(Typography::systemFont(14, Typography::Weight::Semibold));
    m_detail = new PlainLabel(content);
    m_detail->setObjectName(QStringLiteral("accountViewDetail"));
    m_detail->setFont(Typography::systemFont(12));
    m_detail->setWordWrap(true);
    QPalette secondary = m_detail->palette();
    secondary.setColor(QPalette::WindowText, Palette::secondary());
    m_detail->setPalette(secondary);
    who->addWidget(m_name);
    who->addWidget(m_detail);
    // The stretch gives the text column all spare width, which keeps the buttons and spinner at
    // the trailing edge and lets the long hint wrap.
    header->addLayout(who, 1);
    m_signOut = new QPushButton(QStringLiteral("Sign Out"), content);
    m_signOut->setObjectName(QStringLiteral("accountViewSignOut"));
    header->addWidget(m_signOut);
    m_spinner = new Spinner(Spinner::Size::Small, content);
    header->addWidget(m_spinner);
    m_signIn = new QPushButton(QStringLiteral("Sign In"), content);
    m_signIn->setObjectName(QStringLiteral("accountViewSignIn"));
    // The disabled colour is written with its alpha (#AARRGGBB), because the plain name() would
    // drop the transparency.
    m_signIn->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 5px; padding: 4px 12px; }"
                                           " QPushButton:disabled { background: %2; }")
                                .arg(Palette::accentBlue().name(), Palette::white10().name(QColor::HexArgb)));
    header->addWidget(m_signIn);
    column->addLayout(header);
    column->addStretch(1);

    // The click handlers live as long as the view, not the manager, so they hold a guarded pointer
    // and do nothing once the manager has gone.
    const QPointer<AccountManager> manager(&account);
    connect(m_signIn, &QPushButton::clicked, this, [manager] {
        if (manager)
            manager->beginSignIn();
    });
    connect(m_signOut, &QPushButton::clicked, this, [manager] {
        if (manager)
            manager->signOut();
    });
    // The list compiles only while all four signals have the same signature; one with other
    // parameters needs a connect of its own.
    for (auto signal : {&AccountManager::isSignedInChanged, &AccountManager::isSigningInChanged,
                        &AccountManager::userNameChanged, &AccountManager::userEmailChanged})
        connect(&account, signal, this, &AccountView::refresh);
    // No signal has fired yet, so the first state is filled in by hand.
    refresh();
}

void AccountView::refresh()
{
    // With the manager gone the labels and buttons keep their last state.
    if (!m_account)
        return;
    const bool signedIn = m_account->isSignedIn();
    if (signedIn) {
        const std::optional<QString> name = m_account->userName();
        // A missing name and an empty one both fall back to the general text.
        m_name->setText(name && !name->isEmpty() ? *name : QStringLiteral("Signed in"));
        const std::optional<QString> email = m_account->userEmail();
        m_detail->setText(email.value_or(QString()));
        m_detail->setVisible(email.has_value());
        // Lets the user select and copy the address; the hint shown when signed out is not
        // selectable.
        m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    } else {
        m_name->setText(QStringLiteral("Not signed in"));
        m_detail->setText(QStringLiteral("Sign in to join your shows: live notes from the crew, the show team and "
                                         "the cloud director."));
        // Needed because an earlier signed-in state without an address may have hidden the label.
        m_detail->setVisible(true);
        m_detail->setTextInteractionFlags(Qt::NoTextInteraction);
    }
    const bool signing = m_account->isSigningIn();
    m_signOut->setVisible(signedIn);
    m_signIn->setVisible(!signedIn);
    // Disabled while a sign-in runs, so a second click cannot begin another.
    m_signIn->setEnabled(!signing);
    m_signIn->setText(signing ? QString() : QStringLiteral("Sign In"));
    // Being signed in wins: even if the signing flag were still set, the spinner would stay hidden
    // along with the button it belongs to.
    m_spinner->setVisible(!signedIn && signing);
}

}  // namespace corvallet
