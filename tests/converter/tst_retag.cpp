// Where only a file's tags changed since its MP3 was made, the program places that MP3 beside
// it as vesk.old.mp3: the script then tags its audio anew instead of converting again, and the
// MP3 must be the very one a conversion of the retagged file gives.

#include "audio.h"
#include "id3read.h"
#include "scratch.h"

#include <QFile>
#include <QTest>

using namespace convtest;

namespace {

// What one run of the script left in its scratch folder.
struct Outcome {
    Run script;
    QByteArray mp3;       // vesk.mp3, empty when there is none
    QByteArray oldMp3;    // vesk.old.mp3 after the run
    QByteArray leftovers; // what must not be there (see Scratch)
};

QProcessEnvironment environment(const QString& variable = {}, const QString& value = {}) {
    auto env = QProcessEnvironment::systemEnvironment();
    if (!variable.isEmpty())
        env.insert(variable, value);
    return env;
}

// Runs the script on `input`, beside `oldMp3` as vesk.old.mp3 unless it is null.
Outcome runScript(const QString& input, const QByteArray& oldMp3,
                  const QProcessEnvironment& env = environment()) {
    Scratch scratch;
    if (!scratch.place(input) || (!oldMp3.isNull() && !scratch.placeOldMp3(oldMp3)))
        return {};
    Outcome out{scratch.convert(env), {}, {}, {}};
    out.mp3 = scratch.read("vesk.mp3");
    out.oldMp3 = scratch.read("vesk.old.mp3");
    out.leftovers = out.script.ok() ? scratch.successLeftovers() : scratch.failureLeftovers();
    return out;
}

// Retags an Ogg Vorbis file in place with mutagen, as taggers do (see mutagen_retag.py).
Run retagWithMutagen(const QString& ogg, const QStringList& args) {
    return run("/usr/bin/python3", QStringList{CONVERTER_TEST_DIR "/mutagen_retag.py", ogg} + args);
}

qsizetype id3v2TagBytes(const QByteArray& mp3) {
    return mp3.size() - withoutId3v2(mp3).size();
}

QByteArray syncsafe(quint32 size) {
    QByteArray bytes;
    for (int shift = 21; shift >= 0; shift -= 7)
        bytes += static_cast<char>((size >> shift) & 0x7F);
    return bytes;
}

QByteArray littleEndian(quint32 value) {
    QByteArray bytes;
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// An ID3v2 tag of `version` (3 or 4) holding one title frame and `padding` zero bytes, with a
// footer where asked (2.4 only).
QByteArray id3v2Tag(char version, qsizetype padding, bool footer = false) {
    const QByteArray text = QByteArray("\x03", 1) + "Tagged Elsewhere";
    const QByteArray frameSize =
        version == 4 ? syncsafe(text.size()) : QByteArray("\0\0\0", 3) + char(text.size());
    const QByteArray frames = "TIT2" + frameSize + QByteArray(2, '\0') + text;
    const QByteArray size = syncsafe(static_cast<quint32>(frames.size() + padding));
    const char flags = footer ? 0x10 : 0;
    QByteArray tag = "ID3" + QByteArray(1, version) + '\0' + flags + size;
    tag += frames + QByteArray(padding, '\0');
    if (footer)
        tag += "3DI" + QByteArray(1, version) + '\0' + flags + size;
    return tag;
}

QByteArray id3v1Tag() {
    return QByteArray("TAGTagged Elsewhere").leftJustified(128, '\0');
}

// An APEv2 tag of one item, with its header where asked; `claimed` bytes said in place of
// its real size where given.
QByteArray apeTag(bool withHeader, quint32 claimed = 0) {
    const QByteArray value = "Tagged Elsewhere";
    const QByteArray items = littleEndian(value.size()) + littleEndian(0) + "Title" + '\0' + value;
    const quint32 size = claimed != 0 ? claimed : static_cast<quint32>(items.size() + 32);
    const auto headerOrFooter = [&](quint32 flags) -> QByteArray {
        return "APETAGEX" + littleEndian(2000) + littleEndian(size) + littleEndian(1) +
               littleEndian(flags) + QByteArray(8, '\0');
    };
    const quint32 hasHeader = withHeader ? 0x80000000u : 0;
    return (withHeader ? headerOrFooter(hasHeader | 0x20000000u) : QByteArray()) + items +
           headerOrFooter(hasHeader);
}

} // namespace

class RetagTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void theMp3OfAConversionOfTheRetaggedFile_data();
    void theMp3OfAConversionOfTheRetaggedFile();
    void otherTaggersTagsAroundTheAudio_data();
    void otherTaggersTagsAroundTheAudio();
    void anOldMp3WithoutAudioFails_data();
    void anOldMp3WithoutAudioFails();

private:
    // A file S converted into A; S retagged with mutagen into S2 and converted into B; and
    // other audio than S's carrying S2's tags.
    struct Retagged {
        QString retagged;
        QString otherAudio;
        QByteArray before; // A
        QByteArray after;  // B
    };
    void prepare(const QString& name, const Sound& sound, const QProcessEnvironment& env,
                 Retagged& made);

    QTemporaryDir inputs_;
    QString cover_;
    Retagged short_;
};

void RetagTest::initTestCase() {
    // Noise compresses badly: a cover of tens of kilobytes, more than the room that the tag of
    // the file before it was retagged leaves.
    cover_ = inputs_.filePath("noise.png");
    VERIFY_RUN(run("convert", {"-size", "160x160", "xc:", "+noise", "Random", "-strip", cover_}));
    QVERIFY(QFileInfo(cover_).size() > 20'000);
    prepare("short", {1.0}, environment(), short_);
}

void RetagTest::prepare(const QString& name, const Sound& sound, const QProcessEnvironment& env,
                        Retagged& made) {
    const QString source = inputs_.filePath(name + ".ogg");
    VERIFY_RUN(makeVorbis(source, sound));
    VERIFY_RUN(setVorbisComments(
        source, {"TITLE=Before", "ARTIST=Ida Brandt", "COMPOSER=Mara Quill", "TRACKNUMBER=3"}));
    const Outcome before = runScript(source, {}, env);
    VERIFY_RUN(before.script);

    made.retagged = inputs_.filePath(name + "-retagged.ogg");
    QVERIFY(QFile::copy(source, made.retagged));
    VERIFY_RUN(retagWithMutagen(made.retagged, {"--remove", "COMPOSER", "--set", "TITLE=After",
                                                "--set", "GENRE=Jazz", "--picture", cover_}));
    const Outcome after = runScript(made.retagged, {}, env);
    VERIFY_RUN(after.script);

    Sound other = sound;
    other.seconds += 0.5;
    made.otherAudio = inputs_.filePath(name + "-other-audio.ogg");
    VERIFY_RUN(makeVorbis(made.otherAudio, other));
    VERIFY_RUN(retagWithMutagen(made.otherAudio, {"--tags-of", made.retagged}));
    made.before = before.mp3;
    made.after = after.mp3;
}

void RetagTest::theMp3OfAConversionOfTheRetaggedFile_data() {
    QTest::addColumn<Sound>("sound");
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");
    QTest::newRow("ID3v2.4") << Sound{1.0} << QString() << QString();
    QTest::newRow("ID3v2.3") << Sound{1.0} << "VAROMEL_ID3_VERSION"
                             << "2.3";
    QTest::newRow("long file on two threads") << Sound{31.0} << "VAROMEL_THREADS"
                                              << "2";
}

void RetagTest::theMp3OfAConversionOfTheRetaggedFile() {
    QFETCH(Sound, sound);
    QFETCH(QString, variable);
    QFETCH(QString, value);
    const QProcessEnvironment env = environment(variable, value);
    Retagged made;
    prepare(QTest::currentDataTag(), sound, env, made);
    if (QTest::currentTestFailed())
        return;
    const qsizetype tagBefore = id3v2TagBytes(made.before);
    QVERIFY(id3v2TagBytes(made.after) > tagBefore); // the new tag does not fit in the old one

    const Outcome retag = runScript(made.retagged, made.before, env);
    VERIFY_RUN(retag.script);
    QVERIFY2(retag.leftovers.isEmpty(), retag.leftovers.constData());
    QVERIFY(retag.oldMp3 == made.before);
    QVERIFY(retag.mp3 == made.after);
    QVERIFY(withoutId3v2(retag.mp3) == withoutId3v2(made.before));
    const QString written = inputs_.filePath(QString(QTest::currentDataTag()) + "-retag.mp3");
    QVERIFY(writeFile(written, retag.mp3));
    const MutagenView tags = readWithMutagen(written);
    QCOMPARE(tags.frames.value("TIT2"), QStringList{"After"});
    QCOMPARE(tags.frames.value("TCON"), QStringList{"Jazz"});
    QVERIFY(!tags.frames.contains("TCOM"));
    QCOMPARE(readMp3Tags(written).pictures.size(), 1);

    // The audio is vesk.old.mp3's, whatever vesk.ogg's is: the program decides when a file's
    // tags alone changed.
    const Outcome otherAudio = runScript(made.otherAudio, made.before, env);
    VERIFY_RUN(otherAudio.script);
    QVERIFY(otherAudio.mp3 == made.after);
}

// Taggers that users run on their MP3 files add tags of their own around the audio.
void RetagTest::otherTaggersTagsAroundTheAudio_data() {
    const QByteArray tag = short_.before.left(id3v2TagBytes(short_.before));
    const QByteArray audio = withoutId3v2(short_.before);
    QTest::addColumn<QByteArray>("oldMp3");
    QTest::newRow("no tag") << audio;
    QTest::newRow("ID3v1 tag") << short_.before + id3v1Tag();
    QTest::newRow("APEv2 tag with a header, then ID3v1")
        << short_.before + apeTag(true) + id3v1Tag();
    QTest::newRow("APEv2 tag without a header") << short_.before + apeTag(false);
    QTest::newRow("ID3v2.3 tag, zero padding beyond its size, then another tag")
        << id3v2Tag(3, 64) + QByteArray(700, '\0') + tag + audio;
    QTest::newRow("ID3v2.4 tag with a footer") << id3v2Tag(4, 0, true) + audio;
}

void RetagTest::otherTaggersTagsAroundTheAudio() {
    QFETCH(QByteArray, oldMp3);
    const Outcome retag = runScript(short_.otherAudio, oldMp3);
    VERIFY_RUN(retag.script);
    QVERIFY(retag.mp3 == short_.after);
}

void RetagTest::anOldMp3WithoutAudioFails_data() {
    const QByteArray audio = withoutId3v2(short_.before);
    QTest::addColumn<QByteArray>("oldMp3");
    QTest::addColumn<bool>("link");
    QTest::addColumn<QByteArray>("cause"); // what stderr must say
    const QByteArray noAudio = "vesk.old.mp3 holds no MP3 audio";
    QTest::newRow("text") << QByteArray("just some notes\n") << false << noAudio;
    QTest::newRow("tags alone") << id3v2Tag(4, 100) + apeTag(true) + id3v1Tag() << false << noAudio;
    QTest::newRow("ID3v2 tag larger than the file")
        << QByteArray("ID3\x04\0\0", 6) + syncsafe(0x0FFFFFFF) + audio << false << noAudio;
    QTest::newRow("APEv2 tag larger than the file")
        << audio + apeTag(false, 0x7FFFFFFF) << false << noAudio;
    QTest::newRow("cut inside its first frame") << audio.left(100) << false << noAudio;
    QTest::newRow("a link to an MP3") << short_.before << true << QByteArray("is a link");
}

void RetagTest::anOldMp3WithoutAudioFails() {
    QFETCH(QByteArray, oldMp3);
    QFETCH(bool, link);
    QFETCH(QByteArray, cause);
    Scratch scratch;
    QVERIFY(scratch.place(short_.retagged));
    if (link) {
        const QString target = inputs_.filePath("linked.mp3");
        QVERIFY(writeFile(target, oldMp3));
        QVERIFY(QFile::link(target, scratch.path("vesk.old.mp3")));
    } else {
        QVERIFY(scratch.placeOldMp3(oldMp3));
    }
    const Run script = scratch.convert();
    QVERIFY2(!script.ok() && script.err.contains(cause), script.describe().constData());
    QVERIFY2(scratch.failureLeftovers().isEmpty(), scratch.failureLeftovers().constData());
    if (link)
        return;
    const Run direct =
        run(appFile("varomel-convert"),
            {"--audio-from", "vesk.old.mp3", "vesk.ogg", "new.mp3.part", "new.mp3", "--"},
            scratch.path());
    QCOMPARE(direct.exitCode, 6);
    QVERIFY2(scratch.failureLeftovers().isEmpty(), scratch.failureLeftovers().constData());
}

QTEST_GUILESS_MAIN(RetagTest)
#include "tst_retag.moc"
