// Whatever goes wrong, the script exits non-zero with the cause on stderr, leaves neither
// vesk.mp3 nor vesk.mp3.part, and removes vesk.nfo so that the program moves on.

#include "audio.h"
#include "oggbytes.h"
#include "scratch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace convtest;

namespace {

// Overwrites a stretch in the middle of a file without fixing any checksum.
QByteArray damaged(QByteArray bytes, qsizetype at, qsizetype length) {
    for (qsizetype i = at; i < at + length && i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    return bytes;
}

// The offset of the second Ogg page, which holds the Vorbis comment and setup headers.
qsizetype secondPage(const QByteArray& ogg) {
    return ogg.indexOf("OggS", 1);
}

} // namespace

class FailureTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void badInput_data();
    void badInput();
    void missingInput();
    void unreadableInput();
    void readOnlyWorkingFolder();
    void missingConverter();
    void tagToolCannotWrite();
    void badSettings_data();
    void badSettings();
    void lameRefusesAnOption();

private:
    QTemporaryDir inputs_;
    QByteArray vorbis_;
    QByteArray flac_;
};

void FailureTest::initTestCase() {
    VERIFY_RUN(makeVorbis(inputs_.filePath("good.ogg"), {2.0, 44100, 2}));
    VERIFY_RUN(makeOggFlac(inputs_.filePath("good.oga"), {2.0, 44100, 2}));
    vorbis_ = readFile(inputs_.filePath("good.ogg"));
    flac_ = readFile(inputs_.filePath("good.oga"));
}

void FailureTest::badInput_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("cause"); // what stderr must say

    VERIFY_RUN(makeVorbis(inputs_.filePath("surround.ogg"), {0.5, 48000, 9}));
    VERIFY_RUN(makeVorbis(inputs_.filePath("mono.ogg"), {1.0, 22050, 1}));
    VERIFY_RUN(makeWav(inputs_.filePath("song.wav"), {1.0}));
    VERIFY_RUN(
        run("lame", {"--quiet", inputs_.filePath("song.wav"), inputs_.filePath("song.mp3")}));
    VERIFY_RUN(makeNativeFlac(inputs_.filePath("native.flac"), {0.5, 48000, 2}));
    VERIFY_RUN(makeVorbis(inputs_.filePath("long.ogg"), {10.0, 44100, 2})); // many pages
    const QByteArray longVorbis = readFile(inputs_.filePath("long.ogg"));
    const qsizetype headers = secondPage(vorbis_);
    QVERIFY(headers > 0);

    QTest::newRow("zero bytes") << QByteArray() << QByteArray("empty");
    QTest::newRow("text named .ogg") << QByteArray("just some notes\n") << QByteArray("not an Ogg");
    QTest::newRow("vorbis cut short")
        << vorbis_.left(vorbis_.size() * 2 / 3) << QByteArray("cut short");
    // The decoder fails before any audio while lame, fed nothing, fails too: the decoder's
    // failure must be the one reported.
    QTest::newRow("vorbis with damaged headers")
        << damaged(vorbis_, headers + 60, 40) << QByteArray("vesk.ogg is damaged");
    // The decoder writes all it can before the damage; lame alone would succeed.
    QTest::newRow("ogg flac with damaged audio")
        << damaged(flac_, flac_.size() / 2, 200) << QByteArray("vesk.ogg is damaged");
    // Whole pages, but the last one claims a second more than the packets hold.
    QTest::newRow("vorbis declaring more than it holds")
        << shiftedGranules(vorbis_, 44100, -1) << QByteArray("declares 132300");
    // Positions that are missing, out of order or out of range never shorten the audio
    // unnoticed: what is still declared is checked, and both lengths are named.
    QTest::newRow("vorbis declaring more, its last page without a position")
        << setGranules(shiftedGranules(longVorbis, 44100, 3), -1, -1)
        << QByteArray("but its stream declares");
    QTest::newRow("vorbis whose last position lies beyond any length")
        << setGranules(shiftedGranules(vorbis_, -13230, 2), Q_INT64_C(0x7FFFFFFFFFFFFFFF), -1)
        << QByteArray("lies beyond any length");
    // Bytes after a page that does not end the stream are damage, not a tag.
    QTest::newRow("vorbis cut after a page, a tag behind it")
        << joinPages(oggPages(vorbis_).mid(0, oggPages(vorbis_).size() - 1)) + "TAG" +
               QByteArray(125, ' ')
        << QByteArray("are no valid Ogg page");
    QTest::newRow("chain of links that differ") << vorbis_ + readFile(inputs_.filePath("mono.ogg"))
                                                << QByteArray("link 2 is 22050 Hz mono");
    QTest::newRow("mp3 named .ogg")
        << readFile(inputs_.filePath("song.mp3")) << QByteArray("is an MP3 file");
    // Its STREAMINFO turned into padding: the frames alone say neither layout nor length.
    QByteArray noStreamInfo = readFile(inputs_.filePath("native.flac"));
    noStreamInfo[4] = static_cast<char>((noStreamInfo[4] & 0x80) | 1);
    QTest::newRow("native flac without streaminfo") << noStreamInfo << QByteArray("STREAMINFO");
    QTest::newRow("wave file cut in its format chunk")
        << QByteArray("RIFF\x0c\0\0\0WAVEfmt \x10\0\0\0", 20)
        << QByteArray("cut short in its format chunk");
    QTest::newRow("theora video only")
        << theoraOgg() << QByteArray("holds Theora video, and no audio");
    QTest::newRow("unknown codec") << singlePageOgg("XQZcodec header") << QByteArray("XQZcodec");
    // Up to 8 channels are mixed down to stereo; beyond, no channel layout is defined.
    QTest::newRow("nine channels") << readFile(inputs_.filePath("surround.ogg"))
                                   << QByteArray("9 audio channels in no layout");
}

void FailureTest::badInput() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, cause);
    Scratch scratch;
    QVERIFY(scratch.placeBytes(input));
    const Run script = scratch.convert();
    QVERIFY2(script.started && script.exitCode != 0, script.describe().constData());
    QVERIFY2(script.err.contains(cause), script.describe().constData());
    QVERIFY2(scratch.failureLeftovers().isEmpty(), scratch.failureLeftovers().constData());
}

void FailureTest::missingInput() {
    Scratch scratch;
    QVERIFY(scratch.placeBytes(vorbis_));
    QVERIFY(QFile::remove(scratch.path("vesk.ogg")));
    const Run script = scratch.convert();
    QVERIFY2(script.started && script.exitCode != 0, script.describe().constData());
    QVERIFY2(script.err.contains("vesk.ogg is missing"), script.describe().constData());
    QVERIFY2(scratch.failureLeftovers().isEmpty(), scratch.failureLeftovers().constData());
}

void FailureTest::unreadableInput() {
    NobodysConverter converter;
    QVERIFY(converter.ready());
    Scratch scratch;
    QVERIFY(scratch.placeBytes(vorbis_));
    QVERIFY(openToEveryone(scratch.path(), true));
    QVERIFY(QFile::setPermissions(scratch.path("vesk.ogg"), QFile::ReadOwner | QFile::WriteOwner));
    const Run script = runAsNobody(converter.script(), scratch.path());
    QVERIFY2(script.started && script.exitCode != 0, script.describe().constData());
    QVERIFY2(script.err.contains("cannot be read"), script.describe().constData());
    QVERIFY2(scratch.failureLeftovers().isEmpty(), scratch.failureLeftovers().constData());
}

// Nobody can remove vesk.nfo from a folder they cannot write, the script included: it must
// still fail at once, say so, and write nothing.
void FailureTest::readOnlyWorkingFolder() {
    NobodysConverter converter;
    QVERIFY(converter.ready());
    Scratch scratch;
    QVERIFY(scratch.placeBytes(vorbis_));
    QVERIFY(openToEveryone(scratch.path(), false));
    const Run script = runAsNobody(converter.script(), scratch.path());
    QVERIFY2(script.started && script.exitCode != 0, script.describe().constData());
    QVERIFY2(script.err.contains("is not writable"), script.describe().constData());
    QVERIFY2(script.err.contains("cannot remove vesk.nfo"), script.describe().constData());
    QVERIFY(!scratch.exists("vesk.mp3"));
    QVERIFY(!scratch.exists("vesk.mp3.part"));
}

void FailureTest::missingConverter() {
    QTemporaryDir app;
    for (const QString& name : converterFiles()) {
        if (name != "varomel-convert")
            QVERIFY(QFile::copy(appFile(name), app.filePath(name)));
    }
    Scratch scratch;
    QVERIFY(scratch.placeBytes(vorbis_));
    const Run script = run(app.filePath("ogg2mp3.sh"), {}, scratch.path());
    QVERIFY2(script.started && script.exitCode != 0, script.describe().constData());
    QVERIFY2(script.err.contains("varomel-convert is missing"), script.describe().constData());
    QVERIFY2(scratch.failureLeftovers().isEmpty(), scratch.failureLeftovers().constData());
}

// The script relies on the tag tool's exit status when the MP3 cannot be written.
void FailureTest::tagToolCannotWrite() {
    NobodysConverter converter;
    QVERIFY(converter.ready());
    Scratch scratch;
    QVERIFY(scratch.placeBytes(vorbis_));
    VERIFY_RUN(scratch.convert());
    QVERIFY(QFile::copy(scratch.path("vesk.mp3"), scratch.path("locked.mp3")));
    QVERIFY(openToEveryone(scratch.path(), false));
    const QString tool = QFileInfo(converter.script()).dir().filePath("varomel-tags");
    const QByteArray before = scratch.read("locked.mp3");
    const Run tags = runAsNobody(tool, scratch.path(), {"vesk.ogg", "locked.mp3"});
    QVERIFY2(tags.started && tags.exitCode == 1, tags.describe().constData());
    QVERIFY2(tags.err.contains("locked.mp3 cannot be written"), tags.describe().constData());
    QCOMPARE(scratch.read("locked.mp3"), before);
}

// The settings come from the environment: nothing in them may run as a command or reach
// lame beyond its quality options.
void FailureTest::badSettings_data() {
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("cause");
    const QString lame = "VAROMEL_LAME_OPTIONS";
    QTest::newRow("command after a value")
        << lame << "-b 128; touch injected"
        << QByteArray("-b takes a number or a name, not \"128;\"");
    QTest::newRow("command substitution")
        << lame << "$(touch injected)" << QByteArray("\"$(touch\" is not one of lame's");
    QTest::newRow("pattern") << lame << "-V *" << QByteArray("-V takes a number or a name");
    QTest::newRow("option naming a folder")
        << lame << "-V2 --out-dir /tmp" << QByteArray("\"--out-dir\" is not one of lame's");
    QTest::newRow("tag option") << lame << "--tt injected" << QByteArray("\"--tt\" is not one");
    QTest::newRow("value missing") << lame << "-b 128 -V" << QByteArray("-V needs a value");
    QTest::newRow("file name") << lame << "injected" << QByteArray("\"injected\" is not one");
    QTest::newRow("id3 version") << "VAROMEL_ID3_VERSION"
                                 << "2.2" << QByteArray("VAROMEL_ID3_VERSION=\"2.2\"");
}

void FailureTest::badSettings() {
    QFETCH(QString, variable);
    QFETCH(QString, value);
    QFETCH(QByteArray, cause);
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(variable, value);
    Scratch scratch;
    QVERIFY(scratch.placeBytes(vorbis_));
    const Run script = scratch.convert(env);
    QVERIFY2(script.started && script.exitCode == 1, script.describe().constData());
    QVERIFY2(script.err.contains(cause), script.describe().constData());
    QVERIFY2(scratch.failureLeftovers().isEmpty(), scratch.failureLeftovers().constData());
}

// "-m x" passes the script's check, and the encoder refuses it before any audio is decoded:
// lame, the cause, is named with the reason, and the decoder is not blamed.
void FailureTest::lameRefusesAnOption() {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("VAROMEL_LAME_OPTIONS", "-m x");
    Scratch scratch;
    QVERIFY(scratch.placeBytes(vorbis_)); // more decoded audio than a pipe holds
    const Run script = scratch.convert(env);
    QVERIFY2(script.started && script.exitCode == 1, script.describe().constData());
    QVERIFY2(script.err.contains("-m mode") && script.err.contains("lame could not encode"),
             script.describe().constData());
    QVERIFY2(!script.err.contains("varomel-decode"), script.describe().constData());
    QVERIFY2(scratch.failureLeftovers().isEmpty(), scratch.failureLeftovers().constData());
}

QTEST_GUILESS_MAIN(FailureTest)
#include "tst_failures.moc"
