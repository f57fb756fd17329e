#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace corvallet {

class UserDefaults;

// The user's own stage messages, at most 40, kept under
// "corvallet.customMessagePresets" as one JSON array. Main thread.
struct CustomMessagePreset {
    QString id;  // "custom-<uuid>"
    QString label;
    QString text;
    QString colorHex;
    std::optional<double> duration;  // only above 0
    bool operator==(const CustomMessagePreset&) const = default;
};

class CustomMessagePresetStore : public QObject {
    Q_OBJECT

public:
    static constexpr int maxPresets = 40;

    explicit CustomMessagePresetStore(UserDefaults& defaults, QObject* parent = nullptr);

    const QList<CustomMessagePreset>& presets() const { return m_presets; }
    // Replaces the list; not saved by itself.
    void setPresets(QList<CustomMessagePreset> presets);
    // False (nothing changes) for an empty text or a full list.
    bool addPreset(const QString& label, const QString& text, const QString& colorHex, std::optional<double> duration);
    void save();

signals:
    void presetsChanged();

private:
    UserDefaults& m_defaults;
    QList<CustomMessagePreset> m_presets;
};

}  // namespace corvallet
