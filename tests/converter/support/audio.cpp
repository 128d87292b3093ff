#include "audio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace convtest {
namespace {

QString siblingWav(const QString& file) {
    return file + ".source.wav";
}

} // namespace

Run makeWav(const QString& wav, const Sound& sound) {
    return run("sox",
               {"-R", "-n", "-r", QString::number(sound.rate), "-c",
                QString::number(sound.channels), "-b", QString::number(sound.bits), wav, "synth",
                QString::number(sound.seconds), "sine", "330", "sine", "550", "gain", "-3"});
}

Run makeVorbis(const QString& ogg, const Sound& sound) {
    const Run wav = makeWav(siblingWav(ogg), sound);
    if (!wav.ok())
        return wav;
    return run("oggenc", {"-Q", "-o", ogg, siblingWav(ogg)});
}

Run makeOpus(const QString& ogg, const Sound& sound, const QStringList& extraArgs) {
    const Run wav = makeWav(siblingWav(ogg), sound);
    if (!wav.ok())
        return wav;
    return run("opusenc", QStringList{"--quiet"} + extraArgs + QStringList{siblingWav(ogg), ogg});
}

Run makeOggFlac(const QString& ogg, const Sound& sound, const QStringList& extraArgs) {
    return makeNativeFlac(ogg, sound, QStringList{"--ogg"} + extraArgs);
}

Run makeNativeFlac(const QString& flac, const Sound& sound, const QStringList& extraArgs) {
    const Run wav = makeWav(siblingWav(flac), sound);
    if (!wav.ok())
        return wav;
    return run("flac",
               QStringList{"-s", "-f"} + extraArgs + QStringList{"-o", flac, siblingWav(flac)});
}

Run makeSpeex(const QString& ogg, const Sound& sound) {
    const Run wav = makeWav(siblingWav(ogg), sound);
    if (!wav.ok())
        return wav;
    const QStringList stereo = sound.channels == 2 ? QStringList{"--stereo"} : QStringList{};
    return run("speexenc", QStringList{"--quiet"} + stereo + QStringList{siblingWav(ogg), ogg});
}

Run setVorbisComments(const QString& ogg, const QStringList& comments) {
    QTemporaryFile list;
    if (!list.open())
        return {};
    for (const QString& comment : comments)
        list.write(comment.toUtf8() + '\n');
    list.flush();
    // -R: the comments are UTF-8 already, whatever the locale says.
    return run("vorbiscomment", {"-R", "-w", "-c", list.fileName(), ogg});
}

Pcm readWav(const QString& wav) {
    QFile file(wav);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const auto le = [&bytes](qsizetype at, int size) {
        quint32 value = 0;
        for (int i = size - 1; i >= 0; --i)
            value = value << 8 | static_cast<quint8>(bytes.at(at + i));
        return value;
    };
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return {};
    Pcm pcm;
    for (qsizetype at = 12; at + 8 <= bytes.size();) {
        const QByteArray id = bytes.mid(at, 4);
        const qsizetype size =
            std::min<qsizetype>(le(at + 4, 4), bytes.size() - at - 8); // "until the end" too
        if (id == "fmt " && size >= 16) {
            pcm.channels = static_cast<int>(le(at + 10, 2));
            pcm.rate = static_cast<int>(le(at + 12, 4));
            if (le(at + 22, 2) != 16)
                return {};
        } else if (id == "data") {
            for (qsizetype i = at + 8; i + 1 < at + 8 + size; i += 2)
                pcm.samples.append(static_cast<qint16>(le(i, 2)));
        }
        at += 8 + size + (size & 1);
    }
    return pcm;
}

double soxSeconds(const QString& file) {
    const Run soxi = run("soxi", {"-D", file});
    bool ok = false;
    const double seconds = soxi.out.trimmed().toDouble(&ok);
    return soxi.ok() && ok ? seconds : -1;
}

double mp3Seconds(const QString& mp3) {
    const QString wav = mp3 + ".decoded.wav";
    if (!run("lame", {"--quiet", "--decode", mp3, wav}).ok())
        return -1;
    const double seconds = soxSeconds(wav);
    QFile::remove(wav);
    return seconds;
}

} // namespace convtest
