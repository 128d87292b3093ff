// A long file encoded on two threads, in segments, against the same file encoded by one: the
// same length to the sample and no lag for a gapless decoder, no seam to hear, a valid bit
// reservoir, and the same size. The converter cuts a file of S seconds for T threads into
// segments of min(max(S / T, 5), 20) seconds, whole frames of 1152 samples (see
// converter/convert/main.cpp): the seams' frames below follow from that.

#include "audio.h"
#include "scratch.h"

#include <algorithm>
#include <cmath>
#include <QtEndian>
#include <QTest>

using namespace convtest;

namespace {

constexpr qsizetype frameSamples = 1152;
constexpr qsizetype nearSeam = 16;   // frames either side of a seam that are judged
constexpr double worseBoundDb = 1.0; // the most a frame there may be worse (see below)

// Sound that keeps the encoder busy to the end: a square wave's harmonics sweeping up, a sine
// sweeping in the other channel, and a deep, fast tremolo whose swells make lame switch
// blocks and its bit reservoir fill and drain.
Run makeMusic(const QString& wav, double seconds, int rate, int channels) {
    const QStringList format{
        "-R", "-n", "-r", QString::number(rate), "-c", QString::number(channels), "-b", "16", wav};
    const QStringList sound{"synth",   QString::number(seconds),
                            "square",  "110:880",
                            "sine",    "300:2000",
                            "tremolo", "6",
                            "90",      "vol",
                            "0.5"};
    return run("sox", format + sound);
}

// What a walk over an MP3's frames finds.
struct Stream {
    qsizetype frames = 0;      // audio frames, the Xing/Info frame left out
    qsizetype xingFrames = -1; // what the Xing/Info frame says
    int firstKbps = 0;         // of the first audio frame
    QString problem;           // the first frame whose main_data_begin points nowhere
};

// Walks the MPEG-1 Layer III frames after the ID3v2 tag, checking that each frame's main data
// begins within the bytes of the audio frames before it.
Stream walk(const QByteArray& mp3) {
    static constexpr int kbps[] = {0,   32,  40,  48,  56,  64,  80, 96,
                                   112, 128, 160, 192, 224, 256, 320};
    static constexpr int rates[] = {44100, 48000, 32000};
    const auto byte = [&mp3](qsizetype at) { return static_cast<unsigned char>(mp3[at]); };
    qsizetype at = 0;
    if (mp3.startsWith("ID3"))
        for (int i = 6; i < 10; ++i)
            at = (at << 7) | (byte(i) & 0x7F);
    at += mp3.startsWith("ID3") ? 10 : 0;
    Stream stream;
    qsizetype reservoir = 0;
    bool first = true;
    while (at + 4 <= mp3.size() && byte(at) == 0xFF && (byte(at + 1) & 0xFE) == 0xFA) {
        const int rate = rates[(byte(at + 2) >> 2) & 3];
        const int bitRate = kbps[byte(at + 2) >> 4];
        const qsizetype size = 144000 * bitRate / rate + ((byte(at + 2) >> 1) & 1);
        const bool mono = (byte(at + 3) >> 6) == 3;
        const qsizetype side = 4 + ((byte(at + 1) & 1) ? 0 : 2);
        const qsizetype data = side + (mono ? 17 : 32);
        const QByteArray tag = mp3.mid(at + data, 4);
        if (first && (tag == "Xing" || tag == "Info")) {
            stream.xingFrames = qFromBigEndian<quint32>(mp3.constData() + at + data + 8);
        } else {
            const qsizetype begin = byte(at + side) << 1 | byte(at + side + 1) >> 7;
            if (begin > reservoir && stream.problem.isEmpty())
                stream.problem = QString("frame %1 begins its data %2 bytes back, of %3")
                                     .arg(stream.frames)
                                     .arg(begin)
                                     .arg(reservoir);
            if (stream.frames++ == 0)
                stream.firstKbps = bitRate;
            reservoir += size - data;
        }
        first = false;
        at += size;
    }
    if (at != mp3.size() && stream.problem.isEmpty())
        stream.problem = QString("bytes at %1 of %2 are no frame").arg(at).arg(mp3.size());
    return stream;
}

// The error against the source of each frame-long stretch of decoded audio, in dB.
QList<double> frameErrors(const Pcm& source, const Pcm& decoded) {
    QList<double> errors;
    const qsizetype values = frameSamples * source.channels;
    for (qsizetype at = 0; at + values <= source.samples.size(); at += values) {
        double energy = 0;
        for (qsizetype i = at; i < at + values; ++i) {
            const double d = double(decoded.samples[i]) - source.samples[i];
            energy += d * d;
        }
        errors << 10 * std::log10(energy / double(values) + 1e-3);
    }
    return errors;
}

// The lag of `decoded` against `source` in sample frames, searched within a frame either way
// around the middle of the audio.
qsizetype lagOf(const Pcm& source, const Pcm& decoded) {
    const qsizetype middle = source.frames() / 2;
    qsizetype best = 0;
    double bestError = -1;
    for (qsizetype lag = -frameSamples; lag <= frameSamples; ++lag) {
        double error = 0;
        for (qsizetype f = middle; f < middle + 2048; ++f) {
            const double d = double(decoded.samples[(f + lag) * source.channels]) -
                             source.samples[f * source.channels];
            error += d * d;
        }
        if (bestError < 0 || error < bestError) {
            bestError = error;
            best = lag;
        }
    }
    return best;
}

// The largest step between neighbouring samples of one channel in [from, to) sample frames.
int largestStep(const Pcm& pcm, qsizetype from, qsizetype to) {
    int step = 0;
    for (qsizetype f = std::max<qsizetype>(from, 1); f < std::min(to, pcm.frames()); ++f)
        for (int c = 0; c < pcm.channels; ++c)
            step = std::max(step, std::abs(pcm.samples[f * pcm.channels + c] -
                                           pcm.samples[(f - 1) * pcm.channels + c]));
    return step;
}

} // namespace

class SegmentTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void twoThreadsSoundAsOne_data();
    void twoThreadsSoundAsOne();

private:
    QTemporaryDir inputs_;
};

void SegmentTest::twoThreadsSoundAsOne_data() {
    QTest::addColumn<double>("seconds"); // none a whole number of frames: the end is mid-frame
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QString>("options");
    QTest::newRow("44.1 kHz stereo, -V2") << 61.3 << 44100 << 2 << "-V2";
    QTest::newRow("48 kHz mono, CBR 128") << 45.05 << 48000 << 1 << "-b 128 --cbr";
    QTest::newRow("48 kHz stereo, -V 0") << 47.7 << 48000 << 2 << "-V 0";
    QTest::newRow("44.1 kHz mono, CBR 192") << 52.1 << 44100 << 1 << "-b 192 --cbr";
}

// Near a seam, a frame of the segmented MP3 may be no more than 1 dB worse against the source
// than the worst frame of the serial MP3 around the same seam: the encoders there are lame at
// the same settings on the same signal, and the frames differ only where a segment's own
// reservoir let lame quantise otherwise, which moves a frame's error by a fraction of a dB;
// a broken seam (frames out of place, the filter bank's overlap missing, data cut off) makes
// it tens of dB worse. Nor may a seam click: no step between samples there larger than the
// source's or the serial MP3's own largest steps nearby, with a tenth to spare.
void SegmentTest::twoThreadsSoundAsOne() {
    QFETCH(double, seconds);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(QString, options);
    const QString wav = inputs_.filePath(QString("%1.wav").arg(QTest::currentDataTag()));
    const QString ogg = inputs_.filePath(QString("%1.ogg").arg(QTest::currentDataTag()));
    VERIFY_RUN(makeMusic(wav, seconds, rate, channels));
    VERIFY_RUN(run("oggenc", {"-Q", "-q", "6", "-o", ogg, wav}));

    QMap<int, QByteArray> mp3;
    QMap<int, Pcm> decoded;
    for (const int threads : {1, 2}) {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("VAROMEL_LAME_OPTIONS", options);
        env.insert("VAROMEL_THREADS", QString::number(threads));
        Scratch scratch;
        QVERIFY(scratch.place(ogg));
        VERIFY_RUN(scratch.convert(env));
        mp3[threads] = scratch.read("vesk.mp3");
        const Run check = run("mpg123", {"-q", "-t", scratch.path("vesk.mp3")});
        QVERIFY2(check.ok() && check.err.trimmed().isEmpty(), check.describe().constData());
        const QString back = scratch.path("back.wav");
        VERIFY_RUN(run("mpg123", {"-q", "--gapless", "-w", back, scratch.path("vesk.mp3")}));
        decoded[threads] = readWav(back);
    }
    const QString sourceWav = inputs_.filePath("source.wav");
    VERIFY_RUN(run(appFile("varomel-decode"), {ogg, sourceWav}));
    const Pcm source = readWav(sourceWav);

    // Length and alignment.
    QCOMPARE(decoded[1].frames(), source.frames());
    QCOMPARE(decoded[2].frames(), source.frames());
    QCOMPARE(lagOf(source, decoded[2]), qsizetype(0));

    // A valid stream of the serial one's size.
    const Stream serial = walk(mp3[1]);
    const Stream parallel = walk(mp3[2]);
    QVERIFY2(serial.problem.isEmpty(), qPrintable(serial.problem));
    QVERIFY2(parallel.problem.isEmpty(), qPrintable(parallel.problem));
    QCOMPARE(parallel.frames, serial.frames);
    QCOMPARE(parallel.xingFrames, parallel.frames);
    if (options.contains("--cbr")) {
        QCOMPARE(parallel.firstKbps, serial.firstKbps);
        QVERIFY(std::abs(mp3[2].size() - mp3[1].size()) <= 2);
    } else {
        QVERIFY2(std::abs(double(mp3[2].size()) / mp3[1].size() - 1) < 0.01,
                 qPrintable(QString("%1 bytes against %2").arg(mp3[2].size()).arg(mp3[1].size())));
    }

    // No seam to hear.
    const QList<double> serialErrors = frameErrors(source, decoded[1]);
    const QList<double> parallelErrors = frameErrors(source, decoded[2]);
    const qsizetype segmentFrames =
        qsizetype(std::clamp(seconds / 2, 5.0, 20.0) * rate / frameSamples);
    for (qsizetype seam = segmentFrames; seam + nearSeam < serialErrors.size();
         seam += segmentFrames) {
        const auto from = serialErrors.begin() + (seam - nearSeam);
        const double serialWorst = *std::max_element(from, from + 2 * nearSeam + 1);
        for (qsizetype f = seam - nearSeam; f <= seam + nearSeam; ++f)
            QVERIFY2(parallelErrors[f] <= serialWorst + worseBoundDb,
                     qPrintable(QString("frame %1 (seam at %2): %3 dB, the serial worst %4 dB")
                                    .arg(f)
                                    .arg(seam)
                                    .arg(parallelErrors[f])
                                    .arg(serialWorst)));
        const qsizetype at = seam * frameSamples - 576; // the seam in the decoded audio
        const int allowed = std::max(largestStep(source, at - 2048, at + 2048),
                                     largestStep(decoded[1], at - 2048, at + 2048));
        QVERIFY2(largestStep(decoded[2], at - 64, at + 64) <= allowed * 11 / 10,
                 qPrintable(QString("a click at the seam of frame %1").arg(seam)));
    }
}

QTEST_GUILESS_MAIN(SegmentTest)
#include "tst_segments.moc"
