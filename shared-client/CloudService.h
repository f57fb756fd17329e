#pragma once

#include <QString>
#include <QUrl>

namespace CorvalletKit {

// The address of the maker's cloud service. It is a machine-wide setting so a
// test service or a staging service can stand in; everything that talks to the
// cloud (the request gate, the telemetry sink, cloud show endpoints) derives its
// URLs and host names from here.
class CloudService {
public:
    // User-defaults key of the address: text, an absolute http or https URL.
    static QString settingsKey() { return QStringLiteral("corvallet.cloud.baseURL"); }
    static QUrl defaultBaseURL();

    // The stored address when it is a usable http(s) URL with a host, else the
    // default. Read anew on every call, so a changed setting applies to the next
    // request.
    static QUrl baseURL();
    // Whether `url` can be a service's base address: https, or plain http to
    // this machine only (bearer tokens never go in the clear), with a host and
    // no query, fragment or user information.
    static bool isUsableBase(const QUrl& url);

    // The two host names the gate treats as the cloud service: the domain and
    // the same domain behind "www.". Lower case.
    struct Hosts {
        QString domain;
        QString webHost;
        bool contains(const QString& host) const;
    };
    static Hosts hostsFor(const QUrl& baseURL);
    static Hosts hosts() { return hostsFor(baseURL()); }

    // The host name named in messages to people ("<host> is refusing ...").
    static QString hostName() { return hostsFor(baseURL()).domain; }

    // The base address joined with an absolute path ("/api/telemetry").
    static QUrl urlForPath(const QUrl& baseURL, const QString& path);
    static QUrl urlForPath(const QString& path) { return urlForPath(baseURL(), path); }
};

}  // namespace CorvalletKit
