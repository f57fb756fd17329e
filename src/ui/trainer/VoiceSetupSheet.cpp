/*
 * Builds the voice setup dialog and keeps it in step with a recogniser and a model downloader that
 * it watches through signals. The constructor lays out the widgets, mostly without text, then
 * connects the signals and calls refresh() and refreshModel() to fill them from current state.
 * User actions go to the recogniser or the downloader, and their change signals bring the new
 * state back to the widgets. The first show asks for permissions and starts listening; choosing
 * another input goes through the same restart. The recogniser and the settings store are borrowed
 * and must outlive the dialog.
 */
#include "ui/trainer/VoiceSetupSheet.h"

#include "foundation/UserDefaults.h"
#include "trainer/SherpaModelDownloader.h"
#include "trainer/VoiceCallRecognizer.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/trainer/TrainerSheetParts.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace corvallet {

namespace {

const QColor kVoiceSecondary = TrainerSheetParts::secondaryColor();

PlainLabel* voiceLabel(const QString& text, const QFont& font, QWidget* parent, const QColor& colour = QColor())
{
    return TrainerSheetParts::label(text, font, parent, colour);
}

// A rounded box of one colour at some opacity behind its children.
class VoiceBox : public QWidget {
public:
    // The opacity travels in the fill colour's alpha, so callers set it before passing the colour
    // in.
    VoiceBox(QColor fill, double radius, QWidget* parent) : QWidget(parent), m_fill(fill), m_radius(radius) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }

private:
    QColor m_fill;
    double m_radius;
};

// The input level: a track and a fill from the leading edge.
class VoiceLevelBar : public QWidget {
public:
    explicit VoiceLevelBar(QWidget* parent) : QWidget(parent) { setFixedHeight(12); }
    void setLevel(float level)
    {
        // An unchanged level asks for no repaint, so repeated refreshes with the same reading cost
        // nothing here.
        if (level == m_level)
            return;
        m_level = level;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Works on a copy because the shared colour is const and also serves as a text colour.
        QColor track = kVoiceSecondary;
        track.setAlphaF(0.2);
        painter.setBrush(track);
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
        // Limits the fill to the track: 0.5 on a bar 300 wide fills 150, and 1.3 fills all 300.
        // Zero or less leaves the bare track.
        const double level = std::clamp(double(m_level), 0.0, 1.0);
        if (level <= 0)
            return;
        // Both limits are exclusive: 0.9 is red, 0.8 and 0.5 are green, 0.4 and 0.2 are mint.
        painter.setBrush(m_level > 0.8f ? Palette::red() : m_level > 0.4f ? Palette::green() : Palette::mint());
        painter.drawRoundedRect(QRectF(0, 0, width() * level, height()), 4, 4);
    }

private:
    float m_level = 0;
};

}  // namespace

// Puts the recogniser's state on one line, such as "mic: ✓   speech: ✗   idle   buffers: 0" after
// the engine name. Listening is tested before starting, so it wins if both are set.
QString VoiceSetupSheet::statusLine(const VoiceCallRecognizer& voice)
{
    const QString yes = QStringLiteral("\u2713");
    const QString no = QStringLiteral("\u2717");
    return QStringLiteral("engine: ") + voice.engineName() + QStringLiteral("   mic: ") + (voice.micAuthorized() ? yes : no)
           + QStringLiteral("   speech: ") + (voice.speechAuthorized() ? yes : no) + QStringLiteral("   ")
           + (voice.listening()  ? QStringLiteral("listening")
              : voice.starting() ? QStringLiteral("starting")
                                 : QStringLiteral("idle"))
           + QStringLiteral("   buffers: ")
           + QString::number(voice.bufferCount());
}

// Chooses the model row's text from the downloader's state. A download that has done 2 of 5 reads
// "Downloading 2/5…", and a failure shows the downloader's own message unchanged.
QString VoiceSetupSheet::modelStatusText(const SherpaModelDownloader& downloader, const QString& engineName)
{
    using Kind = SherpaModelDownloader::State::Kind;
    const SherpaModelDownloader::State& state = downloader.state();
    switch (state.kind) {
    case Kind::downloading: return QStringLiteral("Downloading %1/%2\u2026").arg(state.done).arg(state.total);
    case Kind::failed: return state.message;
    // Nothing loads the model: the texts say so rather than promise it is used.
    case Kind::installed: return QStringLiteral("Installed. Calls are still recognised by %1.").arg(engineName);
    // Idle leaves the switch for the general text below, which also gives the function a return
    // value after the switch.
    case Kind::idle: break;
    }
    return QStringLiteral("Optional model files, kept for a later engine. Calls are recognised by %1.").arg(engineName);
}

// Takes over the inputs, so the body must read m_inputs, as the parameter has been moved from. All
// widgets that refresh() touches must exist before the calls at the end.
VoiceSetupSheet::VoiceSetupSheet(Inputs inputs, QWidget* parent) : QDialog(parent), m_inputs(std::move(inputs))
{
    // Both pointers are dereferenced without further checks. The assertion is active in debug
    // builds only, so callers must supply them.
    Q_ASSERT(m_inputs.voice && m_inputs.defaults);
    setObjectName(objectNameForSheet());
    setWindowTitle(QStringLiteral("Voice Setup"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(460);
    // An empty model folder selects the downloader's default one. The downloader belongs to the
    // dialog and goes away with it.
    m_downloader = std::make_unique<SherpaModelDownloader>(
        *m_inputs.defaults,
        m_inputs.modelFolder.isEmpty() ? SherpaModelDownloader::defaultModelFolder() : m_inputs.modelFolder);
    VoiceCallRecognizer& voice = *m_inputs.voice;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->addWidget(voiceLabel(QStringLiteral("Voice Setup"),
                                 Typography::font(Typography::TextStyle::Title2, Typography::Weight::Bold), this));
    header->addStretch(1);
    m_engine = voiceLabel(voice.engineName(), Typography::monospacedFont(Typography::pixelSize(Typography::TextStyle::Caption)),
                          this);
    m_engine->setObjectName(QStringLiteral("engine"));
    m_engine->setContentsMargins(8, 3, 8, 3);
    header->addWidget(m_engine);
    column->addLayout(header);

    // The alpha is set on a copy, giving a faint tint of 8 % behind the model row.
    QColor modelFill = kVoiceSecondary;
    modelFill.setAlphaF(0.08);
    auto* model = new VoiceBox(modelFill, 8, this);
    auto* modelRow = new QHBoxLayout(model);
    modelRow->setContentsMargins(8, 8, 8, 8);
    modelRow->setSpacing(10);
    auto* symbol = new PlainLabel(model);
    symbol->setPixmap(SymbolIcon::pixmap(QStringLiteral("waveform.badge.magnifyingglass"), 18, kVoiceSecondary,
                                         devicePixelRatioF()));
    modelRow->addWidget(symbol);
    auto* modelText = new QVBoxLayout;
    modelText->addWidget(voiceLabel(QStringLiteral("Fast voice model"), Typography::font(Typography::TextStyle::Callout), model));
    m_modelStatus = voiceLabel(QString(), Typography::font(Typography::TextStyle::Caption2), model);
    m_modelStatus->setObjectName(QStringLiteral("modelStatus"));
    m_modelStatus->setWordWrap(true);
    modelText->addWidget(m_modelStatus);
    modelRow->addLayout(modelText, 1);
    m_modelBusy = new Spinner(Spinner::Size::Small, model);
    m_modelBusy->setObjectName(QStringLiteral("modelProgress"));
    modelRow->addWidget(m_modelBusy);
    m_modelButton = new QPushButton(model);
    m_modelButton->setObjectName(QStringLiteral("modelButton"));
    // Push buttons in a QDialog are auto-default, so a focused one would take Return. Turning that
    // off here and on the buttons below leaves Return to "Done".
    m_modelButton->setAutoDefault(false);
    modelRow->addWidget(m_modelButton);
    column->addWidget(model);

    QColor bannerFill = Palette::orange();
    bannerFill.setAlphaF(0.12);
    // Created once and then shown or hidden by refresh() as the authorisation changes.
    m_banner = new VoiceBox(bannerFill, 8, this);
    m_banner->setObjectName(QStringLiteral("permissionBanner"));
    auto* bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(8, 8, 8, 8);
    bannerRow->setSpacing(8);
    auto* warning = new PlainLabel(m_banner);
    warning->setPixmap(SymbolIcon::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 14, Palette::orange(),
                                          devicePixelRatioF()));
    bannerRow->addWidget(warning);
    m_bannerText = voiceLabel(QString(), Typography::font(Typography::TextStyle::Caption), m_banner);
    m_bannerText->setWordWrap(true);
    bannerRow->addWidget(m_bannerText, 1);
    auto* grant = new QPushButton(QStringLiteral("Grant access"), m_banner);
    grant->setObjectName(QStringLiteral("grantAccess"));
    grant->setAutoDefault(false);
    bannerRow->addWidget(grant);
    column->addWidget(m_banner);

    auto* inputColumn = new QVBoxLayout;
    inputColumn->setSpacing(4);
    auto* pickerRow = new QHBoxLayout;
    auto* inputLabel = voiceLabel(QStringLiteral("Voice input"), font(), this, kVoiceSecondary);
    inputLabel->setFixedWidth(100);
    pickerRow->addWidget(inputLabel);
    m_picker = new QComboBox(this);
    m_picker->setObjectName(QStringLiteral("voiceInput"));
    // The shared input carries an empty string as its data. restartListening() turns that into "no
    // specific device", and refresh() uses it to hide the hint.
    m_picker->addItem(QStringLiteral("Shared (app audio input)"), QString());
    for (const InputDevice& device : m_inputs.inputDevices)
        m_picker->addItem(device.name, device.uid);
    const QString chosen = m_inputs.inputDeviceID ? m_inputs.inputDeviceID() : QString();
    // findData() gives -1 for a stored device that is no longer offered, and max() turns that into
    // 0, the shared input. With two devices listed, a match on the second gives index 2.
    m_picker->setCurrentIndex(std::max(0, m_picker->findData(chosen)));
    pickerRow->addWidget(m_picker, 1);
    inputColumn->addLayout(pickerRow);
    m_pickerHint = voiceLabel(QStringLiteral("Pick a device other than the one Corvallet records from."),
                              Typography::font(Typography::TextStyle::Caption2), this, kVoiceSecondary);
    m_pickerHint->setObjectName(QStringLiteral("inputHint"));
    // The left margin equals the fixed width of the row label above, so the hint starts near the
    // picker's left edge.
    m_pickerHint->setContentsMargins(100, 0, 0, 0);
    inputColumn->addWidget(m_pickerHint);
    column->addLayout(inputColumn);

    auto* levelRow = new QHBoxLayout;
    auto* levelLabel = voiceLabel(QStringLiteral("Level"), font(), this, kVoiceSecondary);
    levelLabel->setFixedWidth(100);
    levelRow->addWidget(levelLabel);
    m_level = new VoiceLevelBar(this);
    m_level->setObjectName(QStringLiteral("level"));
    levelRow->addWidget(m_level, 1);
    column->addLayout(levelRow);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    auto* test = new QVBoxLayout;
    test->setSpacing(8);
    auto* testRow = new QHBoxLayout;
    m_mic = new PlainLabel(this);
    m_mic->setObjectName(QStringLiteral("mic"));
    testRow->addWidget(m_mic);
    testRow->addWidget(voiceLabel(QStringLiteral("Test, say \u201cLX 4 go\u201d"),
                                  Typography::font(Typography::TextStyle::Headline), this));
    testRow->addStretch(1);
    m_listenButton = new QPushButton(this);
    m_listenButton->setObjectName(QStringLiteral("listen"));
    m_listenButton->setAutoDefault(false);
    testRow->addWidget(m_listenButton);
    test->addLayout(testRow);
    m_error = voiceLabel(QString(), Typography::font(Typography::TextStyle::Caption), this, Palette::red());
    m_error->setObjectName(QStringLiteral("error"));
    m_error->setWordWrap(true);
    test->addWidget(m_error);
    m_status = voiceLabel(QString(), Typography::font(Typography::TextStyle::Caption2), this, kVoiceSecondary);
    m_status->setObjectName(QStringLiteral("status"));
    test->addWidget(m_status);
    // Black at alpha 64 of 255, about 25 %, darkens whatever lies behind the heard text.
    auto* heard = new VoiceBox(QColor(0, 0, 0, 64), 6, this);
    auto* heardLayout = new QHBoxLayout(heard);
    heardLayout->setContentsMargins(8, 8, 8, 8);
    m_transcript = voiceLabel(QString(), Typography::font(Typography::TextStyle::Callout), heard);
    m_transcript->setObjectName(QStringLiteral("transcript"));
    m_transcript->setWordWrap(true);
    heardLayout->addWidget(m_transcript, 1);
    test->addWidget(heard);
    // A widget rather than a bare layout, so that the tick and its text can be hidden together.
    m_recognisedRow = new QWidget(this);
    auto* recognisedLayout = new QHBoxLayout(m_recognisedRow);
    recognisedLayout->setContentsMargins(0, 0, 0, 0);
    recognisedLayout->setSpacing(6);
    auto* tick = new PlainLabel(m_recognisedRow);
    tick->setPixmap(SymbolIcon::pixmap(QStringLiteral("checkmark.circle.fill"), 14, Palette::green(), devicePixelRatioF()));
    recognisedLayout->addWidget(tick);
    m_recognised = voiceLabel(QString(), Typography::font(Typography::TextStyle::Callout, Typography::Weight::Bold),
                              m_recognisedRow);
    m_recognised->setObjectName(QStringLiteral("recognised"));
    recognisedLayout->addWidget(m_recognised, 1);
    test->addWidget(m_recognisedRow);
    column->addLayout(test);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    // The button gets its own copy of onClose, so m_inputs keeps its handler.
    bottom->addWidget(TrainerSheetParts::doneButton(this, m_inputs.onClose));
    column->addLayout(bottom);

    // Decides by the state at the moment of the click. Idle and failed both start a download, so
    // the same button retries after a failure; refreshModel() hides it while one is running.
    connect(m_modelButton, &QPushButton::clicked, this, [this] {
        if (m_downloader->state().kind == SherpaModelDownloader::State::Kind::installed)
            m_downloader->remove();
        else
            m_downloader->download();
    });
    connect(grant, &QPushButton::clicked, m_inputs.voice, &VoiceCallRecognizer::requestPermissions);
    // activated is emitted for the user's choices, not for setCurrentIndex(), so chooseInput() can
    // move the selection without calling itself again. It also fires when the current entry is
    // picked again, which restarts listening.
    connect(m_picker, &QComboBox::activated, this, [this](int index) { chooseInput(m_picker->itemData(index).toString()); });
    // Starting counts as running, so a click during start-up stops the recogniser instead of
    // starting it twice. refresh() labels the button by the same test.
    connect(m_listenButton, &QPushButton::clicked, this, [this] {
        if (m_inputs.voice->listening() || m_inputs.voice->starting())
            m_inputs.voice->stop();
        else
            m_inputs.voice->start(m_inputs.contextual);
    });
    // The dialog is the receiver of both connections, so they end when it is destroyed, even
    // though the recogniser lives on.
    connect(m_inputs.voice, &VoiceCallRecognizer::changed, this, &VoiceSetupSheet::refresh);
    connect(m_downloader.get(), &SherpaModelDownloader::stateChanged, this, &VoiceSetupSheet::refreshModel);
    refresh();
    refreshModel();
}

// Defined where SherpaModelDownloader is a complete type, which deleting the owned downloader
// requires.
VoiceSetupSheet::~VoiceSetupSheet() = default;

void VoiceSetupSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog can get several show events, for instance after being hidden and shown again. The
    // flag keeps later ones from asking for permissions again and interrupting a running test.
    if (m_appeared)
        return;
    m_appeared = true;
    m_inputs.voice->requestPermissions();
    restartListening();
}

// Applies the picker's current entry to the recogniser and restarts it. The device is set before
// the start, so the new run finds it in place. This starts listening even if the recogniser was
// stopped beforehand.
void VoiceSetupSheet::restartListening()
{
    const QString uid = m_picker->currentData().toString();
    // An empty id becomes nullopt, not an empty device name.
    m_inputs.voice->inputDeviceID = uid.isEmpty() ? std::nullopt : std::optional<QString>(uid);
    m_inputs.voice->stop();
    // On the next turn, after the stop has settled.
    QPointer<VoiceSetupSheet> self(this);
    // The timer's context object and the QPointer both cover a dialog destroyed before the next
    // turn: the start is then dropped. The contextual words are read when the timer fires.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->m_inputs.voice->start(self->m_inputs.contextual);
    });
}

// Selects an input by its id, passes the choice to the owner's setter if there is one, and
// restarts listening on it. An id that is not in the list falls back to the shared input.
void VoiceSetupSheet::chooseInput(const QString& uid)
{
    const int index = std::max(0, m_picker->findData(uid));
    if (m_picker->currentIndex() != index)
        m_picker->setCurrentIndex(index);
    // Passes on the picker's entry rather than the uid argument, so after a fallback the owner
    // receives the shared input's id and not the unknown one.
    if (m_inputs.setInputDeviceID)
        m_inputs.setInputDeviceID(m_picker->currentData().toString());
    restartListening();
    // The hint depends on the picker, which is not part of the recogniser's state, so it is
    // updated here without waiting for a change signal.
    refresh();
}

// Rewrites every changing widget from the recogniser's current state and keeps nothing from the
// previous call, so it may run at any time after construction and as often as needed.
void VoiceSetupSheet::refresh()
{
    const VoiceCallRecognizer& voice = *m_inputs.voice;
    m_engine->setText(voice.engineName());
    // Shown while access is lacking, with the recogniser's error if it has one and the general
    // request otherwise.
    m_banner->setVisible(!voice.authorized());
    m_bannerText->setText(voice.error().isEmpty() ? QStringLiteral("Microphone + Speech Recognition access required.")
                                                  : voice.error());
    m_pickerHint->setVisible(!m_picker->currentData().toString().isEmpty());
    // The bar's class is local to this file. The cast holds because the constructor creates
    // m_level as a VoiceLevelBar; a change there must be matched here.
    static_cast<VoiceLevelBar*>(m_level)->setLevel(voice.inputLevel());
    m_mic->setPixmap(voice.listening()
                         ? SymbolIcon::pixmap(QStringLiteral("mic.fill"), 16, Palette::red(), devicePixelRatioF())
                         : SymbolIcon::pixmap(QStringLiteral("mic.slash"), 16, kVoiceSecondary, devicePixelRatioF()));
    m_listenButton->setText(voice.listening() || voice.starting() ? QStringLiteral("Stop") : QStringLiteral("Start"));
    m_error->setText(voice.error());
    m_error->setVisible(!voice.error().isEmpty());
    m_status->setText(statusLine(voice));
    m_transcript->setText(voice.transcript().isEmpty() ? QStringLiteral("Heard text appears here\u2026") : voice.transcript());
    // The normal colour comes from the dialog's palette, since the label's own may still hold the
    // grey of the placeholder from an earlier refresh.
    TrainerSheetParts::tint(m_transcript, voice.transcript().isEmpty() ? kVoiceSecondary : palette().windowText().color());
    m_recognised->setText(QStringLiteral("Recognised: ") + voice.lastHeard());
    // The text is set even when nothing was recognised; hiding the row keeps the bare "Recognised:
    // " prefix out of sight.
    m_recognisedRow->setVisible(!voice.lastHeard().isEmpty());
    refreshModel();
}

// Updates the model row alone, for the downloader's signal. refresh() calls it too, because the
// status text names the recogniser's engine.
void VoiceSetupSheet::refreshModel()
{
    using Kind = SherpaModelDownloader::State::Kind;
    const Kind kind = m_downloader->state().kind;
    m_modelStatus->setText(modelStatusText(*m_downloader, m_inputs.voice->engineName()));
    TrainerSheetParts::tint(m_modelStatus, kind == Kind::failed      ? Palette::red()
                             : kind == Kind::installed ? Palette::green()
                                                       : kVoiceSecondary);
    // The spinner and the button take turns: while files are downloading there is nothing to
    // click, and in the other states the button offers "Remove" or "Download".
    m_modelBusy->setVisible(kind == Kind::downloading);
    m_modelButton->setVisible(kind != Kind::downloading);
    m_modelButton->setText(kind == Kind::installed ? QStringLiteral("Remove") : QStringLiteral("Download"));
}

}  // namespace corvallet
