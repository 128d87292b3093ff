#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace varomel {

// The comments of an audio file that can name its MP3, by the ID3v2.4 frame the converter's
// table puts them in (TPE1, TALB, TIT2, TRCK, ...), each with its values in file order.
using TrackTags = QMap<QString, QStringList>;

} // namespace varomel
