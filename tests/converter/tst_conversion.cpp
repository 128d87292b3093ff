// The script turns every kind of audio the program meets under an .ogg name into an MP3 of
// the same length, and keeps to the sentinel protocol the program relies on.

#include "audio.h"
#include "id3read.h"
#include "oggbytes.h"
#include "scratch.h"

#include <cmath>
#include <csignal>
#include <cstring>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QtEndian>
#include <QTest>
#include <QThread>

using namespace convtest;

namespace {

constexpr double durationTolerance = 0.1; // seconds

// Converts `input` in a fresh scratch folder and checks the MP3 lasts `seconds`, and that
// standard error says `note`.
void convertAndCompareLength(const QString& input, double seconds, const QByteArray& note = {}) {
    Scratch scratch;
    QVERIFY(scratch.place(input));
    const Run script = scratch.convert();
    QVERIFY2(script.ok(), script.describe().constData());
    QVERIFY2(script.err.contains(note), script.describe().constData());
    QVERIFY2(scratch.successLeftovers().isEmpty(), scratch.successLeftovers().constData());
    QVERIFY(readMp3Tags(scratch.path("vesk.mp3")).audioValid);
    const double mp3 = mp3Seconds(scratch.path("vesk.mp3"));
    QVERIFY2(qAbs(mp3 - seconds) <= durationTolerance,
             qPrintable(QString("MP3 lasts %1 s, input %2 s").arg(mp3).arg(seconds)));
}

// The commands of the processes whose working folder is `folder` (the decoder and encoder
// that a stopped script must not leave behind).
QStringList processesWorkingIn(const QString& folder) {
    QStringList commands;
    const QString target = QFileInfo(folder).canonicalFilePath();
    for (const QString& pid : QDir("/proc").entryList({"[0-9]*"}, QDir::Dirs)) {
        if (QFileInfo(QString("/proc/%1/cwd").arg(pid)).canonicalFilePath() != target)
            continue;
        QFile cmdline(QString("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly))
            commands << QString::fromLocal8Bit(cmdline.readAll().replace('\0', ' '));
    }
    return commands;
}

// The level of a tone of `hz` in one channel (Goertzel), relative to full scale.
double toneLevel(const Pcm& pcm, int channel, double hz) {
    const double coefficient = 2 * std::cos(2 * M_PI * hz / pcm.rate);
    double previous = 0;
    double beforePrevious = 0;
    for (qsizetype f = 0; f < pcm.frames(); ++f) {
        const double sample = pcm.samples[f * pcm.channels + channel] / 32768.0;
        const double next = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = next;
    }
    const double power = previous * previous + beforePrevious * beforePrevious -
                         coefficient * previous * beforePrevious;
    return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(pcm.frames());
}

// Decodes `input` with varomel-decode into `wav`, its notes on stderr.
Run decodeToWav(const QString& input, const QString& wav) {
    return run(appFile("varomel-decode"), {input, wav});
}

// Starts the application folder's script in the scratch folder, as the program does.
bool startScript(QProcess& script, const Scratch& scratch) {
    script.setWorkingDirectory(scratch.path());
    script.start(appFile("ogg2mp3.sh"), {});
    return script.waitForStarted();
}

// Watches the scratch folder closely while the script runs and `keepWaiting` holds.
template <class Condition> void watchWhile(const QProcess& script, Condition keepWaiting) {
    while (keepWaiting() && script.state() == QProcess::Running)
        QThread::usleep(200);
}

} // namespace

class ConversionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void vorbis_data();
    void vorbis();
    void opusAndFlac_data();
    void opusAndFlac();
    void decidedByContent_data();
    void decidedByContent();
    void passedOverWithANote_data();
    void passedOverWithANote();
    void freedesktopSounds_data();
    void freedesktopSounds();
    void nfoDisappearsOnlyOnceMp3IsComplete();
    void terminatedScriptCleansUp();
    void toolFoundBesideScriptInFolderWithSpaces();
    void lameOptionsFromTheEnvironment_data();
    void lameOptionsFromTheEnvironment();
    void sameMp3AsTheLameProgram_data();
    void sameMp3AsTheLameProgram();
    void aPeakAboveFullScaleIsNotClipped();
    void lowRatesKeepTheExactLength_data();
    void lowRatesKeepTheExactLength();
    void surroundIsMixedDownToStereo_data();
    void surroundIsMixedDownToStereo();
    void speexStartsAndEndsWithItsSource_data();
    void speexStartsAndEndsWithItsSource();

private:
    QByteArray made(const QString& name, Run (*make)(const QString&, const Sound&), Sound sound);

    QTemporaryDir inputs_;
};

// The bytes of a file that `make` wrote; empty when it failed.
QByteArray ConversionTest::made(const QString& name, Run (*make)(const QString&, const Sound&),
                                Sound sound) {
    const Run maker = make(inputs_.filePath(name), sound);
    if (!maker.ok())
        qWarning("%s", maker.describe().constData());
    return readFile(inputs_.filePath(name));
}

void ConversionTest::vorbis_data() {
    QTest::addColumn<Sound>("sound");
    QTest::newRow("mono 8 kHz") << Sound{1.3, 8000, 1};
    QTest::newRow("mono 22.05 kHz") << Sound{1.0, 22050, 1};
    QTest::newRow("stereo 44.1 kHz") << Sound{2.0, 44100, 2};
    QTest::newRow("stereo 48 kHz, short") << Sound{0.25, 48000, 2};
    QTest::newRow("stereo 96 kHz (lame resamples)") << Sound{1.0, 96000, 2};
}

void ConversionTest::vorbis() {
    QFETCH(Sound, sound);
    const QString ogg = inputs_.filePath(QTest::currentDataTag() + QString(".ogg"));
    VERIFY_RUN(makeVorbis(ogg, sound));
    convertAndCompareLength(ogg, sound.seconds);
}

void ConversionTest::opusAndFlac_data() {
    QTest::addColumn<QString>("codec");
    QTest::addColumn<Sound>("sound");
    QTest::newRow("opus mono 48 kHz") << "opus" << Sound{1.5, 48000, 1};
    QTest::newRow("opus stereo 44.1 kHz") << "opus" << Sound{1.0, 44100, 2};
    QTest::newRow("flac stereo 16 bit") << "flac" << Sound{1.5, 44100, 2, 16};
    QTest::newRow("flac mono 24 bit 96 kHz") << "flac" << Sound{1.0, 96000, 1, 24};
}

void ConversionTest::opusAndFlac() {
    QFETCH(QString, codec);
    QFETCH(Sound, sound);
    const QString ogg = inputs_.filePath(QTest::currentDataTag() + QString(".oga"));
    VERIFY_RUN(codec == "opus" ? makeOpus(ogg, sound) : makeOggFlac(ogg, sound));
    convertAndCompareLength(ogg, sound.seconds);
}

// Whatever the name says, the bytes decide; and every sample the file holds reaches the MP3.
void ConversionTest::decidedByContent_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<double>("seconds");
    const auto oggFlac = [](const QString& file, const Sound& sound) {
        return makeOggFlac(file, sound);
    };
    const auto nativeFlac = [](const QString& file, const Sound& sound) {
        return makeNativeFlac(file, sound);
    };
    const QByteArray vorbis = made("three.ogg", makeVorbis, {3.0, 44100, 2});
    const QByteArray theora = theoraOgg();
    QVERIFY(!vorbis.isEmpty());

    QTest::newRow("speex mono 16 kHz") << made("mono.spx", makeSpeex, {1.5, 16000, 1}) << 1.5;
    QTest::newRow("speex stereo 32 kHz") << made("stereo.spx", makeSpeex, {2.0, 32000, 2}) << 2.0;
    QTest::newRow("native flac") << made("native.flac", nativeFlac, {1.0, 48000, 2}) << 1.0;
    QTest::newRow("vorbis in a RIFF WAVE wrapper 0x674F") << riffWrapped(vorbis, 0x674F) << 3.0;
    QTest::newRow("vorbis in a RIFF WAVE wrapper 0x6771") << riffWrapped(vorbis, 0x6771) << 3.0;
    QTest::newRow("vorbis from an early encoder") << audioOnHeaderPage(vorbis) << 3.0;
    // Granule positions that start below zero: the first page claims 0.3 s less than its
    // packets hold. Trimming by them would drop audio the file holds.
    QTest::newRow("vorbis whose positions start 0.3 s early")
        << shiftedGranules(vorbis, -13230, 2) << 3.0;
    QTest::newRow("theora video before vorbis") << multiplexed(theora, vorbis) << 3.0;
    QTest::newRow("theora video before ogg flac")
        << multiplexed(theora, made("video.oga", oggFlac, {1.0, 44100, 2})) << 1.0;
    QTest::newRow("chain of two vorbis links")
        << vorbis + made("second.ogg", makeVorbis, {1.5, 44100, 2}) << 4.5;
}

void ConversionTest::decidedByContent() {
    QFETCH(QByteArray, input);
    QFETCH(double, seconds);
    const QString file = inputs_.filePath(QTest::currentDataTag() + QString(".ogg"));
    QVERIFY(writeFile(file, input));
    convertAndCompareLength(file, seconds);
}

// What a file lacks or carries beyond its stream costs none of its audio, and standard error
// says what was passed over.
void ConversionTest::passedOverWithANote_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QByteArray>("note");
    const QByteArray vorbis = made("three.ogg", makeVorbis, {3.0, 44100, 2});
    const QByteArray opus = made(
        "two.opus", [](const QString& file, const Sound& sound) { return makeOpus(file, sound); },
        {2.0, 48000, 2});
    QVERIFY(!vorbis.isEmpty() && !opus.isEmpty());
    const QByteArray unchecked = "its length could not be checked";

    QTest::newRow("vorbis whose last page gives no position")
        << setGranules(vorbis, -1, -1) << 3.0 << unchecked;
    QTest::newRow("vorbis whose audio pages give no position")
        << setGranules(vorbis, -1, 2) << 3.0 << unchecked;
    QTest::newRow("vorbis whose last position is negative")
        << setGranules(vorbis, -5, -1) << 3.0 << unchecked;
    QTest::newRow("opus whose audio pages give no position")
        << setGranules(opus, -1, 2) << 2.0 << unchecked;
    // Old encoders: positions that dip after the first audio page and run below the audio
    // the pages hold from there on, so that the last one declares less than they decode to.
    const QList<QByteArray> pages = oggPages(vorbis);
    QVERIFY(pages.size() > 3);
    const qint64 firstAudio = qFromLittleEndian<qint64>(pages[2].constData() + 6);
    const QByteArray runLow = "its positions run low, and all of its audio is kept";
    QTest::newRow("vorbis whose positions dip after the first audio page")
        << shiftedGranules(vorbis, -(firstAudio + 1500), 3) << 3.0 << runLow;
    QTest::newRow("vorbis whose last position is 0") << setGranules(vorbis, 0, -1) << 3.0 << runLow;
    QByteArray id3v1 =
        "TAG" + QByteArray("Title").leftJustified(30, '\0') + QByteArray(94, '\0') + '\x0c';
    QTest::newRow("vorbis with an ID3v1 tag after its last page")
        << vorbis + id3v1 << 3.0 << QByteArray("128 bytes after the end of its Ogg stream");
    const QString titled = inputs_.filePath("titled.ogg");
    QVERIFY(makeVorbis(titled, {1.0, 44100, 2}).ok() &&
            setVorbisComments(titled, {"TITLE=Second Part"}).ok());
    QTest::newRow("chain whose second link has tags of its own")
        << vorbis + readFile(titled) << 4.0
        << QByteArray("(link 2 of a chain) carries tags other than the first link's: the tags of "
                      "this part of the chain were left out");
    QTest::newRow("vorbis with an APE tag after its last page")
        << vorbis + "APETAGEX" + QByteArray(24, '\0') << 3.0
        << QByteArray("32 bytes after the end of its Ogg stream");
}

void ConversionTest::passedOverWithANote() {
    QFETCH(QByteArray, input);
    QFETCH(double, seconds);
    QFETCH(QByteArray, note);
    const QString file = inputs_.filePath(QTest::currentDataTag() + QString(".ogg"));
    QVERIFY(writeFile(file, input));
    convertAndCompareLength(file, seconds, note);
}

void ConversionTest::freedesktopSounds_data() {
    QTest::addColumn<QString>("oga");
    const QDir sounds("/usr/share/sounds/freedesktop/stereo");
    const QStringList names = sounds.entryList({"*.oga"}, QDir::Files, QDir::Name);
    QVERIFY2(!names.isEmpty(), "sound-theme-freedesktop is not installed");
    for (const QString& name : names)
        QTest::newRow(qPrintable(name)) << sounds.filePath(name);
}

void ConversionTest::freedesktopSounds() {
    QFETCH(QString, oga);
    const double seconds = soxSeconds(oga);
    QVERIFY(seconds > 0);
    convertAndCompareLength(oga, seconds);
}

// The program takes vesk.mp3 the moment vesk.nfo is gone: by then the MP3 must be there and
// final. Watches the folder the way the program does, while the script runs.
void ConversionTest::nfoDisappearsOnlyOnceMp3IsComplete() {
    const QString ogg = inputs_.filePath("watched.ogg");
    VERIFY_RUN(makeVorbis(ogg, {3.0, 44100, 2}));
    Scratch scratch;
    QVERIFY(scratch.place(ogg));
    QProcess script;
    QVERIFY(startScript(script, scratch));
    watchWhile(script, [&] { return scratch.exists("vesk.nfo"); });
    const QByteArray mp3WhenNfoWent = scratch.read("vesk.mp3");
    QVERIFY(script.waitForFinished());
    QCOMPARE(script.exitCode(), 0);
    QVERIFY(!mp3WhenNfoWent.isEmpty());
    QCOMPARE(mp3WhenNfoWent, scratch.read("vesk.mp3"));
}

// A SIGTERM (the program's cancel) stops the encoder and still removes vesk.nfo; then the
// converter dies of it.
void ConversionTest::terminatedScriptCleansUp() {
    const QString ogg = inputs_.filePath("long.ogg");
    VERIFY_RUN(makeVorbis(ogg, {60.0, 44100, 2}));
    Scratch scratch;
    QVERIFY(scratch.place(ogg));
    QProcess script;
    QVERIFY(startScript(script, scratch));
    watchWhile(script, [&] { return !scratch.exists("vesk.mp3.part"); });
    QVERIFY2(script.state() == QProcess::Running, "the script ended before it could be stopped");
    script.terminate();
    QVERIFY(script.waitForFinished());
    QCOMPARE(script.exitStatus(), QProcess::CrashExit);
    QCOMPARE(script.exitCode(), SIGTERM);
    QVERIFY2(scratch.failureLeftovers().isEmpty(), scratch.failureLeftovers().constData());
    QVERIFY2(processesWorkingIn(scratch.path()).isEmpty(),
             qPrintable("still running: " + processesWorkingIn(scratch.path()).join(", ")));
}

// Installed, the script's folder differs from the working folder and may contain spaces.
void ConversionTest::toolFoundBesideScriptInFolderWithSpaces() {
    const QString app = inputs_.filePath("Program Files/Varomel app");
    QVERIFY(QDir().mkpath(app));
    for (const QString& name : converterFiles())
        QVERIFY(QFile::copy(appFile(name), app + '/' + name));
    const QString ogg = inputs_.filePath("spaces.ogg");
    VERIFY_RUN(makeVorbis(ogg, {0.5, 44100, 2}));
    VERIFY_RUN(setVorbisComments(ogg, {"TITLE=Found"}));
    Scratch scratch;
    QVERIFY(scratch.place(ogg));
    VERIFY_RUN(run(app + "/ogg2mp3.sh", {}, scratch.path()));
    QCOMPARE(readMp3Tags(scratch.path("vesk.mp3")).text.value("TIT2"), QStringList{"Found"});
}

void ConversionTest::lameOptionsFromTheEnvironment_data() {
    QTest::addColumn<QString>("options"); // "unset": no VAROMEL_LAME_OPTIONS at all
    QTest::addColumn<bool>("vbr");
    QTest::addColumn<int>("quality"); // lame's record: 100 - 10 * the -V level
    QTest::addColumn<int>("kbps");    // of the first frame, for constant bit rates
    QTest::newRow("unset: -V2") << "unset" << true << 80 << 0;
    QTest::newRow("empty: -V2") << "" << true << 80 << 0;
    QTest::newRow("blanks: -V2") << " \t " << true << 80 << 0;
    QTest::newRow("-V 0") << "-V 0" << true << 100 << 0;
    QTest::newRow("-b 128 --cbr, spaced out") << "  -b\t128   --cbr " << false << -1 << 128;
}

void ConversionTest::lameOptionsFromTheEnvironment() {
    QFETCH(QString, options);
    QFETCH(bool, vbr);
    QFETCH(int, quality);
    QFETCH(int, kbps);
    const QString ogg = inputs_.filePath("options.ogg");
    if (!QFileInfo::exists(ogg))
        VERIFY_RUN(makeVorbis(ogg, {1.0, 44100, 2}));
    auto env = QProcessEnvironment::systemEnvironment();
    env.remove("VAROMEL_LAME_OPTIONS");
    if (options != "unset")
        env.insert("VAROMEL_LAME_OPTIONS", options);
    Scratch scratch;
    QVERIFY(scratch.place(ogg));
    VERIFY_RUN(scratch.convert(env));
    QVERIFY2(scratch.successLeftovers().isEmpty(), scratch.successLeftovers().constData());
    const LameHeader header = readLameHeader(scratch.path("vesk.mp3"));
    QVERIFY(header.found);
    QCOMPARE(header.vbr, vbr);
    if (vbr)
        QCOMPARE(header.quality, quality);
    else
        QCOMPARE(header.firstFrameKbps, kbps);
}

// The encoder in the converter is lame's library: with the same settings and samples, the MP3
// after its tags must be the lame program's byte for byte (audio frames, Info frame and LAME
// header with its ReplayGain and CRCs), so that the switch changes nothing anyone hears. The
// program reads integer WAV only (it clips floats), so the sources are FLAC, whose samples
// flac's own decoder writes exactly; 24 bits reach both encoders whole.
void ConversionTest::sameMp3AsTheLameProgram_data() {
    QTest::addColumn<Sound>("sound");
    QTest::addColumn<QString>("options");
    QTest::newRow("44.1 kHz stereo, -V2") << Sound{2.5, 44100, 2} << "-V2";
    QTest::newRow("48 kHz mono, CBR 128") << Sound{2.0, 48000, 1} << "-b 128 --cbr";
    QTest::newRow("44.1 kHz stereo 24-bit, -V 0") << Sound{3.1, 44100, 2, 24} << "-V 0";
    QTest::newRow("32 kHz stereo, ABR 160, -q 3") << Sound{2.2, 32000, 2} << "--abr 160 -q 3";
    QTest::newRow("48 kHz stereo 24-bit, CBR 320, joint")
        << Sound{1.7, 48000, 2, 24} << "-b 320 --cbr -m j";
}

void ConversionTest::sameMp3AsTheLameProgram() {
    QFETCH(Sound, sound);
    QFETCH(QString, options);
    const QString flac = inputs_.filePath(QString("same %1.flac").arg(QTest::currentDataTag()));
    VERIFY_RUN(makeNativeFlac(flac, sound));
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("VAROMEL_LAME_OPTIONS", options);
    Scratch scratch;
    QVERIFY(scratch.place(flac));
    VERIFY_RUN(scratch.convert(env));
    const QString wav = scratch.path("same.wav");
    const QString reference = scratch.path("same.mp3");
    VERIFY_RUN(run("flac", {"-s", "-d", "-o", wav, flac}));
    VERIFY_RUN(
        run("lame", QStringList{"--quiet"} + options.split(' ') + QStringList{wav, reference}));
    const QByteArray ours = withoutId3v2(scratch.read("vesk.mp3"));
    const QByteArray theirs = withoutId3v2(readFile(reference));
    QVERIFY(!theirs.isEmpty());
    QCOMPARE(ours.size(), theirs.size());
    QVERIFY(ours == theirs);
}

// Vorbis decodes to floats, and a master louder than full scale keeps its peaks above it: the
// encoder gets them as they are, so the MP3 holds the waveform, not a clipped one.
void ConversionTest::aPeakAboveFullScaleIsNotClipped() {
    const QString wav = inputs_.filePath("loud.wav");
    const int rate = 44100;
    QByteArray samples;
    for (int i = 0; i < rate; ++i) {
        const float value = 1.3f * static_cast<float>(std::sin(2 * M_PI * 440.0 * i / rate));
        samples.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    QByteArray header = "RIFF____WAVEfmt ";
    const auto put = [&header](quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            header.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    put(16, 4);
    put(3, 2); // IEEE float
    put(1, 2);
    put(rate, 4);
    put(rate * 4, 4);
    put(4, 2);
    put(32, 2);
    header += "data";
    put(static_cast<quint32>(samples.size()), 4);
    qToLittleEndian<quint32>(static_cast<quint32>(header.size() - 8 + samples.size()),
                             header.data() + 4);
    QVERIFY(writeFile(wav, header + samples));
    const QString ogg = inputs_.filePath("loud.ogg");
    VERIFY_RUN(run("oggenc", {"-Q", "-o", ogg, wav}));
    Scratch scratch;
    QVERIFY(scratch.place(ogg));
    VERIFY_RUN(scratch.convert());
    const Run decoded = run("mpg123", {"-q", "-e", "f32", "-s", scratch.path("vesk.mp3")});
    VERIFY_RUN(decoded);
    float peak = 0;
    for (qsizetype at = 0; at + 4 <= decoded.out.size(); at += 4) {
        float value;
        std::memcpy(&value, decoded.out.constData() + at, sizeof value);
        peak = std::max(peak, std::abs(value));
    }
    QVERIFY2(peak > 1.2f, qPrintable(QString("the MP3's peak is %1").arg(peak)));
}

// lame writes no Info frame where a frame at the bit rate is too small to hold it: the one
// added keeps the length exact for a gapless decoder. Where lame resamples, a note says so.
void ConversionTest::lowRatesKeepTheExactLength_data() {
    QTest::addColumn<QString>("options");
    QTest::addColumn<int>("rate");    // the source's
    QTest::addColumn<int>("mp3Rate"); // what lame makes of it
    QTest::newRow("32 kbit/s at 16 kHz") << "-b 32 --cbr" << 16000 << 16000;
    QTest::newRow("32 kbit/s from 44.1 kHz") << "-b 32 --cbr" << 44100 << 16000;
    QTest::newRow("48 kbit/s from 44.1 kHz") << "-b 48 --cbr" << 44100 << 22050;
    QTest::newRow("56 kbit/s from 44.1 kHz") << "-b 56 --cbr" << 44100 << 24000;
    QTest::newRow("-V 9 from 44.1 kHz") << "-V 9" << 44100 << 22050;
    QTest::newRow("-V 2 from 96 kHz") << "-V 2" << 96000 << 48000;
}

void ConversionTest::lowRatesKeepTheExactLength() {
    QFETCH(QString, options);
    QFETCH(int, rate);
    QFETCH(int, mp3Rate);
    const double seconds = 3.0;
    const QString ogg = inputs_.filePath(QString("rate-%1.ogg").arg(rate));
    if (!QFileInfo::exists(ogg))
        VERIFY_RUN(makeVorbis(ogg, {seconds, rate, 2}));
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("VAROMEL_LAME_OPTIONS", options);
    Scratch scratch;
    QVERIFY(scratch.place(ogg));
    const Run script = scratch.convert(env);
    VERIFY_RUN(script);
    const QByteArray note =
        QString("vesk.ogg was resampled from %1 Hz to %2 Hz").arg(rate).arg(mp3Rate).toUtf8();
    QCOMPARE(script.err.contains(note), rate != mp3Rate);
    QVERIFY(readLameHeader(scratch.path("vesk.mp3")).found);
    const QString wav = scratch.path("gapless.wav");
    VERIFY_RUN(run("mpg123", {"-q", "--gapless", "-w", wav, scratch.path("vesk.mp3")}));
    const Pcm decoded = readWav(wav);
    QCOMPARE(decoded.rate, mp3Rate);
    QCOMPARE(decoded.frames(), qRound64(seconds * mp3Rate));
}

// 5.1 becomes stereo: nothing clips, the centre reaches both sides, the LFE neither. The
// test sound puts 330 Hz on the left, centre and left surround channels and 550 Hz on the
// right, LFE and right surround ones (WAV's order; each encoder maps it to its own).
void ConversionTest::surroundIsMixedDownToStereo_data() {
    QTest::addColumn<QString>("codec");
    for (const char* codec : {"vorbis", "opus", "ogg flac", "native flac"})
        QTest::newRow(codec) << QString(codec);
}

void ConversionTest::surroundIsMixedDownToStereo() {
    QFETCH(QString, codec);
    const QString file = inputs_.filePath("surround-" + QString(codec).replace(' ', '-'));
    const Sound sound{1.0, 48000, 6};
    VERIFY_RUN(codec == "vorbis"     ? makeVorbis(file, sound)
               : codec == "opus"     ? makeOpus(file, sound)
               : codec == "ogg flac" ? makeOggFlac(file, sound)
                                     : makeNativeFlac(file, sound));
    const Run decoded = decodeToWav(file, file + ".wav");
    VERIFY_RUN(decoded);
    QVERIFY2(decoded.err.contains("has 6 audio channels (5.1), which were mixed down to stereo"),
             decoded.err.constData());
    const Pcm pcm = readWav(file + ".wav");
    QCOMPARE(pcm.channels, 2);
    QCOMPARE(pcm.frames(), 48000);
    const auto [lowest, highest] = std::ranges::minmax(pcm.samples);
    QVERIFY2(lowest > -32768 && highest < 32767 && highest > 8000,
             qPrintable(QString("%1 to %2").arg(lowest).arg(highest)));
    const double leftLow = toneLevel(pcm, 0, 330);
    const double rightLow = toneLevel(pcm, 1, 330); // the centre's share
    QVERIFY2(rightLow > 0.05 && rightLow < leftLow,
             qPrintable(QString("330 Hz: left %1, right %2").arg(leftLow).arg(rightLow)));
    QVERIFY2(toneLevel(pcm, 0, 550) < 0.01, "the right side or the LFE reached the left");

    Scratch scratch;
    QVERIFY(scratch.place(file));
    const Run script = scratch.convert();
    VERIFY_RUN(script);
    QVERIFY(script.err.contains("mixed down to stereo"));
    QCOMPARE(readWav(scratch.path("vesk.mp3")).channels, 0); // an MP3, not a WAV
    VERIFY_RUN(run("mpg123", {"-q", "-w", scratch.path("mp3.wav"), scratch.path("vesk.mp3")}));
    QCOMPARE(readWav(scratch.path("mp3.wav")).channels, 2);
}

// The decoder's look-ahead is dropped: the audio lines up with the source, sample for sample,
// and lasts as long.
void ConversionTest::speexStartsAndEndsWithItsSource_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("seconds");
    QTest::newRow("8 kHz") << 8000 << 3.0;
    QTest::newRow("8 kHz, one page") << 8000 << 1.0;
    QTest::newRow("16 kHz") << 16000 << 2.0;
    QTest::newRow("32 kHz") << 32000 << 1.0;
}

void ConversionTest::speexStartsAndEndsWithItsSource() {
    QFETCH(int, rate);
    QFETCH(double, seconds);
    const QString source = inputs_.filePath(QString("noise-%1-%2.wav").arg(rate).arg(seconds));
    const QString spx = source + ".spx";
    VERIFY_RUN(run("sox", {"-R", "-n", "-r", QString::number(rate), "-c", "1", "-b", "16", source,
                           "synth", QString::number(seconds), "pinknoise", "gain", "-6"}));
    VERIFY_RUN(run("speexenc", {"--quiet", source, spx}));
    VERIFY_RUN(decodeToWav(spx, spx + ".wav"));
    const Pcm original = readWav(source);
    const Pcm decoded = readWav(spx + ".wav");
    QCOMPARE(decoded.frames(), original.frames());
    // The lag at which the decoded audio matches the source best.
    int bestLag = 0;
    double best = -1;
    const qsizetype from = original.frames() / 4;
    const qsizetype to = original.frames() * 3 / 4;
    for (int lag = -200; lag <= 200; ++lag) {
        double sum = 0;
        for (qsizetype i = from; i < to; ++i)
            sum += double(original.samples[i]) * decoded.samples[i + lag];
        if (sum > best) {
            best = sum;
            bestLag = lag;
        }
    }
    QCOMPARE(bestLag, 0);
}

QTEST_GUILESS_MAIN(ConversionTest)
#include "tst_conversion.moc"
