#pragma once

#include "processes.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

namespace convtest {

// The shape of a test sound: a few seconds of two tones, so that encoders have work to do.
struct Sound {
    double seconds = 1.0;
    int rate = 44100;
    int channels = 2;
    int bits = 16;
};

Run makeWav(const QString& wav, const Sound& sound);
// Each encodes a fresh WAV of `sound` next to `output` with the reference encoder.
Run makeVorbis(const QString& ogg, const Sound& sound);
Run makeOpus(const QString& ogg, const Sound& sound, const QStringList& extraArgs = {});
Run makeOggFlac(const QString& ogg, const Sound& sound, const QStringList& extraArgs = {});
Run makeNativeFlac(const QString& flac, const Sound& sound, const QStringList& extraArgs = {});
Run makeSpeex(const QString& ogg, const Sound& sound = {1.0, 16000, 1});

// Writes Vorbis comments ("NAME=value", UTF-8) with vorbiscomment, replacing any there were.
Run setVorbisComments(const QString& ogg, const QStringList& comments);

// 16-bit PCM read from a WAV file (any chunk layout); empty when it is none.
struct Pcm {
    int rate = 0;
    int channels = 0;
    QList<qint16> samples; // interleaved

    qsizetype frames() const { return channels > 0 ? samples.size() / channels : 0; }
};

Pcm readWav(const QString& wav);

// Duration in seconds as soxi reports it (WAV, Vorbis, FLAC), or -1.
double soxSeconds(const QString& file);
// Decodes an MP3 back with lame (which honours the encoder delay and padding recorded in
// the LAME header) and measures the result; -1 when lame cannot decode it.
double mp3Seconds(const QString& mp3);

} // namespace convtest

Q_DECLARE_METATYPE(convtest::Sound)
