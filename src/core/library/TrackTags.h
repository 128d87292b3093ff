#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace varomel {

// The comments of an audio file that can name its MP3, by upper-case field name (ARTIST,
// ALBUM, TITLE, TRACKNUMBER, ...), each with its values in file order.
using TrackTags = QMap<QString, QStringList>;

} // namespace varomel
