#pragma once

#include <QHash>
#include <QString>

#include <functional>

namespace corvallet {

// One discovered NDI source. Its name, exactly as the finder reports it, is
// also its identity.
struct NDISource {
    QString name;

    bool operator==(const NDISource&) const = default;
};

inline size_t qHash(const NDISource& source, size_t seed = 0)
{
    return qHash(source.name, seed);
}

}  // namespace corvallet

template <>
struct std::hash<corvallet::NDISource> {
    size_t operator()(const corvallet::NDISource& source) const { return qHash(source.name); }
};
