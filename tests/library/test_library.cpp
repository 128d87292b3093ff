// Names made from tags for any file system, and the headers of real audio files read for
// a name or a length, including damaged and hostile ones.
#include "audio.h"
#include "id3read.h"
#include "library/AudioFingerprint.h"
#include "library/AudioSignature.h"
#include "library/FileList.h"
#include "library/NamePattern.h"
#include "library/SafeName.h"
#include "library/TrackInfo.h"
#include "oggbytes.h"
#include "scratch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QTest>
#include <sys/stat.h>

using namespace convtest;
using namespace varomel;
using namespace Qt::Literals::StringLiterals;

namespace {

// Gives the four bytes of value, lowest first: le32(3) is 03 00 00 00. The hand-built Vorbis
// comment header below uses it for its lengths and its count, which that format stores as 32-bit
// little-endian numbers.
QByteArray le32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

} // namespace

// Each slot makes files in m_dir with the convtest helpers and command-line encoders, then checks
// what the library's readers and name makers return for them.
class TestLibrary : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every slot writes into m_dir, so no case can run without it.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Each row gives the text, the suffix added after it and the expected name. "  Live...  "
    // loses its spaces and dots at both ends. ".." and "" have nothing left and become "_". "con"
    // and "LPT1" get "_" after them as device names, whatever their case, while "COM10" is not a
    // device name and stays.
    void safeNamesPassEveryFileSystem_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("safe");
        QTest::newRow("refused characters")
            << u"a/b\\c:d*e?f\"g<h>i|j"_s << u""_s << u"a_b_c_d_e_f_g_h_i_j"_s;
        QTest::newRow("control characters")
            << u"line\none\ttab\x7f"_s << u".mp3"_s << u"line_one_tab_.mp3"_s;
        QTest::newRow("ends with dots and spaces") << u"  Live...  "_s << u""_s << u"Live"_s;
        QTest::newRow("dots only") << u".."_s << u""_s << u"_"_s;
        QTest::newRow("empty") << u""_s << u".mp3"_s << u"_.mp3"_s;
        QTest::newRow("device name") << u"con"_s << u".mp3"_s << u"con_.mp3"_s;
        QTest::newRow("device name with a dot") << u"LPT1.live"_s << u""_s << u"LPT1_.live"_s;
        QTest::newRow("not a device name") << u"COM10"_s << u""_s << u"COM10"_s;
        // The leading space goes, the dot that then leads becomes "_", and the trailing dot goes:
        // " .hidden." with ".mp3" gives "_hidden.mp3".
        QTest::newRow("leading dot") << u" .hidden."_s << u".mp3"_s << u"_hidden.mp3"_s;
        // As the row's name says, each \xDCnn holds one byte that was not UTF-8. E9 read as
        // Latin-1 is é; 81 is a control character, so it becomes "_".
        QTest::newRow("bytes that are not UTF-8 read as Latin-1")
            << u"caf\xDCE9 \xDC81"_s << u""_s << u"caf\u00e9 _"_s;
        // The character's low 16 bits equal a slash's code, yet it must pass through whole.
        QTest::newRow("beyond 16 bits, not a slash") << u"\U0001002F"_s << u""_s << u"\U0001002F"_s;
        // Each é is two UTF-8 bytes, so 125 of them take 250 bytes, and ".mp3" brings the name to
        // 254.
        QTest::newRow("long name, whole characters")
            << QString(200, u'é') << u".mp3"_s << QString(125, u'é') + u".mp3"_s;
        // Each of the hundred 0xD83C units is replaced by the emoji, giving 100 emoji of four
        // UTF-8 bytes each. The expected 100 x's and 37 emoji make 248 bytes, and 252 with ".mp3".
        // A 38th emoji would make 256, and a cut inside one would leave half a surrogate pair.
        QTest::newRow("long name, no half of a pair")
            << QString(100, u'x') + QString(100, QChar(0xD83C)).replace(QChar(0xD83C), u"🎵"_s)
            << u".mp3"_s
            << QString(100, u'x') + QString(37, u'#').replace(u"#"_s, u"🎵"_s) + u".mp3"_s;
    }
    void safeNamesPassEveryFileSystem() {
        QFETCH(QString, text);
        QFETCH(QString, suffix);
        QFETCH(QString, safe);
        const QString made = safeNamePart(text, suffix);
        QCOMPARE(made, safe);
        // Whatever the row, the name with its suffix must fit in kNamePartBytes of UTF-8.
        QVERIFY(made.toUtf8().size() <= kNamePartBytes);
    }

    // Rows give a pattern, tags as "FRAME=value", the file's folder and the expected path; the
    // file's own name is "song". "TRCK=3/12" fills {track} as "03" and drops the total. With no
    // tags, {disc} is 1 and {track} is 00. Two TPE1 values join as "Nord, Süd". Empty path parts
    // from "/{folder}//" vanish. "../" and a ".." title each become "_".
    void aPatternNamesFromTagsWithDefaults_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("path");
        QTest::newRow("every tag")
            << u"{artist}/{album}/{track} {title}"_s
            << QStringList{u"TPE1=AC/DC"_s, u"TALB=Live: 1991?"_s, u"TRCK=3/12"_s, u"TIT2=Who?"_s}
            << u""_s << u"AC_DC/Live_ 1991_/03 Who_.mp3"_s;
        QTest::newRow("defaults")
            << u"{albumartist}/{album}/{disc}-{track} {title} {date} {genre}"_s << QStringList{}
            << u""_s << u"Unknown Artist/Unknown Album/1-00 song Unknown Date Unknown Genre.mp3"_s;
        QTest::newRow("album artist falls back on the artist")
            << u"{albumartist}"_s << QStringList{u"TPE1=Nord"_s, u"TPE1=Süd"_s} << u""_s
            << u"Nord, Süd.mp3"_s;
        QTest::newRow("folder keeps its folders, empty names go")
            << u"{folder}/{name}"_s << QStringList{} << u"a/b"_s << u"a/b/song.mp3"_s;
        QTest::newRow("no folder")
            << u"/{folder}//{name}"_s << QStringList{} << u""_s << u"song.mp3"_s;
        QTest::newRow("a pattern cannot climb out")
            << u"../{title}"_s << QStringList{u"TIT2=.."_s} << u""_s << u"_/_.mp3"_s;
        // The year is taken from the end of "03.05.1991", and "e" followed by a combining accent
        // comes out as the single character é.
        QTest::newRow("year of a date, tags composed")
            << u"{year}/{artist}"_s << QStringList{u"TDRC=03.05.1991"_s, u"TPE1=Cafe\u0301"_s}
            << u""_s << u"1991/Caf\u00e9.mp3"_s;
        // A date with no year in it falls back to the default.
        QTest::newRow("no year") << u"{year}"_s << QStringList{u"TDRC=May"_s} << u""_s
                                 << u"Unknown Year.mp3"_s;
    }
    void aPatternNamesFromTagsWithDefaults() {
        QFETCH(QString, pattern);
        QFETCH(QStringList, tags);
        QFETCH(QString, folder);
        QFETCH(QString, path);
        // The braces fill the tags, the folder and the name, in that order.
        NameFields fields{{}, folder, u"song"_s};
        // The key is the text before the first "=" and the value is everything after it, later "="
        // signs included. A key given twice gets both values, as TPE1 does in the album artist
        // row.
        for (const QString& tag : tags)
            fields.tags[tag.section(u'=', 0, 0)] << tag.section(u'=', 1);
        // value() is taken directly because every row's pattern parses.
        QCOMPARE(NamePattern::parse(pattern).value().pathFor(fields), path);
    }

    // --keep-folders: every folder and the file's name made safe, the last extension replaced.
    void keptFoldersAreMadeSafe() {
        QCOMPARE(keptMp3Path(u"Album?/.cache"_s, u"What?.live.ogg"_s),
                 u"Album_/_cache/What_.live.mp3"_s);
        QCOMPARE(keptMp3Path(u""_s, u"README"_s), u"README.mp3"_s);
    }

    // On refusal, parse returns something that tests false, and error() names what was wrong. Here
    // that is an empty pattern, an unknown field and an unclosed brace. needsTags is false while
    // only the file's own name is used, and true once a tag field such as {genre} joins it.
    void aPatternRefusesWhatItCannotFill() {
        QVERIFY(!NamePattern::parse(u""_s));
        QVERIFY(NamePattern::parse(u"{artst}"_s).error().contains(u"{artst}"_s));
        QVERIFY(!NamePattern::parse(u"{title"_s));
        QVERIFY(!NamePattern::parse(u"{name}"_s)->needsTags());
        QVERIFY(NamePattern::parse(u"{name} {genre}"_s)->needsTags());
    }

    // Length and tags of each kind of file, from its headers and its last page.
    void theHeadersGiveLengthAndTags_data() {
        // Five kinds, each made 2.5 seconds long.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("seconds");
        for (const char* kind : {"vorbis", "opus", "ogg flac", "native flac", "speex"})
            QTest::newRow(kind) << QString::fromLatin1(kind) << 2.5;
    }
    void theHeadersGiveLengthAndTags() {
        QFETCH(QString, kind);
        QFETCH(double, seconds);
        // Every kind, native FLAC too, gets an .ogg name, so the reader must tell them apart by
        // their bytes; "ogg flac" is written as ogg-flac.ogg.
        const QString file = m_dir.filePath(QString(kind).replace(u' ', u'-') + u".ogg");
        const QStringList tags{u"--comment=TITLE=Nacht: Teil 2"_s, u"--comment=ARTIST=Kapelle"_s};
        // Vorbis is tagged in a second step, Opus and both FLACs through their encoders' options,
        // and Speex not at all, so its tags go unchecked below.
        if (kind == u"vorbis") {
            VERIFY_RUN(makeVorbis(file, {seconds}));
            VERIFY_RUN(setVorbisComments(file, {u"TITLE=Nacht: Teil 2"_s, u"ARTIST=Kapelle"_s}));
        } else if (kind == u"opus") {
            VERIFY_RUN(makeOpus(file, {seconds},
                                {u"--title"_s, u"Nacht: Teil 2"_s, u"--artist"_s, u"Kapelle"_s}));
        } else if (kind == u"ogg flac") {
            VERIFY_RUN(
                makeOggFlac(file, {seconds},
                            {u"-T"_s, u"TITLE=Nacht: Teil 2"_s, u"-T"_s, u"ARTIST=Kapelle"_s}));
        } else if (kind == u"native flac") {
            VERIFY_RUN(
                makeNativeFlac(file, {seconds},
                               {u"-T"_s, u"TITLE=Nacht: Teil 2"_s, u"-T"_s, u"ARTIST=Kapelle"_s}));
        } else {
            VERIFY_RUN(makeSpeex(file, {seconds, 16000, 1}));
        }
        // With true the tags are read as well; with false the tags come back empty, as the last
        // check asserts.
        const TrackInfo info = readTrackInfo(file, true);
        QVERIFY(info.seconds);
        // The length must lie within 0.05 s of what was encoded; on failure the message shows what
        // was read.
        QVERIFY2(qAbs(*info.seconds - seconds) < 0.05, qPrintable(QString::number(*info.seconds)));
        if (kind != u"speex") {
            // The Vorbis TITLE and ARTIST come back under the ID3 frame names TIT2 and TPE1.
            QCOMPARE(info.tags.value(u"TIT2"_s), QStringList{u"Nacht: Teil 2"_s});
            QCOMPARE(info.tags.value(u"TPE1"_s), QStringList{u"Kapelle"_s});
        }
        QVERIFY(readTrackInfo(file, false).tags.isEmpty());
    }

    // A cover of 400 KB spans pages before the tags; it is passed over, not read.
    void tagsAfterACoverAreFound() {
        const QString file = m_dir.filePath(u"cover.ogg"_s);
        VERIFY_RUN(makeVorbis(file, {1.0}));
        // A type 3 PNG picture of 300000 bytes. Stored as base64, which turns every 3 bytes into
        // 4, it becomes the 400000-byte comment.
        const QByteArray cover =
            pictureComment({3, "image/png", {}, QByteArray(300'000, 'p')}).toUtf8();
        // The cover comes first, so the title and track number lie past it.
        QVERIFY(writeRawVorbisComments(file, {cover, "TITLE=After the cover", "TRACKNUMBER=7"}));
        const TrackInfo info = readTrackInfo(file, true);
        QCOMPARE(info.tags.value(u"TIT2"_s), QStringList{u"After the cover"_s});
        QCOMPARE(info.tags.value(u"TRCK"_s), QStringList{u"7"_s});
        // The picture is not kept among the tags, and the length is still read from the last page.
        QVERIFY(!info.tags.contains(u"METADATA_BLOCK_PICTURE"_s));
        QVERIFY(info.seconds && qAbs(*info.seconds - 1.0) < 0.05);
    }

    // A tagger rewrites the comment header, adds pictures and lays the header pages out anew;
    // the audio's fingerprint stays. A new encode, or pages that end the audio elsewhere,
    // change it.
    void anAudioFingerprintKnowsAudioFromTags_data() {
        // "wrapped vorbis" is a Vorbis file put into a RIFF wrapper below; the other rows are
        // their codecs as named.
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"vorbis", "opus", "ogg flac", "native flac", "wrapped vorbis"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    void anAudioFingerprintKnowsAudioFromTags() {
        QFETCH(QString, kind);
        const bool wrapped = kind == u"wrapped vorbis";
        const QString codec = wrapped ? u"vorbis"_s : kind;
        const QString base = m_dir.filePath(u"fp-"_s + QString(kind).replace(u' ', u'-'));
        const QString file = base + u".ogg"_s;
        const QString retagged = base + u"-retagged.ogg"_s;
        const QString reencoded = base + u"-reencoded.ogg"_s;
        // false gives the first encode, true a different encode of the same sound.
        QVERIFY(makeAudio(codec, file, false));
        QVERIFY(QFile::copy(file, retagged));
        VERIFY_RUN(retag(codec, retagged));
        QVERIFY(makeAudio(codec, reencoded, true));
        // All three files are wrapped alike, so the wrapped row compares audio read from inside
        // the wrapper.
        for (const QString& made : {file, retagged, reencoded})
            if (wrapped)
                writeFile(made, riffWrapped(contentsOf(made), 0x674f));
        // Without this check, an unchanged copy would pass the equality below trivially.
        QVERIFY(contentsOf(retagged) != contentsOf(file));

        const std::optional<QByteArray> before = audioFingerprint(file);
        QVERIFY(before && !before->isEmpty());
        QCOMPARE(audioFingerprint(retagged), before);
        QVERIFY(audioFingerprint(reencoded) != before);
        // Only Vorbis and Opus go on to the granule case.
        if (codec.contains(u"flac"_s) || wrapped)
            return;
        // The same packets with the last page's granule position earlier: shorter audio.
        const QString trimmed = base + u"-trimmed.ogg"_s;
        const QByteArray ogg = contentsOf(file);
        // The last page's index is the page count minus one, and its granule position moves 100
        // earlier.
        writeFile(trimmed, shiftedGranules(ogg, -100, oggPages(ogg).size() - 1));
        QVERIFY(audioFingerprint(trimmed) != before);
    }

    // Cut files, lying lengths and bytes that are no audio give what could be read, at once.
    void damagedHeadersGiveWhatCanBeRead() {
        const QString whole = m_dir.filePath(u"whole.ogg"_s);
        // A 200000-byte picture comes first among the comments, making the comment header far
        // longer than 100000 bytes.
        VERIFY_RUN(makeVorbis(whole, {1.0}));
        QVERIFY(writeRawVorbisComments(
            whole, {"METADATA_BLOCK_PICTURE=" + QByteArray(200'000, 'A'), "TITLE=late"}));
        QFile source(whole);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray bytes = source.readAll();

        const QString cut = m_dir.filePath(u"cut.ogg"_s);
        // The first 100000 bytes end inside that header and hold no last page, so neither tags nor
        // a length can be read.
        writeFile(cut, bytes.left(100'000));
        const TrackInfo cutInfo = readTrackInfo(cut, true);
        QVERIFY(cutInfo.tags.isEmpty());
        QVERIFY(!cutInfo.seconds);

        const QString lying = m_dir.filePath(u"lying.ogg"_s);
        writeFile(lying, bytes);
        // This comment packet has type 3 with "vorbis", vendor "abc" of length 3 and a count of 2.
        // Its first comment claims a length of 0xFFFFFFF0 bytes, far past the packet's end. The
        // test expects no tags at all, TITLE=x and ARTIST=y included.
        const QByteArray comments = "\x03vorbis" + le32(3) + "abc" + le32(2) + le32(0xFFFFFFF0u) +
                                    "TITLE=x" + le32(9) + "ARTIST=y";
        // Packet 1, the second in the stream, is the comment header.
        QVERIFY(replacePacket(lying, 1, comments));
        QVERIFY(readTrackInfo(lying, true).tags.isEmpty());

        // A bare Ogg capture pattern, a FLAC marker with a few bytes, 70000 zero bytes and a RIFF
        // header with no real size. Each must give neither a length nor tags.
        for (const QByteArray& junk : {QByteArray("OggS"), QByteArray("fLaC\x80\0\0\x40"),
                                       QByteArray(70'000, '\0'), QByteArray("RIFF....WAVE")}) {
            const QString file = m_dir.filePath(u"junk.ogg"_s);
            writeFile(file, junk);
            const TrackInfo info = readTrackInfo(file, true);
            QVERIFY(!info.seconds && info.tags.isEmpty());
        }
        // A missing file gives no length, and neither does a folder.
        QVERIFY(!readTrackInfo(m_dir.filePath(u"missing.ogg"_s), true).seconds);
        QVERIFY(!readTrackInfo(m_dir.path(), true).seconds);
    }

    // The names from tags and the MP3's tags come from one reader: over the fuzz target's
    // seeds, the samples and files of old taggers, each field a name is made of equals the
    // frame varomel-tags writes from it, the other spellings of a field (ALBUM ARTIST, YEAR)
    // included: both read fields through one table.
    void namesFromTagsEqualTheMp3sTags() {
        // make-seeds.sh writes the fuzz seeds into this folder, and each file in it becomes an
        // input beside the shipped samples' .ogg files.
        const QString seeds = m_dir.filePath(u"seeds"_s);
        VERIFY_RUN(
            run(u"sh"_s, {QStringLiteral(CONVERTER_TEST_DIR "/../../fuzz/make-seeds.sh"), seeds}));
        QStringList inputs;
        for (const QFileInfo& seed : QDir(seeds).entryInfoList(QDir::Files))
            inputs << seed.filePath();
        for (const QFileInfo& sample :
             QDir(QStringLiteral(CONVERTER_TEST_DIR "/../../assets/samples/Samples"))
                 .entryInfoList({u"*.ogg"_s}, QDir::Files))
            inputs << sample.filePath();
        const QString old = m_dir.filePath(u"old tagger.ogg"_s);
        VERIFY_RUN(makeVorbis(old, {0.5}));
        // Fields as older taggers wrote them: an artist in Latin-1 rather than UTF-8, a
        // 2000-letter title, the track number twice, a field name in mixed case, and the ALBUM
        // ARTIST and YEAR spellings.
        QVERIFY(writeRawVorbisComments(old, {"ARTIST=Beyonc\xE9", "TITLE=" + QByteArray(2000, 't'),
                                             "TRACKNUMBER=4", "TRACKNUMBER=5", "Genre=Soul",
                                             "ALBUM ARTIST=Chor", "YEAR=1999"}));
        inputs << old;
        const QString wav = m_dir.filePath(u"silence.wav"_s);
        const QString mp3 = m_dir.filePath(u"plain.mp3"_s);
        VERIFY_RUN(makeWav(wav, {0.2}));
        // lame turns 0.2 s of silence into an untagged MP3, which each round copies.
        VERIFY_RUN(run(u"lame"_s, {u"--quiet"_s, wav, mp3}));

        // The frames a name is made of that carry their fields whole.
        const QStringList frames{u"TPE1"_s, u"TPE2"_s, u"TALB"_s, u"TIT2"_s, u"TCON"_s, u"TDRC"_s};
        int compared = 0;
        for (const QString& input : inputs) {
            const QString tagged = m_dir.filePath(u"tagged.mp3"_s);
            // QFile::copy will not overwrite an existing file, and a fresh copy keeps the last
            // input's tags out of this round.
            QFile::remove(tagged);
            QVERIFY(QFile::copy(mp3, tagged));
            const Run tags = run(appFile(u"varomel-tags"_s), {input, tagged});
            const TrackInfo info = readTrackInfo(input, true);
            if (!tags.ok()) { // refused by both: no name from its tags either
                QVERIFY2(info.tags.isEmpty(), qPrintable(input));
                continue;
            }
            const Mp3Tags written = readMp3Tags(tagged);
            for (const QString& frame : frames) {
                QVERIFY2(info.tags.value(frame) == written.text.value(frame),
                         qPrintable(input + u": "_s + frame + u" " +
                                    info.tags.value(frame).join(u'|') + u" against " +
                                    written.text.value(frame).join(u'|')));
                // Counts the frames present in the read tags; more than 10 in all shows that real
                // fields were compared, not only empty lists.
                compared += info.tags.contains(frame);
            }
        }
        QVERIFY(compared > 10);
        // The old tagger's fields land on the frames: the Latin-1 é decoded, ALBUM ARTIST as TPE2
        // and YEAR as TDRC.
        const TrackInfo oldInfo = readTrackInfo(old, true);
        QCOMPARE(oldInfo.tags.value(u"TPE1"_s), QStringList{u"Beyoncé"_s});
        QCOMPARE(oldInfo.tags.value(u"TPE2"_s), QStringList{u"Chor"_s});
        QCOMPARE(oldInfo.tags.value(u"TDRC"_s), QStringList{u"1999"_s});
    }

    // What -e '*' passes over: by the name and the first bytes; FLAC behind an ID3v2 tag is
    // audio, an MP3 behind one is not; a pipe among the files does not stop the batch.
    void plainlyNotAudio_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("passedOver");
        // The literal holds NUL bytes, so its length of 10, an ID3v2 header's size, is given; 128
        // zero bytes follow.
        const QByteArray id3 = QByteArray("ID3\x04\0\0\0\0\x01\x00", 10) + QByteArray(128, '\0');
        // Passed over: a JPEG cover, an empty file, and an MP3 or a cut tag behind ID3v2. Kept:
        // FLAC behind ID3v2, Ogg and RIFF/WAVE by their bytes whatever the name, and a file named
        // .OGG even though its bytes are text.
        QTest::newRow("cover") << u"cover.jpg"_s << QByteArray("\xff\xd8\xff\xe0") << true;
        QTest::newRow("empty") << u"empty"_s << QByteArray() << true;
        QTest::newRow("MP3 behind ID3v2") << u"old.mp3"_s << id3 + "\xff\xfb\x90\x00" << true;
        QTest::newRow("cut ID3v2") << u"cut.mp3"_s << QByteArray("ID3\x04") << true;
        QTest::newRow("FLAC behind ID3v2") << u"x.bin"_s << id3 + "fLaC\0\0\0\x22" << false;
        QTest::newRow("Ogg") << u"x.bin"_s << QByteArray("OggS\0\x02") << false;
        // The length 16 is given because the literal holds NUL bytes.
        QTest::newRow("RIFF/WAVE")
            << u"x.bin"_s << QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16) << false;
        QTest::newRow("named as audio") << u"broken.OGG"_s << QByteArray("text") << false;
    }
    void plainlyNotAudio() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, passedOver);
        const QString file = m_dir.filePath(u"sniff-"_s + name);
        writeFile(file, bytes);
        QCOMPARE(isPlainlyNotAudio(file), passedOver);
    }
    void aPipeIsPassedOverWithoutWaiting() {
        const QString pipe = m_dir.filePath(u"pipe"_s);
        // A FIFO with no writer: opening it to read would block, so the answer has to come without
        // reading it.
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        QVERIFY(isPlainlyNotAudio(pipe));
        // A missing file is not passed over, even with a .jpg name.
        QVERIFY(!isPlainlyNotAudio(m_dir.filePath(u"missing.jpg"_s)));
    }

    void listsSplitOnNulOrNewline() {
        // With false, the split is on newlines and empty lines drop out; with true, the split is
        // on NUL and a newline stays inside a name. The 23 bytes are "one\ntwo.ogg" (11), two NULs
        // (13), "three.ogg" (22) and the literal's own closing NUL, so empty entries between and
        // after NULs are dropped.
        QCOMPARE(namesInList("a\nb c\n\nd\n", false), (QStringList{u"a"_s, u"b c"_s, u"d"_s}));
        QCOMPARE(namesInList(QByteArray("one\ntwo.ogg\0\0three.ogg", 23), true),
                 (QStringList{u"one\ntwo.ogg"_s, u"three.ogg"_s}));
    }

private:
    // One second of `codec`; `other` gives another encode of the same sound.
    static bool makeAudio(const QString& codec, const QString& file, bool other) {
        // For FLAC the level picks the encode, -5 first and -0 for the other. Opus uses 96 or 48
        // kbit/s. Vorbis comes from makeVorbis first, and for the other from oggenc at quality 1
        // on a WAV. If that WAV cannot be made, the last branch is skipped and made keeps the
        // WAV's failed Run.
        const QString level = other ? u"-0"_s : u"-5"_s;
        Run made;
        if (codec == u"opus")
            made = makeOpus(file, {1.0}, {u"--bitrate"_s, other ? u"48"_s : u"96"_s});
        else if (codec == u"ogg flac")
            made = makeOggFlac(file, {1.0}, {level, u"-T"_s, u"TITLE=Eins"_s});
        else if (codec == u"native flac")
            made = makeNativeFlac(file, {1.0}, {level, u"-T"_s, u"TITLE=Eins"_s});
        else if (other && (made = makeWav(file + u".wav"_s, {1.0})).ok())
            made = run(u"oggenc"_s, {u"-Q"_s, u"-q"_s, u"1"_s, u"-o"_s, file, file + u".wav"_s});
        else if (!other)
            made = makeVorbis(file, {1.0});
        // Vorbis gets its TITLE and ARTIST here, so retag has an ARTIST to remove.
        if (made.ok() && codec == u"vorbis")
            made = setVorbisComments(file, {u"TITLE=Eins"_s, u"ARTIST=Kapelle"_s});
        return made.ok();
    }

    // Retags as a tagger would: a title changed, a genre added, a large cover added (the
    // header pages are laid out anew), a field removed.
    static Run retag(const QString& kind, const QString& file) {
        // The script uses mutagen. The picture's data is the bytes 0 to 255 repeated 600 times,
        // 153600 bytes. Native FLAC takes it as a picture block; the other kinds take it as a
        // base64 METADATA_BLOCK_PICTURE comment. A file mutagen cannot open ends the script with a
        // message and a failing exit status.
        static const char* script = R"(
import sys, mutagen, mutagen.flac, base64
path, kind = sys.argv[1], sys.argv[2]
picture = mutagen.flac.Picture()
picture.type, picture.mime, picture.data = 3, "image/png", bytes(range(256)) * 600
f = mutagen.File(path)
if f is None: sys.exit("not read: " + path)
f["TITLE"] = "Zwei"
f["GENRE"] = "Marsch"
if "ARTIST" in f: del f["ARTIST"]
if kind == "native flac":
    f.add_picture(picture)
else:
    f["METADATA_BLOCK_PICTURE"] = base64.b64encode(picture.write()).decode()
f.save()
)";
        // With -c, Python's argv[0] is "-c", so the file and the kind arrive as argv[1] and
        // argv[2].
        return run(u"/usr/bin/python3"_s, {u"-c"_s, QString::fromLatin1(script), file, kind});
    }

    static QByteArray contentsOf(const QString& path) {
        QFile file(path);
        // A file that cannot be opened gives empty bytes.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static void writeFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        // Truncates, because some cases write the same name, such as junk.ogg, more than once.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // One folder shared by all slots and removed with the object.
    QTemporaryDir m_dir;
};

// Runs without a QApplication, since these checks need no widgets or screen.
QTEST_GUILESS_MAIN(TestLibrary)
#include "test_library.moc"
