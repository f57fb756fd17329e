/*
 * Builds both account rows, signed in and signed out, once and afterwards only switches their
 * visibility and texts. Button clicks go to the account manager, whose change signals lead back to
 * refresh, so the widgets show what the manager reports and not what was clicked. The avatar takes
 * a separate path: an address change starts a load, and the loader's signal leads to
 * refreshAvatar.
 */
#include "ui/preferences/AccountPreferencesTab.h"
#include "ui/kit/PlainLabel.h"

#include "account/AccountAvatarLoader.h"
#include "account/AccountManager.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// Returns the label without a parent; the layout it is added to gives it one. The colour is set on
// a copy of the label's own palette, so the other roles stay as they were.
QLabel* accountCaption(const QString& text = QString())
{
    auto* label = new PlainLabel(text);
    label->setWordWrap(true);
    label->setFont(Typography::systemFont(11));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Palette::secondary());
    label->setPalette(palette);
    return label;
}

}  // namespace

// The widgets are created first, then the connections, then the first fill, because refresh and
// refreshAvatar use the labels, buttons and loader without null checks.
AccountPreferencesTab::AccountPreferencesTab(AccountManager& account, QWidget* parent)
    : QWidget(parent), m_account(&account)
{
    setObjectName(QStringLiteral("accountPreferencesTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);
    auto* group = new QGroupBox(QStringLiteral("Account"));
    auto* groupColumn = new QVBoxLayout(group);
    column->addWidget(group);

    // Signed in: the avatar symbol, name and address, "Sign Out".
    m_signedIn = new QWidget;
    m_signedIn->setObjectName(QStringLiteral("accountSignedIn"));
    auto* inRow = new QHBoxLayout(m_signedIn);
    inRow->setContentsMargins(4, 4, 4, 4);
    inRow->setSpacing(12);
    m_avatar = new PlainLabel;
    m_avatar->setObjectName(QStringLiteral("accountAvatar"));
    m_avatar->setFixedSize(44, 44);
    inRow->addWidget(m_avatar);
    auto* who = new QVBoxLayout;
    who->setSpacing(3);
    m_name = new PlainLabel;
    m_name->setObjectName(QStringLiteral("accountName"));
    m_name->setFont(Typography::systemFont(13, Typography::Weight::Semibold));
    m_email = accountCaption();
    m_email->setObjectName(QStringLiteral("accountEmail"));
    // Lets the user select the address with the mouse to copy it.
    m_email->setTextInteractionFlags(Qt::TextSelectableByMouse);
    who->addWidget(m_name);
    who->addWidget(m_email);
    // The stretch of 1 gives the name column the spare width, which pushes the button to the right
    // edge.
    inRow->addLayout(who, 1);
    m_signOut = new QPushButton(QStringLiteral("Sign Out"));
    m_signOut->setObjectName(QStringLiteral("accountSignOut"));
    m_signOut->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(Palette::red().name()));
    inRow->addWidget(m_signOut);
    groupColumn->addWidget(m_signedIn);

    // Signed out: what signing in serves, and "Sign In…".
    m_signedOut = new QWidget;
    m_signedOut->setObjectName(QStringLiteral("accountSignedOut"));
    auto* outRow = new QHBoxLayout(m_signedOut);
    outRow->setContentsMargins(4, 4, 4, 4);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* notSignedIn = new PlainLabel(QStringLiteral("Not signed in"));
    notSignedIn->setFont(Typography::systemFont(13, Typography::Weight::Medium));
    texts->addWidget(notSignedIn);
    texts->addWidget(accountCaption(QStringLiteral(
        "Sign in to use the cloud features, live notes and your show team, under your own name. "
        "Recording and everything else on this computer work without signing in.")));
    // As in the signed-in row, the texts take the spare width. The spinner and both buttons follow
    // at the right, and refresh hides the spinner and "Cancel" when no sign-in is running.
    outRow->addLayout(texts, 1);
    m_spinner = new Spinner(Spinner::Size::Small);
    outRow->addWidget(m_spinner);
    // Ends a sign-in whose browser page was closed or forgotten.
    m_cancelSignIn = new QPushButton(QStringLiteral("Cancel"));
    m_cancelSignIn->setObjectName(QStringLiteral("accountCancelSignIn"));
    outRow->addWidget(m_cancelSignIn);
    m_signIn = new QPushButton(QStringLiteral("Sign In\u2026"));
    m_signIn->setObjectName(QStringLiteral("accountSignIn"));
    // The disabled background is written with its alpha (HexArgb), since the plain name() form
    // would drop the transparency. The disabled rule matters because refresh disables this button
    // during a sign-in.
    m_signIn->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 5px; padding: 4px 12px; }"
                                           " QPushButton:disabled { background: %2; }")
                                .arg(Palette::orange().name(), Palette::white10().name(QColor::HexArgb)));
    outRow->addWidget(m_signIn);
    groupColumn->addWidget(m_signedOut);

    // The error label sits in the outer column, not in either row, so a message can be seen
    // whichever row is showing.
    m_error = new PlainLabel;
    m_error->setObjectName(QStringLiteral("accountError"));
    m_error->setWordWrap(true);
    m_error->setFont(Typography::systemFont(11));
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, Palette::red());
    m_error->setPalette(red);
    column->addWidget(m_error);
    // Takes the leftover height, keeping the group and the error at the top of the tab.
    column->addStretch(1);

    // The lambdas hold a guarded pointer that turns null when the manager is destroyed, so a late
    // click does nothing instead of calling a dead object.
    const QPointer<AccountManager> manager(&account);
    connect(m_signIn, &QPushButton::clicked, this, [manager] {
        if (manager)
            manager->beginSignIn();
    });
    connect(m_cancelSignIn, &QPushButton::clicked, this, [manager] {
        if (manager)
            manager->cancelSignIn();
    });
    connect(m_signOut, &QPushButton::clicked, this, [manager] {
        if (manager)
            manager->signOut();
    });
    // One loop can connect these because the signals share one member pointer type; a signal with
    // other parameters would need its own connect. Each change reruns the whole refresh, which is
    // cheap and spares tracking which field changed.
    for (auto signal : {&AccountManager::isSignedInChanged, &AccountManager::isSigningInChanged,
                        &AccountManager::userNameChanged, &AccountManager::userEmailChanged,
                        &AccountManager::errorMessageChanged})
        connect(&account, signal, this, &AccountPreferencesTab::refresh);
    // The picture is fetched and decoded away from the main thread.
    m_avatarLoader = new AccountAvatarLoader(nullptr, this);
    connect(m_avatarLoader, &AccountAvatarLoader::imageChanged, this, &AccountPreferencesTab::refreshAvatar);
    // The address has its own connection because refresh doesn't touch the avatar.
    connect(&account, &AccountManager::userAvatarURLChanged, this,
            [this, manager] {
                if (manager)
                    m_avatarLoader->load(manager->userAvatarURL());
            });
    // The signal reports only later changes, so the address already known is loaded here.
    m_avatarLoader->load(account.userAvatarURL());
    // Shows whatever the loader holds at this point, which is the symbol if there is no image yet.
    refreshAvatar();
    refresh();
}

// Draws the avatar label from the loader's current image. A null image gives the symbol, so this
// can run before a load has finished.
void AccountPreferencesTab::refreshAvatar()
{
    const qreal scale = devicePixelRatioF();
    const QImage image = m_avatarLoader->image();
    if (image.isNull()) {
        m_avatar->setPixmap(SymbolIcon::pixmap(QStringLiteral("person.circle.fill"), 44, Palette::secondary(), scale));
        return;
    }
    // The picture filling a circle.
    const int side = qRound(44 * scale);
    QPixmap round(side, side);
    round.fill(Qt::transparent);
    QPainter painter(&round);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, side, side));
    painter.setClipPath(circle);
    // Expanding makes the shorter side fit and lets the longer one overflow. At side 88, an image
    // of 200 by 100 becomes 176 by 88 and is drawn at x = -44, so its middle shows and the clip
    // cuts the rest.
    const QImage filled = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    painter.drawImage(QPointF((side - filled.width()) / 2.0, (side - filled.height()) / 2.0), filled);
    painter.end();
    // Set only after painting, because a ratio set earlier would make the painter scale the device
    // pixel coordinates a second time.
    round.setDevicePixelRatio(scale);
    m_avatar->setPixmap(round);
}

// Copies the manager's whole state into the widgets and can be run at any time. Once the manager
// is gone it returns early, leaving the last state on show.
void AccountPreferencesTab::refresh()
{
    if (!m_account)
        return;
    const bool signedIn = m_account->isSignedIn();
    m_signedIn->setVisible(signedIn);
    m_signedOut->setVisible(!signedIn);
    // Only a missing name falls back; an empty one stays empty.
    m_name->setText(m_account->userName().value_or(QStringLiteral("Corvallet User")));
    // An absent address clears the text and hides the label, so the name stands alone without a
    // gap below it.
    m_email->setText(m_account->userEmail().value_or(QString()));
    m_email->setVisible(m_account->userEmail().has_value());
    // These widgets live in the signed-out row, so they are seen only while that row is visible.
    const bool busy = m_account->isSigningIn();
    m_signIn->setEnabled(!busy);
    m_signIn->setText(busy ? QStringLiteral("Signing In\u2026") : QStringLiteral("Sign In\u2026"));
    m_spinner->setVisible(busy);
    m_cancelSignIn->setVisible(busy);
    m_error->setText(m_account->errorMessage().value_or(QString()));
    m_error->setVisible(m_account->errorMessage().has_value());
}

}  // namespace corvallet
