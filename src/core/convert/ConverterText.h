#pragma once

#include <QString>

namespace varomel {

// What the converter or a step of a run said about one file, told in the user's terms: the
// scratch files the program and the converter exchange through (vesk.ogg, vesk.wav,
// vesk.nfo; vesk.mp3, vesk.mp3.part) become the name of the user's input or of its MP3, and
// the scratch folder's path is left out, with the "from" or "in" that led to it. A scratch
// folder is known by the run's lock in it, or by a scratch file named with its path.
QString speakOfUserFiles(const QString& converterText, const QString& input, const QString& mp3);

} // namespace varomel
