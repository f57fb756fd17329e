#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;

namespace CorvalletKit {
class CloudGate;
}

namespace corvallet {

class UserDefaults;

// What the trainer relies on of the cloud service, in one place: the run
// report endpoint (certification), the training token mint, and the voice
// model files. Every request but the model files goes through the cloud
// request gate to a fixed path under the service's address.
//
// Relied-on answers:
//   POST /api/trainer/attest: 200 with {"ok": true} accepts the run;
//     "logged" (bool) says it was filed under the account, "url" (string) is
//     the run's verification link; otherwise "error" (string) is a reason
//     fit to show.
//   POST /api/trainer/mint {"cues": [{"videoTimestamp", "cueNumber"}]} with
//     the bearer token: 200 with a non-empty "token"; otherwise "error".
//   GET <voice model address>/<file name>: 200..299 with the file as body.
namespace TrainerCloud {

inline QString attestPath() { return QStringLiteral("/api/trainer/attest"); }
inline QString mintPath() { return QStringLiteral("/api/trainer/mint"); }

inline constexpr int kAttestTimeoutMs = 30000;
inline constexpr int kCertificateTimeoutMs = 25000;
inline constexpr int kMintTimeoutMs = 20000;

// How a request reaches the service: the gate, the access manager (living on
// the thread that awaits the request) and the service's address, asked per
// request. Tests hand their own for a service on 127.0.0.1.
struct Route {
    CorvalletKit::CloudGate* gate = nullptr;
    QNetworkAccessManager* nam = nullptr;
    std::function<QUrl()> baseURL;

    // The endpoint under the base address; invalid when the route is
    // incomplete or the address unusable.
    QUrl endpoint(const QString& path) const;
};

// The process-wide gate, one access manager for every trainer request and
// the cloud address setting. Main thread only.
Route sharedRoute();

// The default root of the model files: the service's address + "/voice-model".
QUrl defaultVoiceModelBaseURL(const QUrl& serviceBase);
// The setting when set and not blank, else the default of the cloud address
// setting.
QUrl voiceModelBaseURL(const UserDefaults& defaults);

}  // namespace TrainerCloud

}  // namespace corvallet
