// The last steps of the new-show wizard: the cloud wishes (sign-in, team,
// show image) and the review of every choice before the show is created.
#include "ui/wizard/NewShowPages.h"

#include "account/AccountManager.h"
#include "ui/kit/AnimatedVisibility.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Typography.h"
#include "ui/wizard/WizardControls.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvallet {

namespace {
using Console = NewShowState::Console;
using MediaServer = NewShowState::MediaServer;
using TC = NewShowState::TC;
}  // namespace

// Builds the cloud step so that every edit goes straight into ctx.state, with no separate save
// when the user moves on. Handlers hold a copy of ctx, whose state and wizard members are
// references, so they still change the wizard's own data.
QWidget* newShowCloudPage(const NewShowPageContext& ctx)
{
    auto* page = new QWidget;
    auto* column = pageColumn(page, 14);
    AccountManager* account = ctx.services.account;

    // The switch, with its title and what a cloud show brings.
    auto* switchRow = new QHBoxLayout;
    switchRow->setSpacing(10);
    auto* cloud = new ToggleSwitch(page);
    cloud->setObjectName(QStringLiteral("wantsCloudToggle"));
    cloud->setTint(Palette::accentBlue());
    // Set before the toggled handler is connected further down, so restoring the saved choice
    // neither writes state nor starts a fade.
    cloud->setChecked(ctx.state.wantsCloud);
    switchRow->addWidget(cloud, 0, Qt::AlignTop);
    auto* switchTexts = new QVBoxLayout;
    switchTexts->setSpacing(2);
    switchTexts->addWidget(pageText(QStringLiteral("Create a cloud show"), 14, Palette::primary(), page,
                                    Typography::Weight::Semibold));
    switchTexts->addWidget(pageText(QStringLiteral("Live Notes, remote crew and run-time history, synced to a show code."),
                                    11.5, Palette::secondary(), page));
    switchRow->addLayout(switchTexts, 1);
    column->addLayout(switchRow);

    // The details keep their height whether shown or not.
    auto* details = new QWidget(page);
    details->setObjectName(QStringLiteral("cloudDetails"));
    details->setFixedHeight(214);
    auto* rows = pageColumn(details, 14);

    auto* signInRow = new QHBoxLayout;
    signInRow->setSpacing(8);
    auto* signInSymbol = new PlainLabel(details);
    auto* signInText = pageText(QString(), 12, Palette::primary(), details);
    signInText->setObjectName(QStringLiteral("cloudSignInText"));
    signInText->setWordWrap(false);
    auto* signIn = new QPushButton(QStringLiteral("Sign In"), details);
    signIn->setObjectName(QStringLiteral("cloudSignInButton"));
    signIn->setAutoDefault(false);
    signInRow->addWidget(signInSymbol);
    signInRow->addWidget(signInText);
    signInRow->addWidget(signIn);
    signInRow->addStretch(1);
    rows->addLayout(signInRow);
    // Redraws the whole sign-in row from the account, so the first fill and both account signals
    // share one path. The captured widgets are all children of the details block.
    auto refreshSignIn = [account, signInSymbol, signInText, signIn] {
        // A missing account reads as signed out.
        const bool signedIn = account && account->isSignedIn();
        signInSymbol->setPixmap(SymbolIcon::pixmap(
            signedIn ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("person.crop.circle.badge.exclamationmark"),
            16, signedIn ? Palette::green() : Palette::orange(), signInSymbol->devicePixelRatioF()));
        const std::optional<QString> email = account ? account->userEmail() : std::nullopt;
        // The email can be missing or empty even when signed in. The text then becomes "Signed in
        // as your account".
        signInText->setText(signedIn ? QStringLiteral("Signed in as ")
                                           + (email && !email->isEmpty() ? *email : QStringLiteral("your account"))
                                     : QStringLiteral("Sign in required."));
        signIn->setVisible(!signedIn);
    };
    refreshSignIn();
    if (account) {
        // The sign-in state and the email have separate signals, so an email that changes on its
        // own still updates the text. Using signInText as the context drops both connections when
        // the page is destroyed.
        QObject::connect(account, &AccountManager::isSignedInChanged, signInText, refreshSignIn);
        QObject::connect(account, &AccountManager::userEmailChanged, signInText, refreshSignIn);
        // Each press starts its own sign-in; the row follows the account.
        QObject::connect(signIn, &QPushButton::clicked, account, [account] { account->beginSignIn(); });
    }

    auto* teamBlock = new QVBoxLayout;
    teamBlock->setSpacing(5);
    teamBlock->addWidget(fieldLabel(QStringLiteral("Team (optional)"), false, details));
    auto* team = new QLineEdit(ctx.state.team, details);
    team->setObjectName(QStringLiteral("teamField"));
    team->setPlaceholderText(QStringLiteral("emails, comma-separated"));
    // textEdited fires for typing only, and each keystroke is stored, so a rebuilt page can fill
    // the field from state again.
    QObject::connect(team, &QLineEdit::textEdited, &ctx.wizard, [ctx](const QString& text) { ctx.state.team = text; });
    teamBlock->addWidget(team);
    rows->addLayout(teamBlock);

    auto* imageBlock = new QVBoxLayout;
    imageBlock->setSpacing(5);
    imageBlock->addWidget(fieldLabel(QStringLiteral("Show image (optional)"), false, details));
    auto* imageRow = new QHBoxLayout;
    imageRow->setSpacing(12);
    auto* thumbnail = new PlainLabel(details);
    thumbnail->setObjectName(QStringLiteral("showImageThumbnail"));
    thumbnail->setFixedSize(54, 40);
    thumbnail->setAlignment(Qt::AlignCenter);
    thumbnail->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 15); border-radius: 6px;"));
    auto* choose = new QPushButton(details);
    choose->setObjectName(QStringLiteral("chooseLogoButton"));
    choose->setAutoDefault(false);
    // Without a file chooser the button is disabled, and the click handler repeats the test before
    // calling it.
    choose->setEnabled(bool(ctx.services.chooseLogo));
    auto* remove = new QPushButton(QStringLiteral("Remove"), details);
    remove->setObjectName(QStringLiteral("removeLogoButton"));
    remove->setFlat(true);
    remove->setAutoDefault(false);
    imageRow->addWidget(thumbnail);
    imageRow->addWidget(choose);
    imageRow->addWidget(remove);
    imageRow->addStretch(1);
    imageBlock->addLayout(imageRow);
    rows->addLayout(imageBlock);
    rows->addWidget(pageText(QStringLiteral("Shown on the report, Stage Display and Live Notes. Uploaded when the show "
                                            "is created."),
                             11, Palette::secondary(), details));
    column->addWidget(details);

    // Brings the thumbnail and both buttons in line with wizardLogo. Whoever changes the logo has
    // to call this afterwards, as no signal announces the change.
    auto refreshImage = [ctx, thumbnail, choose, remove] {
        QImage image;
        if (ctx.state.wizardLogo)
            image.loadFromData(*ctx.state.wizardLogo);
        // Missing bytes and bytes that cannot be decoded both leave a null image and show the
        // photo symbol. The picture keeps its proportions inside 54 by 40, so a 400 by 400 image
        // becomes 40 by 40.
        if (!image.isNull())
            thumbnail->setPixmap(QPixmap::fromImage(image.scaled(54, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        else
            thumbnail->setPixmap(SymbolIcon::pixmap(QStringLiteral("photo"), 20, Palette::secondary(),
                                                    thumbnail->devicePixelRatioF()));
        // The buttons go by stored bytes rather than by a decoded picture, so bytes that fail to
        // decode can still be changed or removed.
        choose->setText(ctx.state.wizardLogo ? QStringLiteral("Change") : QStringLiteral("Choose\u2026"));
        remove->setVisible(ctx.state.wizardLogo.has_value());
    };
    refreshImage();
    QObject::connect(choose, &QPushButton::clicked, &ctx.wizard, [ctx, refreshImage, choose] {
        if (!ctx.services.chooseLogo)
            return;
        // The chooser takes a callback that may run after the page or the wizard has gone. These
        // guarded pointers become null when their object is destroyed, which the callback tests
        // before using either.
        QPointer<QPushButton> alive(choose);
        QPointer<NewShowView> self(&ctx.wizard);
        ctx.services.chooseLogo(&ctx.wizard, [ctx, self, alive, refreshImage](std::optional<QByteArray> bytes) {
            // An empty answer leaves the earlier logo in place. The wizard is tested before
            // ctx.state is touched.
            if (!self || !bytes)
                return;
            ctx.state.wizardLogo = *bytes;
            // The choose button stands in for its page: once it has gone, the captured widgets
            // must not be used. The new bytes are already stored by then, so a page built later
            // shows them.
            if (alive)
                refreshImage();
        });
    });
    QObject::connect(remove, &QPushButton::clicked, &ctx.wizard, [ctx, refreshImage] {
        ctx.state.wizardLogo.reset();
        refreshImage();
    });

    // Off: the details are hidden (so they take no clicks) but keep their
    // place; the switch fades them in and out.
    QSizePolicy keepPlace = details->sizePolicy();
    // A hidden widget normally gives up its space in a layout. Retaining it stops the column from
    // moving when the switch changes.
    keepPlace.setRetainSizeWhenHidden(true);
    details->setSizePolicy(keepPlace);
    // The opening state is applied directly, and only later changes of the switch go through the
    // fade.
    details->setVisible(ctx.state.wantsCloud);
    auto* fade = new AnimatedVisibility(details, AnimatedVisibility::fade(), Motion::easeInOut018(), details);
    // Switching off changes wantsCloud alone. The team text and the logo stay in state and are
    // back when the switch goes on again, so code that reads them must look at wantsCloud too.
    QObject::connect(cloud, &QAbstractButton::toggled, &ctx.wizard, [ctx, fade](bool on) {
        ctx.state.wantsCloud = on;
        fade->setVisible(on);
    });
    return page;
}

// Takes its rows from the wizard once, while it is being built, and connects to nothing. A choice
// changed afterwards appears only when the page is built again.
QWidget* newShowReviewPage(const NewShowPageContext& ctx)
{
    auto* page = new QWidget;
    auto* column = pageColumn(page, 10);
    for (const auto& [label, value] : ctx.wizard.reviewRows()) {
        auto* row = new QWidget(page);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 6, 0, 6);
        line->addWidget(pageText(label, 13, Palette::secondary(), row));
        // The stretch between the two texts pushes the label to the left edge and the value to the
        // right.
        line->addStretch(1);
        QLabel* shown = pageText(value, 13, Palette::primary(), row, Typography::Weight::Semibold);
        shown->setWordWrap(false);
        line->addWidget(shown);
        column->addWidget(row);
        // A rule follows each row, the last one included, so a line also separates the list from
        // the footnote.
        auto* rule = new QFrame(page);
        rule->setFrameShape(QFrame::HLine);
        column->addWidget(rule);
    }
    QLabel* footnote = pageText(
        QStringLiteral("Create writes the .qvshow (you'll pick where) and switches on everything above."), 12,
        Palette::secondary(), page);
    footnote->setContentsMargins(0, 6, 0, 0);
    column->addWidget(footnote);
    return page;
}

}  // namespace corvallet
