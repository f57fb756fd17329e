/*
 * Builds the RTMP settings page and ties it to the streaming manager, the defaults and the key
 * store. Edits go outward: the URL through its setting binding, the key to the store, the video
 * settings to the manager. State comes back through the manager's change signals, which all lead
 * to refresh, and refresh sets the dot, texts, buttons, error line and video group from the
 * manager's current values. Start reads the URL and key from the fields at the moment of the
 * click.
 */
#include "ui/streaming/RTMPStreamingPreferencesTab.h"

#include "foundation/UserDefaults.h"
#include "streaming/RTMPStreamKey.h"
#include "streaming/RTMPStreamingManager.h"
#include "streaming/StreamingSettingsKeys.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/RevealableSecureField.h"
#include "ui/kit/SettingBinding.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/StatusDot.h"
#include "ui/streaming/StreamingTabParts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvallet {

namespace {

QString trimmed(const QString& text)
{
    // Strips the spaces or line ends that often come along with a pasted URL or key.
    return text.trimmed();
}

}  // namespace

RTMPStreamingPreferencesTab::RTMPStreamingPreferencesTab(RTMPStreamingManager& manager, UserDefaults& defaults,
                                                         SecretStore& secrets, QWidget* parent)
    : QWidget(parent), m_manager(manager), m_keyStore(std::make_unique<RTMPStreamKey>(defaults, secrets))
{
    m_urlSetting = new SettingBinding(defaults, QString::fromLatin1(StreamingSettingsKeys::rtmpURL), QString(), this);

    const PreferenceWidgets::Page page = PreferenceWidgets::page(this, QMargins(24, 24, 24, 24), 24, true);
    QWidget* content = page.content;
    QVBoxLayout* column = page.column;
    const QFont callout = Typography::font(Typography::TextStyle::Callout);
    const QFont body = Typography::font(Typography::TextStyle::Body);
    const QFont mono = Typography::monospacedFont(11);

    column->addWidget(StreamingTabParts::heading(QStringLiteral("RTMP Streaming"), content));

    // Destination.
    QVBoxLayout* rows = nullptr;
    // The group call hands back its inner column through rows. The widget that owns that column
    // becomes the parent of the fields placed in it.
    column->addWidget(PreferenceWidgets::group(QStringLiteral("Stream Destination"), 8, content, &rows));
    QWidget* card = rows->parentWidget();
    rows->addWidget(PreferenceWidgets::label(QStringLiteral("RTMP URL"), callout, Palette::secondary(), card));
    m_url = new QLineEdit(card);
    m_url->setObjectName(QStringLiteral("rtmpURL"));
    m_url->setPlaceholderText(QStringLiteral("rtmp://a.rtmp.youtube.com/live2"));
    m_urlSetting->bind(m_url);
    rows->addWidget(m_url);
    rows->addWidget(PreferenceWidgets::label(QStringLiteral("Stream Key"), callout, Palette::secondary(), card));
    m_key = new RevealableSecureField(card);
    m_key->setObjectName(QStringLiteral("rtmpStreamKey"));
    m_key->setPlaceholder(QStringLiteral("xxxx-xxxx-xxxx-xxxx-xxxx"));
    rows->addWidget(m_key);
    auto* help = new QWidget(card);
    auto* helpColumn = new QVBoxLayout(help);
    helpColumn->setContentsMargins(0, 4, 0, 0);
    helpColumn->setSpacing(2);
    helpColumn->addWidget(StreamingTabParts::smallNote(QStringLiteral("Common URLs"), help));
    for (const QString& line : {QStringLiteral("YouTube Live: rtmp://a.rtmp.youtube.com/live2"),
                                QStringLiteral("Twitch: rtmp://live.twitch.tv/app")})
        helpColumn->addWidget(PreferenceWidgets::label(line, mono, Palette::secondary(), help));
    rows->addWidget(help);

    // Status.
    const StreamingTabParts::StatusRow status = StreamingTabParts::statusRow(QStringLiteral("Start Streaming"), content);
    column->addWidget(status.group);
    m_dot = status.dot;
    m_status = status.status;
    m_start = status.start;
    m_stop = status.stop;
    // The call returns the whole row and stores the label inside it in m_error; refresh shows or
    // hides the row and fills the label.
    m_errorRow = StreamingTabParts::errorLine(&m_error, content);
    column->addWidget(m_errorRow);

    m_video = new StreamVideoCodecGroup(RTMPStreamingManager::profileChoices(),
                                        {QStringLiteral("Recommended 4\u20136 Mbps for 1080p live"),
                                         QStringLiteral("H.264 High recommended for most destinations"),
                                         QStringLiteral("YouTube and Twitch require \u2264 4 s"),
                                         QStringLiteral("Disable if video doesn't appear in stream")},
                                        content);
    column->addWidget(m_video);

    column->addWidget(PreferenceWidgets::group(QStringLiteral("Audio"), 4, content, &rows));
    // The call above pointed rows at the Audio group's column, so card has to be fetched again, or
    // the labels below would be created under the destination card.
    card = rows->parentWidget();
    rows->addWidget(PreferenceWidgets::label(QStringLiteral("AAC, 128 Kbps, stereo (Track 1 on both L and R channels)"),
                                             body, Palette::secondary(), card));
    rows->addWidget(StreamingTabParts::smallNote(
        QStringLiteral("Audio codec settings are fixed. Only Track 1 (primary input) is included in the stream."), card));

    column->addWidget(
        StreamingTabParts::smallNote(QStringLiteral("Changes to video codec take effect on the next stream start."), content));
    QLabel* about = PreferenceWidgets::label(
        QStringLiteral("Streams the preview, with the overlay on it, to any RTMP destination such as YouTube Live, "
                       "Twitch, or your own RTMP server."),
        body, Palette::secondary(), content);
    about->setWordWrap(true);
    column->addWidget(about);
    column->addStretch(1);
    page.scroll->setWidget(content);

    // The key arrives from the secret store; typing before it did wins.
    m_keyStore->load(this, [this](const QString& key) {
        // Both tests are needed. An emptied field looks untouched, but m_keyLoaded is already true
        // once someone has typed, so a key typed and then deleted before the stored one arrives is
        // not replaced by it.
        if (!m_keyLoaded && m_key->text().isEmpty())
            m_key->setText(key);
        m_keyLoaded = true;
    });
    // Each edit is saved exactly as typed; the trimming happens only when a stream starts.
    connect(m_key, &RevealableSecureField::textEdited, this, [this](const QString& key) {
        m_keyLoaded = true;
        m_keyStore->save(key);
    });
    // textChanged also reports text set by code, unlike textEdited, so the start button keeps up
    // when the URL is filled in without typing.
    connect(m_url, &QLineEdit::textChanged, this, &RTMPStreamingPreferencesTab::refresh);
    connect(m_start, &QPushButton::clicked, this, &RTMPStreamingPreferencesTab::start);
    connect(m_stop, &QPushButton::clicked, this, [this] { m_manager.stop(); });
    // An edited configuration goes to the manager, whose videoConfigChanged brings it back to the
    // group through refresh.
    connect(m_video, &StreamVideoCodecGroup::edited, this,
            [this](const RTMPVideoConfig& config) { m_manager.setVideoConfig(config); });
    connect(&m_manager, &RTMPStreamingManager::isStreamingChanged, this, &RTMPStreamingPreferencesTab::refresh);
    connect(&m_manager, &RTMPStreamingManager::streamErrorChanged, this, &RTMPStreamingPreferencesTab::refresh);
    connect(&m_manager, &RTMPStreamingManager::videoConfigChanged, this, &RTMPStreamingPreferencesTab::refresh);
    // The signals report changes only, so the first state has to be read here, once every widget
    // that refresh touches exists.
    refresh();
}

// Defined here because the header only declares RTMPStreamKey, and unique_ptr needs the complete
// type to delete it.
RTMPStreamingPreferencesTab::~RTMPStreamingPreferencesTab() = default;

void RTMPStreamingPreferencesTab::refresh()
{
    const bool streaming = m_manager.isStreaming();
    QColor grey = Palette::gray();
    grey.setAlphaF(0.5);
    m_dot->setColor(streaming ? Palette::green() : grey);
    m_status->setText(streaming ? QStringLiteral("Streaming") : QStringLiteral("Not streaming"));
    // Start and stop are shown in turn, never together, so the row offers just the action that
    // fits the current state.
    m_start->setVisible(!streaming);
    m_stop->setVisible(streaming);
    // A URL of nothing but spaces counts as empty and leaves the button disabled. The key is not
    // checked, here or in start.
    m_start->setEnabled(!trimmed(m_url->text()).isEmpty());
    const std::optional<QString>& error = m_manager.streamError();
    // The row goes by whether an error is present, not by its text, so an error with an empty
    // message still shows the row.
    m_errorRow->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));
    m_video->show(m_manager.videoConfig());
}

void RTMPStreamingPreferencesTab::start()
{
    // The same trimmed text that enables the button is tested again, so an empty URL never reaches
    // the manager. An empty key is passed on as it is.
    const QString url = trimmed(m_url->text());
    if (url.isEmpty())
        return;
    m_manager.start(url, trimmed(m_key->text()));
}

}  // namespace corvallet
