#pragma once

#include <QString>

namespace varomel {

// Whether a file is plainly not audio that the converter takes, so that a batch taking every
// file of a folder (-e '*') can pass it over instead of reporting it: neither its name ends in
// an extension of the formats the converter is for (.ogg, .oga, .ogv, .ogx, .opus, .spx,
// .flac, .wav) nor do its first bytes begin an Ogg page, native FLAC (also after an ID3v2
// tag) or RIFF/WAVE. Covers, playlists, text, the program's own MP3 files and empty files;
// a file that cannot be read is not judged here (false): the converter names the cause.
bool isPlainlyNotAudio(const QString& path);

} // namespace varomel
