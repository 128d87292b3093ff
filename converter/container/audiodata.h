#pragma once

#include <expected>
#include <functional>
#include <istream>
#include <string>
#include <string_view>

namespace varomel::container {

// Takes the pieces readAudioData hands over, in order.
using AudioPiece = std::function<void(std::string_view)>;

// Hands `take` every byte of a file that decides the audio the converter decodes from it, in
// order, and none that a tagger rewrites: so two files that differ only in their tags give the
// same pieces, and a file whose audio changed gives others.
//
// For Ogg (plain, or wrapped in RIFF/WAVE), for each link: its codec, its identification header
// (Opus's carries the output gain, which is audio), Vorbis's setup header, and every audio
// packet with its granule position and end-of-stream mark (they decide where the audio
// starts and ends); never the comment header, and for FLAC in Ogg none of the metadata blocks
// but STREAMINFO. For native FLAC: STREAMINFO's contents and every byte of the frames. A
// page's layout, serial numbers, other streams of a multiplexed link and bytes after the
// last page are not audio either.
//
// Fails, saying why, when the file is not one the converter reads or is damaged.
std::expected<void, std::string> readAudioData(std::istream& in, const AudioPiece& take);

} // namespace varomel::container
