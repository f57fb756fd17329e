/*
 * Turns a fixed table of preference tabs into a JSON document and puts it in a file. build()
 * combines the table with a version and a time, toJson() renders the result to bytes, and write()
 * stores such bytes in a folder, for which outputFolder() can supply the path. The steps pass
 * plain values to each other and share only the table, which is const and built once.
 */
#include "preferences/PreferencesManifest.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace corvallet {

namespace {

using Setting = PreferencesManifest::Setting;

// Decodes as UTF-8 because the table holds characters outside ASCII, such as "×" and "−∞". A null
// `note` becomes nullopt, which toJson() turns into a missing key, whereas an empty string would
// be written as a note.
Setting s(const char* name, const char* value, const char* note = nullptr)
{
    return Setting{QString::fromUtf8(name), QString::fromUtf8(value),
                   note ? std::optional<QString>(QString::fromUtf8(note)) : std::nullopt};
}

}  // namespace

const QList<PreferencesManifest::Tab>& PreferencesManifest::table()
{
    // Built on the first call, which the language guards against concurrent callers. The values
    // are plain text tied to no setting here, so a changed default has to be edited in by hand.
    // Tabs with an empty list still appear in the output, with an empty "settings" array.
    static const QList<Tab> tabs{
        {QStringLiteral("General"),
         {s("Autosave interval", "5 min", "options 1/2/5/10/15/30; autosave default off"), s("Crash reports", "off"),
          s("Bleeding-edge builds", "off", "standard beta track when off"),
          s("Usage statistics", "on", "anonymous, opt-out")}},
        {QStringLiteral("Video"),
         {s("Camera quality", "1080p", "1080p / 4K"), s("Zoom", "1.0×", "1–4× native crop; latched per take"),
          s("Video codec", "H.264", "H.264 (.mp4, embedded cues) or ProRes LT (.mov, sidecar)"),
          s("Quality presets", "8/12/25/45 Mbps", "custom 5–80 Mbps; default Medium"),
          s("TimeWarp", "on, 4 h buffer", "1–8 h, ≈1 GB/hour"),
          s("Low-power mode", "Automatic", "on for Intel, off for Apple Silicon")}},
        {QStringLiteral("Reports & Snapshots"),
         {s("Cue snapshots", "off", "delay 0–10 s, default 2 s"), s("Eos snapshot after fade", "on"),
          s("Note stills", "on"), s("Auto-export session PDF", "off")}},
        {QStringLiteral("Audio"), {s("Continuity mics", "hidden"), s("Track trim", "0 dB", "−∞…+6 dB")}},
        {QStringLiteral("Timecode"),
         {s("Treat 30 as 29.97", "on"), s("Freewheel", "0 s", "0–5 s"), s("sACN universe", "63999", "UDP 5568"),
          s("Art-Net", "UDP 6454"), s("Priority", "LTC → sACN → Art-Net → MTC → disguise", "default; reorderable"),
          s("Send timecode when scrubbing", "off", "paused scrub or jump, 3 frames by default (1 to 30)")}},
        {QStringLiteral("Lighting Consoles"),
         {s("Cue input port", "8000", "UDP; MA3 + Eos"), s("Eos desk port", "3032", "Eos OSC UDP, always on")}},
        {QStringLiteral("Media Servers"),
         {s("QLab", "53000 / reply 53001"),
          s("Millumin", "listen 5005 / send 5000", "Millumin defaults to 8000, clashes with cue input"),
          s("Pixera", "listen 5006 / send 1234 / API 1400"), s("disguise", "listen 7400 / send 7401")}},
        {QStringLiteral("Audio Consoles"), {s("Yamaha RCP", "TCP 49280", "capture-only"), s("TheatreMix", "9000")}},
        {QStringLiteral("Control"),
         {s("OSC remote control", "UDP 8001"), s("Companion polling", "8000 / 200 ms"),
          s("Companion feedback", "UDP 8002", "must differ from control-in on one machine")}},
        {QStringLiteral("Network"), {}},
        {QStringLiteral("Shortcuts"), {}},
        {QStringLiteral("Stage Display"), {s("Port", "8080", "TCP; PIN optional"), s("Display scale", "1.0×", "0.5–2.0")}},
        {QStringLiteral("RTMP Stream"),
         {s("Bitrate", "4 Mbps", "1/2/4/6/8"), s("Profile", "H.264 High"),
          s("Keyframe", "2 s", "YouTube/Twitch require ≤4 s"), s("Audio", "AAC 128 kbps stereo, Track 1", "fixed")}},
        {QStringLiteral("SRT Stream"),
         {s("Port", "9710", "listener; console dials in"), s("Bitrate", "4 Mbps", "1/2/4/6/8"),
          s("Profile", "H.264 High", "H.264 only, consoles reject HEVC"),
          s("Keyframe", "1 s", "shorter GOP = faster reconnect"), s("Clients", "1", "single SRT client at a time")}},
        {QStringLiteral("NDI Output"), {s("Source name", "Corvallet Output"), s("Send audio", "on")}},
        {QStringLiteral("Layouts"),
         {s("Font size", "8–80"), s("Typeface", "System Monospaced", "per widget; monospaced recommended")}},
        {QStringLiteral("Live Notes"), {s("Port", "8888", "TCP; PIN optional; Allow Record off")}},
        {QStringLiteral("Schedule"),
         {s("Modes", "Weekly Pattern / Calendar Dates"),
          s("Slots", "max 4/day", "weekly mode; midnight spanning supported"),
          s("CSV columns", "date,start,stop,show,type,layout,project", "day-first dates")}},
        {QStringLiteral("Library"), {}},
        {QStringLiteral("Account"), {}},
        {QStringLiteral("Help"), {}},
        {QStringLiteral("Diagnostics"),
         {s("Log tail", "120 entries"), s("Bug report bundle", "Desktop zip", "diagnostics + logs + audit + CPU sample")}},
    };
    return tabs;
}

PreferencesManifest PreferencesManifest::build(const QString& version, const QDateTime& now)
{
    // The conversion to UTC must come before formatting, since the quoted Z is copied as a plain
    // letter and converts nothing. A `now` of 14:30:05.900 two hours ahead of UTC ends in
    // "T12:30:05Z"; the fraction is cut off, not rounded.
    return PreferencesManifest{version.isEmpty() ? QStringLiteral("?") : version,
                               now.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'")), table()};
}

QByteArray PreferencesManifest::toJson() const
{
    QJsonArray tabArray;
    for (const Tab& tab : tabs) {
        QJsonArray settingArray;
        for (const Setting& setting : tab.settings) {
            QJsonObject object{{QStringLiteral("name"), setting.name}, {QStringLiteral("value"), setting.value}};
            if (setting.note)
                object.insert(QStringLiteral("note"), *setting.note);
            settingArray.append(object);
        }
        tabArray.append(QJsonObject{{QStringLiteral("name"), tab.name}, {QStringLiteral("settings"), settingArray}});
    }
    // QJsonObject writes its members sorted by key. A "/" can stand only
    // inside a JSON string, so escaping every one keeps the document valid.
    QByteArray json = QJsonDocument(QJsonObject{{QStringLiteral("appVersion"), appVersion},
                                                {QStringLiteral("generated"), generated},
                                                {QStringLiteral("tabs"), tabArray}})
                          .toJson(QJsonDocument::Indented);
    // Done on the finished bytes: put into the texts earlier, the added backslash would itself be
    // escaped by the writer. The note "1080p / 4K" comes out as "1080p \/ 4K", which a JSON reader
    // turns back into the original text.
    json.replace("/", "\\/");
    return json;
}

QString PreferencesManifest::outputFolder(const QString& desktop, const QString& home)
{
    // The empty test is needed because QDir takes an empty path as the current directory, so the
    // exists() test alone could let an empty string through. `home` is returned unchecked.
    return desktop.isEmpty() || !QDir(desktop).exists() ? home : desktop;
}

Expected<QString> PreferencesManifest::write(const QByteArray& json, const QString& folder)
{
    const QString path = QDir(folder).filePath(fileName);
    // The folder is not created here, so a missing one makes open() fail. The bytes go to a
    // temporary file first and reach `path` only through commit().
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Error{QStringLiteral("PreferencesManifest"), int(file.error()), file.errorString()};
    // A short write ends the condition before commit() runs, and the destructor then discards the
    // temporary data. commit() is part of the test because a failed rename shows up only there.
    if (file.write(json) != json.size() || !file.commit())
        return Error{QStringLiteral("PreferencesManifest"), int(file.error()), file.errorString()};
    return path;
}

}  // namespace corvallet
