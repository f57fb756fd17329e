/*
 * Forward declares three types without pulling in their headers.
 */
#pragma once

#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace corvallet {

class AppManagers;
class PlaybackView;
struct PlaybackLaneLinks;

}  // namespace corvallet
