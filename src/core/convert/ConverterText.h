#pragma once

#include <QString>

namespace varomel {

// What the converter says, with its scratch names ("vesk.ogg", "vesk.mp3", ...) turned into
// the names the user knows: the input and the MP3 it becomes.
QString speakOfUserFiles(const QString& converterText, const QString& input, const QString& mp3);

} // namespace varomel
