/*
 * Builds a page with two parts, a card that points to the cloud live notes in the project settings
 * and the form of the local server below it. The form gets the server and the services and works
 * with them directly, so the page does not relay its values. The card's button leads to
 * openCloudProjectSettings(), which asks the project manager to show its settings.
 */
#include "ui/preferences/LiveNotesPreferencesTab.h"
#include "ui/kit/PlainLabel.h"

#include "project/ProjectManager.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvallet {

LiveNotesPreferencesTab::LiveNotesPreferencesTab(ProjectManager* project, NotesServer& server,
                                                 LiveNotesLocalSubTab::Services services, QWidget* parent)
    : QWidget(parent), m_project(project)
{
    setObjectName(QStringLiteral("liveNotesPreferences"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("liveNotesCloudCard"));
    // The selector names this one object because QLabel derives from QFrame: a bare QFrame rule
    // would also paint the labels inside the card.
    card->setStyleSheet(QStringLiteral("QFrame#liveNotesCloudCard { background: rgba(255,255,255,10); }"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(10);
    auto* icon = new PlainLabel(card);
    icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("icloud"), 18, Palette::secondary()));
    row->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* heading = new PlainLabel(QStringLiteral("Cloud Live Notes is part of the show"), card);
    heading->setFont(Typography::font(Typography::TextStyle::Subheadline, Typography::Weight::Semibold));
    texts->addWidget(heading);
    auto* detail = new PlainLabel(QStringLiteral("Show code, share link/QR, team and snapshots live in Project Settings."),
                              card);
    detail->setFont(Typography::font(Typography::TextStyle::Caption));
    QPalette secondary = detail->palette();
    secondary.setColor(QPalette::WindowText, Palette::secondary());
    detail->setPalette(secondary);
    texts->addWidget(detail);
    row->addLayout(texts);
    row->addStretch(1);
    auto* open = new QPushButton(SymbolIcon::icon(QStringLiteral("arrow.up.forward.app"), Palette::white()),
                                 QStringLiteral("Open Project Settings \u2192 Cloud"), card);
    open->setObjectName(QStringLiteral("liveNotesOpenCloud"));
    open->setAutoDefault(false);
    row->addWidget(open);
    column->addWidget(card);

    auto* body = new QWidget(this);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(20, 16, 20, 16);
    // The services are moved into the form, so the parameter must not be used after this line.
    m_local = new LiveNotesLocalSubTab(server, std::move(services), body);
    bodyLayout->addWidget(m_local);
    column->addWidget(body, 1);

    connect(open, &QPushButton::clicked, this, &LiveNotesPreferencesTab::openCloudProjectSettings);
}

void LiveNotesPreferencesTab::openCloudProjectSettings()
{
    // The QPointer is null when no project manager was given and turns null when it is destroyed;
    // a click then does nothing.
    if (!m_project)
        return;
    // The tab is named first, so that whatever reacts to the show request already finds it set.
    m_project->setProjectSettingsInitialTab(QStringLiteral("cloud"));
    m_project->setShowProjectSettings(true);
}

}  // namespace corvallet
