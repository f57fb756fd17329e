#pragma once

#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>

namespace corvallet {

class UserDefaults;

// Where each file was left, so that opening it again continues there. Kept
// in the user defaults under "corvallet.resume.positions": the file URL's
// absolute text to seconds. Positions near either end are not worth keeping
// and are removed instead.
class ResumePositionStore {
public:

    explicit ResumePositionStore(UserDefaults& defaults);

    // Empty when nothing is stored or any stored value is not a number.
    QMap<QString, double> loadResumePositions() const;
    // Removes the file's entry when `time` < 5 s or lies within the last 8 s
    // of a known `duration`; stores it otherwise.
    void saveResumePosition(const QUrl& file, double time, double duration);
    // The stored position of the file, when there is one of at least 5 s.
    std::optional<double> resumeTarget(const QUrl& file) const;

    // The key of a file: its URL's absolute text (percent-encoded).
    static QString keyOf(const QUrl& file);

private:
    UserDefaults& m_defaults;
};

}  // namespace corvallet
