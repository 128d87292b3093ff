// Tags and pictures of the Ogg file reach the MP3 as ID3v2.4, or as ID3v2.3 when asked, through
// the real script, and nothing in a tag can make a conversion fail.

#include "audio.h"
#include "id3read.h"
#include "oggbytes.h"
#include "scratch.h"

#include <QTest>

using namespace convtest;

namespace {

// The result of converting one tagged input.
struct Converted {
    Run script;
    Mp3Tags tags;
};

// The Vorbis comments behind everyField and id3v23EveryFieldAndCover: ARTIST and GENRE appear
// twice to test multiple values, the totals come as their own fields so they must merge into TRCK
// and TPOS, and MOOD has no frame of the table here yet still reaches TMOO.
const QStringList everyFieldComments{
    "TITLE=Glass Harbour",
    "ARTIST=First Artist",
    "ARTIST=Second Artist",
    "ALBUM=Tidal Rooms",
    "AlbumArtist=The Harbour Band", // field names ignore case
    "TRACKNUMBER=4",
    "TRACKTOTAL=11",
    "DISCNUMBER=2",
    "DISCTOTAL=3",
    "DATE=2019-07-21",
    "GENRE=Jazz",
    "GENRE=Ambient",
    "COMMENT=Recorded live",
    "COMPOSER=Mara Quill",
    "REPLAYGAIN_TRACK_GAIN=-6.48 dB",
    "REPLAYGAIN_TRACK_PEAK=0.98765432",
    "REPLAYGAIN_ALBUM_GAIN=-7.01 dB",
    "REPLAYGAIN_ALBUM_PEAK=1.00000000",
    "MOOD=calm",
};

// Every field of the table of Vorbis names and ID3 frames, with the frames mutagen finds in
// each ID3 version ("role=name" for credits).
const QStringList mappedFieldComments{
    "TITLE=Glass Harbour",
    "SUBTITLE=Live Take",
    "GROUPING=Harbour Songs",
    "ALBUM=Tidal Rooms",
    "DISCSUBTITLE=The Quiet Side",
    "ARTIST=First Artist",
    "ARTIST=Second Artist",
    "ALBUMARTIST=The Harbour Band",
    "CONDUCTOR=Ida Brandt",
    "REMIXER=DJ Kelp",
    "COMPOSER=Mara Quill",
    "LYRICIST=Otto Wren",
    "ORIGINALARTIST=The Old Band",
    "ORIGINALALBUM=First Rooms",
    "ORIGINALLYRICIST=Old Wren",
    "GENRE=Jazz",
    "ORGANIZATION=Seaside Records",
    "COPYRIGHT=2019 Seaside Records",
    "ENCODEDBY=Lena Fox",
    "ENCODERSETTINGS=-q 6",
    "ISRC=XXA001900001",
    "BPM=96",
    "KEY=Dm",
    "LANGUAGE=deu",
    "MEDIA=CD",
    "MOOD=calm",
    "COMPILATION=1",
    "TITLESORT=Glass Harbour, The",
    "ALBUMSORT=Tidal Rooms, The",
    "ARTISTSORT=Artist, First",
    "ALBUMARTISTSORT=Harbour Band, The",
    "COMPOSERSORT=Quill, Mara",
    "MOVEMENTNAME=Allegro",
    "MOVEMENT=2",
    "TRACKNUMBER=4",
    "TRACKTOTAL=11",
    "DISCNUMBER=2",
    "DISCTOTAL=3",
    "DATE=2019-07-21",
    "ORIGINALDATE=1987-05-02",
    "COMMENT=Recorded live",
    "LYRICS=Salt on the glass",
    "WEBSITE=https://example.org/harbour",
    "ARRANGER=Ann Arr",
    "ENGINEER=Eve Eng",
    "PRODUCER=Pia Prod",
    "MIXER=Max Mix",
    "DJMIXER=Dee Jay",
    "PERFORMER=Pat Stone (drums)",
    "PERFORMER=Kim Low (bass)",
    "MUSICBRAINZ_TRACKID=00000000-0000-4000-8000-000000000001",
    "MUSICBRAINZ_ALBUMID=00000000-0000-4000-8000-000000000002",
    "MUSICBRAINZ_ARTISTID=00000000-0000-4000-8000-000000000003",
    "MUSICBRAINZ_ALBUMARTISTID=00000000-0000-4000-8000-000000000004",
    "MUSICBRAINZ_RELEASEGROUPID=00000000-0000-4000-8000-000000000005",
    "MUSICBRAINZ_RELEASETRACKID=00000000-0000-4000-8000-000000000006",
    "MUSICBRAINZ_WORKID=00000000-0000-4000-8000-000000000007",
    "MUSICBRAINZ_DISCID=abcDEF-",
    "MUSICBRAINZ_TRMID=00000000-0000-4000-8000-000000000008",
    "MUSICBRAINZ_ORIGINALARTISTID=00000000-0000-4000-8000-000000000009",
    "MUSICBRAINZ_ORIGINALALBUMID=00000000-0000-4000-8000-000000000010",
    "RELEASESTATUS=official",
    "RELEASETYPE=album",
    "RELEASECOUNTRY=DE",
    "MUSICIP_PUID=00000000-0000-4000-8000-000000000011",
    "ACOUSTID_ID=00000000-0000-4000-8000-000000000012",
    "ACOUSTID_FINGERPRINT=AQAAEQ",
    "HARBOUR_NOTE=kept as it is"};

// The frames both versions share; each version adds its own below.
const QMap<QString, QStringList> sharedMappedFrames{
    {"TIT2", {"Glass Harbour"}},
    {"TIT3", {"Live Take"}},
    {"TIT1", {"Harbour Songs"}},
    {"TALB", {"Tidal Rooms"}},
    {"TSST", {"The Quiet Side"}},
    {"TPE2", {"The Harbour Band"}},
    {"TPE3", {"Ida Brandt"}},
    {"TPE4", {"DJ Kelp"}},
    {"TCOM", {"Mara Quill"}},
    {"TEXT", {"Otto Wren"}},
    {"TOPE", {"The Old Band"}},
    {"TOAL", {"First Rooms"}},
    {"TOLY", {"Old Wren"}},
    {"TCON", {"Jazz"}},
    {"TPUB", {"Seaside Records"}},
    {"TCOP", {"2019 Seaside Records"}},
    {"TENC", {"Lena Fox"}},
    {"TSSE", {"-q 6"}},
    {"TSRC", {"XXA001900001"}},
    {"TBPM", {"96"}},
    {"TKEY", {"Dm"}},
    {"TLAN", {"deu"}},
    {"TMED", {"CD"}},
    {"TMOO", {"calm"}},
    {"TCMP", {"1"}},
    {"TSOT", {"Glass Harbour, The"}},
    {"TSOA", {"Tidal Rooms, The"}},
    {"TSOP", {"Artist, First"}},
    {"TSO2", {"Harbour Band, The"}},
    {"TXXX:ALBUMARTISTSORT", {"Harbour Band, The"}},
    {"TSOC", {"Quill, Mara"}},
    {"MVNM", {"Allegro"}},
    {"MVIN", {"2"}},
    {"TRCK", {"4/11"}},
    {"TPOS", {"2/3"}},
    {"COMM::deu", {"Recorded live"}},
    {"USLT::deu", {"Salt on the glass"}},
    {"WOAR:https://example.org/harbour", {"https://example.org/harbour"}},
    {"UFID:http://musicbrainz.org", {"00000000-0000-4000-8000-000000000001"}},
    {"TXXX:MusicBrainz Album Id", {"00000000-0000-4000-8000-000000000002"}},
    {"TXXX:MusicBrainz Artist Id", {"00000000-0000-4000-8000-000000000003"}},
    {"TXXX:MusicBrainz Album Artist Id", {"00000000-0000-4000-8000-000000000004"}},
    {"TXXX:MusicBrainz Release Group Id", {"00000000-0000-4000-8000-000000000005"}},
    {"TXXX:MusicBrainz Release Track Id", {"00000000-0000-4000-8000-000000000006"}},
    {"TXXX:MusicBrainz Work Id", {"00000000-0000-4000-8000-000000000007"}},
    {"TXXX:MusicBrainz Disc Id", {"abcDEF-"}},
    {"TXXX:MusicBrainz TRM Id", {"00000000-0000-4000-8000-000000000008"}},
    {"TXXX:MusicBrainz Original Artist Id", {"00000000-0000-4000-8000-000000000009"}},
    {"TXXX:MusicBrainz Original Release Id", {"00000000-0000-4000-8000-000000000010"}},
    {"TXXX:MusicBrainz Album Status", {"official"}},
    {"TXXX:MusicBrainz Album Type", {"album"}},
    {"TXXX:MusicBrainz Album Release Country", {"DE"}},
    {"TXXX:MusicIP PUID", {"00000000-0000-4000-8000-000000000011"}},
    {"TXXX:Acoustid Id", {"00000000-0000-4000-8000-000000000012"}},
    {"TXXX:Acoustid Fingerprint", {"AQAAEQ"}},
    {"TXXX:HARBOUR_NOTE", {"kept as it is"}},
};

// Builds the full map of frames that mutagen should find for mappedFieldComments in
// ID3v2.`version`. Any version other than 4 gets the 2.3 set. The caller compares keys exactly, so
// a frame added here but not written, or written but not listed, fails the test.
QMap<QString, QStringList> mappedFrames(int version) {
    QMap<QString, QStringList> frames = sharedMappedFrames;
    // Credits as mutagen reads them, "role=name": MIXER becomes the "mix" role and DJMIXER the
    // "DJ-mix" role, in the order the fields appear in mappedFieldComments.
    const QStringList credits{"arranger=Ann Arr", "engineer=Eve Eng", "producer=Pia Prod",
                              "mix=Max Mix", "DJ-mix=Dee Jay"};
    // PERFORMER values given as "Pat Stone (drums)" come back with the parenthesised instrument as
    // the role, e.g. "drums=Pat Stone".
    const QStringList musicians{"drums=Pat Stone", "bass=Kim Low"};
    // In 2.4 the two artists stay two values of one TPE1, the full dates fit TDRC and TDOR, and
    // credits and musicians go to separate TIPL and TMCL frames.
    if (version == 4) {
        frames.insert({{"TPE1", {"First Artist", "Second Artist"}},
                       {"TDRC", {"2019-07-21"}},
                       {"TDOR", {"1987-05-02"}},
                       {"TIPL", credits},
                       {"TMCL", musicians}});
    } else {
        // 2.3 has no multi-value text frames, so the artists are joined with "/" into one string,
        // and credits and musicians share one IPLS frame, credits first.
        frames.insert({{"TPE1", {"First Artist/Second Artist"}},
                       {"TYER", {"2019"}},
                       {"TDAT", {"2107"}},
                       {"TORY", {"1987"}},
                       {"TXXX:ORIGINALDATE", {"1987-05-02"}},
                       {"IPLS", credits + musicians}});
    }
    // insert with a map overwrites nothing here, since none of these keys are in
    // sharedMappedFrames.
    return frames;
}

// An ID3v2.3 conversion, read by TagLib, by eyeD3 (which keeps 2.3's own frames such as TYER
// and TDAT as they are) and byte by byte for 2.3's layout.
struct ConvertedTo23 {
    // The run of the conversion script; its err text is searched by the tests for notes.
    Run script;
    // The tags as readMp3Tags (TagLib) sees them.
    Mp3Tags tags;
    // The same file as eyeD3 reads it, with 2.3's own frames kept under their 2.3 names.
    EyeD3View eyed3;
    // Empty when id3v23LayoutProblem finds nothing wrong; otherwise a description used as the
    // failure message.
    QByteArray layoutProblem;
};

} // namespace

// Each test builds its input from the shared plain.ogg, runs the real conversion in a Scratch
// directory and checks the frames and pictures of the resulting MP3.
class TagTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Must run before any test, since vorbisWith copies the plain.ogg it makes.
    void initTestCase();
    void everyField();
    void trackAndDiscTotals_data();
    void trackAndDiscTotals();
    void nonAsciiUnderCLocale();
    void noTagsGivesNoTag();
    void tagsAlreadyInTheMp3AreReplaced();
    void pictures();
    void malformedPictureIsSkipped();
    void damagedCommentsAreSkippedOrRepaired();
    void repeatedFieldKeepsEveryValue();
    void commentHeadersBeyondLimits();
    void hugeComment();
    void opus();
    void flac_data();
    void flac();
    void oggFlacWithoutComments();
    void tagsOfTheDecodedStream();
    void id3v23EveryFieldAndCover();
    void id3v23KeepsWhatItsFramesCannotHold_data();
    void id3v23KeepsWhatItsFramesCannotHold();
    void fieldsGoWherePlayersReadThem_data();
    void fieldsGoWherePlayersReadThem();
    void anotherSpellingTakesTheFrameAlone();
    void legacyCoverAndPicturesThatAreNoImages();

private:
    QString vorbisWith(const QStringList& comments);
    Converted convert(const QString& input,
                      const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
    ConvertedTo23 convertToId3v23(const QString& input);

    // Holds plain.ogg and every generated input; QTemporaryDir removes it with the test object.
    QTemporaryDir inputs_;
    // Counts vorbisWith calls so each copy gets its own name, e.g. tagged-1.ogg, tagged-2.ogg.
    int made_ = 0;
};

void TagTest::initTestCase() {
    // The one untagged Vorbis file every vorbisWith copy starts from.
    VERIFY_RUN(makeVorbis(inputs_.filePath("plain.ogg"), {0.5}));
}

// A copy of a short Vorbis file carrying exactly `comments`.
QString TagTest::vorbisWith(const QStringList& comments) {
    // Pre-increment makes the first name tagged-1.ogg; names never repeat within a run, so no test
    // overwrites another's input.
    const QString ogg = inputs_.filePath(QString("tagged-%1.ogg").arg(++made_));
    // An empty path is returned when the copy fails, which makes the following conversion fail to
    // place its input.
    if (!QFile::copy(inputs_.filePath("plain.ogg"), ogg))
        return {};
    const Run written = setVorbisComments(ogg, comments);
    // A failed comment write only warns: the path is still returned, and the test's own
    // comparisons report the missing tags.
    if (!written.ok())
        qWarning("%s", written.describe().constData());
    return ogg;
}

// Places the input in a fresh Scratch, runs the script with `env` and reads back the MP3 it wrote
// as vesk.mp3. Returns an empty Converted if the input cannot be placed.
Converted TagTest::convert(const QString& input, const QProcessEnvironment& env) {
    Scratch scratch;
    if (!scratch.place(input))
        return {};
    // tags is filled only after the run, from the file the script left behind.
    Converted result{scratch.convert(env), {}};
    result.tags = readMp3Tags(scratch.path("vesk.mp3"));
    return result;
}

// Same path as convert, but with VAROMEL_ID3_VERSION set to 2.3, and the output read three ways:
// TagLib, eyeD3 and a byte-level layout check.
ConvertedTo23 TagTest::convertToId3v23(const QString& input) {
    Scratch scratch;
    if (!scratch.place(input))
        return {};
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("VAROMEL_ID3_VERSION", "2.3");
    ConvertedTo23 result{scratch.convert(env), {}, {}, {}};
    const QString mp3 = scratch.path("vesk.mp3");
    result.tags = readMp3Tags(mp3);
    result.eyed3 = readWithEyeD3(mp3);
    result.layoutProblem = id3v23LayoutProblem(mp3);
    return result;
}

// Exact map equality means no stray frames: the totals must be folded into TRCK "4/11" and TPOS
// "2/3" rather than kept as TXXX, and the lower-case AlbumArtist must land in TPE2.
void TagTest::everyField() {
    const Converted out = convert(vorbisWith(everyFieldComments));
    VERIFY_RUN(out.script);
    // A clean input must produce no notes at all on stderr.
    QVERIFY(out.script.err.isEmpty());
    const Mp3Tags& tags = out.tags;
    QCOMPARE(tags.id3v2Version, 4);
    QVERIFY(!tags.hasId3v1);
    QVERIFY(!tags.hasApe);
    QVERIFY(tags.audioValid);
    QVERIFY(tags.xingHeader);
    const QMap<QString, QStringList> expected{
        {"TIT2", {"Glass Harbour"}},
        {"TPE1", {"First Artist", "Second Artist"}},
        {"TALB", {"Tidal Rooms"}},
        {"TPE2", {"The Harbour Band"}},
        {"TRCK", {"4/11"}},
        {"TPOS", {"2/3"}},
        {"TDRC", {"2019-07-21"}},
        {"TCON", {"Jazz", "Ambient"}},
        {"COMM", {"Recorded live"}},
        {"TCOM", {"Mara Quill"}},
        {"TXXX:REPLAYGAIN_TRACK_GAIN", {"-6.48 dB"}},
        {"TXXX:REPLAYGAIN_TRACK_PEAK", {"0.98765432"}},
        {"TXXX:REPLAYGAIN_ALBUM_GAIN", {"-7.01 dB"}},
        {"TXXX:REPLAYGAIN_ALBUM_PEAK", {"1.00000000"}},
        {"TMOO", {"calm"}},
    };
    QCOMPARE(tags.text, expected);
}

// Each row lists the frames as "FRAME=value", sorted by frame name, because the test builds them
// by walking a QMap.
void TagTest::trackAndDiscTotals_data() {
    QTest::addColumn<QStringList>("comments");
    QTest::addColumn<QStringList>("frames"); // "FRAME=value" for TRCK, TPOS and totals left over
    QTest::newRow("number only") << QStringList{"TRACKNUMBER=7"} << QStringList{"TRCK=7"};
    QTest::newRow("total only, kept as its own field")
        << QStringList{"TRACKTOTAL=12"} << QStringList{"TXXX:TRACKTOTAL=12"};
    // A number that already carries "/9" is kept as it is, and the equal TRACKTOTAL is then
    // absorbed rather than left in TXXX.
    QTest::newRow("number already with total")
        << QStringList{"TRACKNUMBER=3/9", "TRACKTOTAL=9"} << QStringList{"TRCK=3/9"};
    QTest::newRow("TOTALTRACKS and TOTALDISCS spellings")
        << QStringList{"TRACKNUMBER=2", "TOTALTRACKS=5", "DISCNUMBER=1", "TOTALDISCS=2"}
        << QStringList{"TPOS=1/2", "TRCK=2/5"};
}

void TagTest::trackAndDiscTotals() {
    QFETCH(QStringList, comments);
    QFETCH(QStringList, frames);
    const Converted out = convert(vorbisWith(comments));
    VERIFY_RUN(out.script);
    QStringList found;
    // QMap iterates in key order, which is why the last row expects TPOS before TRCK. Multiple
    // values are joined with '|' so a split value would show up as "a|b".
    for (auto it = out.tags.text.cbegin(); it != out.tags.text.cend(); ++it)
        found << it.key() + '=' + it.value().join('|');
    QCOMPARE(found, frames);
}

// With LC_ALL and LANG set to C, any step that relies on the locale's encoding would mangle these
// characters. They cover accents, an em dash, CJK and a character outside the Basic Multilingual
// Plane.
void TagTest::nonAsciiUnderCLocale() {
    const QString title = QString::fromUtf8("Café Brûlé — 夜の歌 🎵");
    const QString artist = QString::fromUtf8("Zoë Ångström");
    const QString ogg = vorbisWith({"TITLE=" + title, "ARTIST=" + artist});
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C");
    env.insert("LANG", "C");
    const Converted out = convert(ogg, env);
    VERIFY_RUN(out.script);
    QCOMPARE(out.tags.text.value("TIT2"), QStringList{title});
    QCOMPARE(out.tags.text.value("TPE1"), QStringList{artist});
}

// readable with version 0 shows the file was read and simply has no ID3v2 tag. An empty comment
// list must not produce an empty tag.
void TagTest::noTagsGivesNoTag() {
    const Converted out = convert(vorbisWith({}));
    VERIFY_RUN(out.script);
    QVERIFY(out.tags.readable);
    QCOMPARE(out.tags.id3v2Version, 0);
    QVERIFY(!out.tags.hasId3v1);
    QVERIFY(!out.tags.hasApe);
}

// lame writes no tag today; an encoder or option that does must not leave its frames behind.
void TagTest::tagsAlreadyInTheMp3AreReplaced() {
    // The MP3 is made by lame with its own ID3v2 tag, so each later run of varomel-tags has an
    // existing tag to replace.
    const QString wav = inputs_.filePath("tagged-by-encoder.wav");
    const QString mp3 = inputs_.filePath("tagged-by-encoder.mp3");
    VERIFY_RUN(makeWav(wav, {0.5}));
    VERIFY_RUN(run("lame", {"--quiet", "--add-id3v2", "--tt", "Old Title", "--ta", "Old Artist",
                            "--tc", "Old comment", wav, mp3}));
    // Precondition: the encoder's tag really is there before the first rewrite.
    QCOMPARE(readMp3Tags(mp3).text.value("TPE1"), QStringList{"Old Artist"});
    const QString ogg = vorbisWith({"TITLE=New Title"});
    for (const int version : {4, 3, 3, 4}) { // from 2.3 to 2.3 and back to 2.4 as well
        const QString id3 = QString("2.%1").arg(version);
        // varomel-tags is run directly on the same MP3 each time, so each pass replaces the tag
        // the previous pass wrote.
        VERIFY_RUN(run(appFile("varomel-tags"), {"--id3", id3, ogg, mp3}));
        const Mp3Tags tags = readMp3Tags(mp3);
        QCOMPARE(tags.id3v2Version, version);
        // Only TIT2 may remain; lame's TPE1 and comment must be gone, as must any frame from the
        // previous version.
        QCOMPARE(tags.text, (QMap<QString, QStringList>{{"TIT2", {"New Title"}}}));
        QVERIFY(!tags.hasId3v1);
        QVERIFY(!tags.hasApe);
        QVERIFY(tags.audioValid && tags.xingHeader);
    }
}

// The front picture has a description with non-ASCII characters; the back one has an empty
// description. Both the order and every field must come through unchanged.
void TagTest::pictures() {
    const PictureSpec front{3, "image/png", QString::fromUtf8("Vorderseite — 表"),
                            drawPng(inputs_.path(), 64, "orange")};
    const PictureSpec back{4, "image/png", "", drawPng(inputs_.path(), 32, "navy")};
    QVERIFY(!front.data.isEmpty() && !back.data.isEmpty());
    const Converted out =
        convert(vorbisWith({"TITLE=Pictured", pictureComment(front), pictureComment(back)}));
    VERIFY_RUN(out.script);
    QCOMPARE(out.tags.pictures.size(), 2);
    for (const auto& [want, got] :
         {std::pair{front, out.tags.pictures[0]}, std::pair{back, out.tags.pictures[1]}}) {
        QCOMPARE(got.type, static_cast<int>(want.type));
        QCOMPARE(got.mime, QString::fromLatin1(want.mime));
        QCOMPARE(got.description, want.description);
        QVERIFY(got.data == want.data);
    }
    // Only TIT2 is listed, so the two picture comments leave no other named frame behind.
    QCOMPARE(out.tags.frameNames(), QStringList{"TIT2"});
}

void TagTest::malformedPictureIsSkipped() {
    const PictureSpec good{3, "image/png", "good", drawPng(inputs_.path(), 16, "green")};
    // The first 40 bytes of a real picture block, validly base64-encoded, so decoding succeeds but
    // the block is cut short.
    const QString truncated =
        "METADATA_BLOCK_PICTURE=" + QString::fromLatin1(pictureBlock(good).left(40).toBase64());
    const Converted out =
        convert(vorbisWith({"TITLE=Still here", "METADATA_BLOCK_PICTURE=not*base64!", truncated,
                            pictureComment(good)}));
    VERIFY_RUN(out.script);
    // One note each for the non-base64 comment and the truncated block; the good picture after
    // them must still arrive.
    QCOMPARE(out.script.err.count("not a valid picture block"), 2);
    QCOMPARE(out.tags.text.value("TIT2"), QStringList{"Still here"});
    QCOMPARE(out.tags.pictures.size(), 1);
    QVERIFY(out.tags.pictures[0].data == good.data);
}

void TagTest::damagedCommentsAreSkippedOrRepaired() {
    const QString ogg = vorbisWith({});
    QVERIFY(writeRawVorbisComments(ogg, {"TITLE=Fine", "no equals sign here", "=no name",
                                         "ARTIST=Beyonc\xE9", "ALBUM=Kept",
                                         "COMPOSER=Bad \xC3\x28 byte, cut \xE6\x97, free \x81",
                                         "\xC3\xA4ltere_Notiz=\xC3\xBF"}));
    // The raw writer stores the bytes as given, so the script sees the broken UTF-8 exactly as
    // listed above.
    const Converted out = convert(ogg);
    VERIFY_RUN(out.script);
    // Comments are numbered from 1: comment 2 lacks '=', and comment 3 has an empty name.
    QVERIFY2(out.script.err.contains("comment 2 has no \"NAME=\""), out.script.err);
    QVERIFY2(out.script.err.contains("comment 3 has no \"NAME=\""), out.script.err);
    QVERIFY2(out.script.err.contains("ARTIST is not UTF-8; it was read as Windows-1252"),
             out.script.err);
    // Old taggers wrote Windows-1252: every byte is a letter there, none is lost.
    const QMap<QString, QStringList> expected{
        {"TIT2", {"Fine"}},
        {"TPE1", {QString::fromUtf8("Beyoncé")}},
        {"TCOM", {QString::fromUtf8("Bad Ã( byte, cut æ—, free \u0081")}},
        {"TALB", {"Kept"}},
        // Names should be ASCII; others pass through, with only ASCII letters upper-cased.
        {QString::fromUtf8("TXXX:äLTERE_NOTIZ"), {QString::fromUtf8("ÿ")}},
    };
    QCOMPARE(out.tags.text, expected);
}

// Empty comments are skipped without a word, a flood of bad ones makes a few lines, and a
// header beyond the limits loses its tags but not its audio. (A comment beyond its size
// limit, 16 MB, is refused alike; a file that large takes minutes in the sanitizers' build.)
void TagTest::commentHeadersBeyondLimits() {
    // Comments 2 and 3 are empty and must stay silent; comments 4 to 53 are the 50 bad ones.
    QList<QByteArray> bad{"TITLE=Fine", "", ""};
    for (int i = 0; i < 50; ++i)
        bad << "no equals sign";
    QString ogg = vorbisWith({});
    QVERIFY(writeRawVorbisComments(ogg, bad));
    Converted out = convert(ogg);
    VERIFY_RUN(out.script);
    QCOMPARE(out.tags.text.value("TIT2"), QStringList{"Fine"});
    QVERIFY2(!out.script.err.contains("comment 2 "), out.script.err);
    QVERIFY2(out.script.err.contains("comment 4 has no"), out.script.err);
    // Of the 50 bad comments, 20 get their own line and the remaining 30 are counted in one
    // summary line.
    QVERIFY2(out.script.err.contains("30 more notes like these are left out"), out.script.err);
    QVERIFY2(out.script.err.count('\n') < 30, out.script.err);

    // One title plus 100,000 fillers makes 100,001 comments, one over the limit named in the note.
    QList<QByteArray> many{"TITLE=Lost"};
    for (int i = 0; i < 100'000; ++i)
        many << "N=v";
    ogg = vorbisWith({});
    QVERIFY(writeRawVorbisComments(ogg, many));
    out = convert(ogg);
    VERIFY_RUN(out.script);
    QVERIFY2(out.script.err.contains("holds 100001 comments, more than the 100000"),
             out.script.err);
    // Over the limit no tag is written at all, not even the title, while the audio is still
    // converted.
    QVERIFY(out.tags.text.isEmpty());
    QVERIFY(out.tags.audioValid);
}

void TagTest::repeatedFieldKeepsEveryValue() {
    QStringList comments;
    QStringList artists;
    QStringList labels;
    // Eleven values per field, with two fields interleaved, check that no cap on value count
    // applies and that order survives; LABEL lands in TPUB.
    for (int i = 1; i <= 11; ++i) {
        artists << QString("Artist %1").arg(i);
        labels << QString("Label %1").arg(i);
        comments << "ARTIST=" + artists.last() << "LABEL=" + labels.last();
    }
    const Converted out = convert(vorbisWith(comments));
    VERIFY_RUN(out.script);
    QCOMPARE(out.tags.text.value("TPE1"), artists);
    QCOMPARE(out.tags.text.value("TPUB"), labels);
}

void TagTest::hugeComment() {
    QString lyrics;
    // Lines are added until the text reaches 1024 * 1024 characters, so the lyrics are just over
    // that size and include non-ASCII letters.
    for (int line = 0; lyrics.size() < 1024 * 1024; ++line)
        lyrics += QString("Line %1 of a very long song, ä ö ü. ").arg(line);
    const Converted out = convert(vorbisWith({"TITLE=Long", "LYRICS=" + lyrics}));
    VERIFY_RUN(out.script);
    // USLT must hold the whole text unchanged, not a truncated part.
    QCOMPARE(out.tags.text.value("USLT"), QStringList{lyrics});
    QCOMPARE(out.tags.text.value("TIT2"), QStringList{"Long"});
}

void TagTest::opus() {
    const QByteArray cover = drawPng(inputs_.path(), 24, "purple");
    QVERIFY(!cover.isEmpty());
    const QString ogg = inputs_.filePath("tagged.opus");
    // The options are handed to makeOpus; the picture named here is the purple.png that drawPng
    // wrote just before.
    VERIFY_RUN(makeOpus(ogg, {0.5},
                        {"--title", "Opus Song", "--artist", QString::fromUtf8("Ōtsuka"),
                         "--artist", "Second", "--comment", "TRACKNUMBER=1", "--comment",
                         "TRACKTOTAL=2", "--comment", "R128_TRACK_GAIN=-1234", "--comment",
                         "R128_ALBUM_GAIN=-512", "--picture", inputs_.filePath("purple.png")}));
    const Converted out = convert(ogg);
    VERIFY_RUN(out.script);
    QCOMPARE(out.tags.text.value("TIT2"), QStringList{"Opus Song"});
    QCOMPARE(out.tags.text.value("TPE1"), (QStringList{QString::fromUtf8("Ōtsuka"), "Second"}));
    QCOMPARE(out.tags.text.value("TRCK"), QStringList{"1/2"});
    // Opus loudness as ReplayGain: R128 gains are Q7.8 dB against -23 LUFS, ReplayGain's
    // reference is 5 dB louder.
    QCOMPARE(out.tags.text.value("TXXX:REPLAYGAIN_TRACK_GAIN"), QStringList{"+0.18 dB"});
    QCOMPARE(out.tags.text.value("TXXX:REPLAYGAIN_ALBUM_GAIN"), QStringList{"+3.00 dB"});
    // The R128 fields are replaced by the converted ReplayGain frames, not copied alongside them.
    QVERIFY(!out.tags.text.contains("TXXX:R128_TRACK_GAIN"));
    QCOMPARE(out.tags.pictures.size(), 1);
    QCOMPARE(out.tags.pictures[0].type, 3);
    QCOMPARE(out.tags.pictures[0].mime, QString("image/png"));
    QVERIFY(out.tags.pictures[0].data == cover);
}

// The second row has native FLAC content behind an .ogg name, so the input type must be taken from
// the content, not the extension.
void TagTest::flac_data() {
    QTest::addColumn<bool>("ogg");
    QTest::newRow("ogg flac") << true;
    QTest::newRow("native flac named .ogg") << false;
}

void TagTest::flac() {
    QFETCH(bool, ogg);
    const QByteArray png = drawPng(inputs_.path(), 20, "teal");
    const QString coverFile = inputs_.filePath("teal.png");
    const PictureSpec inComment{4, "image/png", "back", drawPng(inputs_.path(), 12, "red")};
    // The cover file for --picture is the teal.png that drawPng wrote above.
    const QString file = inputs_.filePath(ogg ? "tagged.oga" : "tagged-native.ogg");
    // A native PICTURE block (flac --picture) and one in a comment, as other taggers write it.
    const QStringList tags{"-T",        "TITLE=FLAC Song",
                           "-T",        QString::fromUtf8("ARTIST=Jürgen"),
                           "-T",        "DATE=2001",
                           "-T",        pictureComment(inComment),
                           "--picture", "3|image/png|front|20x20x24|" + coverFile};
    VERIFY_RUN(ogg ? makeOggFlac(file, {0.5}, tags) : makeNativeFlac(file, {0.5}, tags));
    const Converted out = convert(file);
    VERIFY_RUN(out.script);
    QCOMPARE(out.tags.text.value("TIT2"), QStringList{"FLAC Song"});
    QCOMPARE(out.tags.text.value("TPE1"), QStringList{QString::fromUtf8("Jürgen")});
    QCOMPARE(out.tags.text.value("TDRC"), QStringList{"2001"});
    QCOMPARE(out.tags.pictures.size(), 2);
    // The picture from the comment comes first and the native PICTURE block second, in both rows.
    QVERIFY(out.tags.pictures[0].data == inComment.data);
    QCOMPARE(out.tags.pictures[0].description, QString("back"));
    QVERIFY(out.tags.pictures[1].data == png);
    QCOMPARE(out.tags.pictures[1].description, QString("front"));
}

// The Ogg FLAC mapping wants a comment block, but flac decodes without one: the MP3 then
// simply has no tags.
void TagTest::oggFlacWithoutComments() {
    const QString ogg = inputs_.filePath("uncommented.oga");
    VERIFY_RUN(makeOggFlac(ogg, {0.5}, {"-T", "TITLE=Lost"}));
    const QByteArray paddingBlock("\x01\0\0\x04\0\0\0\0", 8);
    // Packet 1 is where the Ogg FLAC mapping puts the comment block; replacing it with
    // paddingBlock leaves a stream that still decodes but has no comments.
    QVERIFY(replacePacket(ogg, 1, paddingBlock));
    const Converted out = convert(ogg);
    VERIFY_RUN(out.script);
    QVERIFY2(out.script.err.contains("no comment header"), out.script.err.constData());
    // The note is expected, yet the run still succeeds and simply writes no ID3v2 tag.
    QCOMPARE(out.tags.id3v2Version, 0);
}

// A file may begin with a video stream: the tags come from the audio stream, which is the
// one decoded.
void TagTest::tagsOfTheDecodedStream() {
    const QString film = inputs_.filePath("film.ogg");
    // The Theora stream is multiplexed ahead of the tagged Vorbis stream, so reading the first
    // stream's comments would find none or the wrong ones.
    QVERIFY(writeFile(film, multiplexed(theoraOgg(), readFile(vorbisWith({"TITLE=Sound Track"})))));
    const Converted converted = convert(film);
    VERIFY_RUN(converted.script);
    QCOMPARE(converted.tags.text.value("TIT2"), QStringList{"Sound Track"});
}

void TagTest::id3v23EveryFieldAndCover() {
    const PictureSpec front{3, "image/png", QString::fromUtf8("Vorderseite — 表"),
                            drawPng(inputs_.path(), 64, "orange")};
    const PictureSpec back{4, "image/png", "", drawPng(inputs_.path(), 32, "navy")};
    const QString lyricist = QString::fromUtf8("Zoë Ångström 🎵");
    // everyFieldComments plus a lyricist with a character outside the Basic Multilingual Plane and
    // two pictures, all of which 2.3 must hold.
    const ConvertedTo23 out = convertToId3v23(
        vorbisWith(everyFieldComments + QStringList{"LYRICIST=" + lyricist, pictureComment(front),
                                                    pictureComment(back)}));
    VERIFY_RUN(out.script);
    QVERIFY(out.script.err.isEmpty());
    QCOMPARE(out.tags.id3v2Version, 3);
    QVERIFY(!out.tags.hasId3v1);
    QVERIFY(out.tags.audioValid && out.tags.xingHeader);
    // TagLib may accept 2.4-style bytes in a 2.3 tag, so the byte-level check and eyeD3's reading
    // are what prove the file is really 2.3.
    QVERIFY2(out.layoutProblem.isEmpty(), out.layoutProblem.constData());
    QCOMPARE(out.eyed3.version, QString("2.3.0"));
    const QMap<QString, QStringList> expected{
        {"TIT2", {"Glass Harbour"}},
        {"TPE1", {"First Artist/Second Artist"}},
        {"TALB", {"Tidal Rooms"}},
        {"TPE2", {"The Harbour Band"}},
        {"TRCK", {"4/11"}},
        {"TPOS", {"2/3"}},
        {"TYER", {"2019"}},
        {"TDAT", {"2107"}},
        {"TCON", {"Jazz/Ambient"}},
        {"COMM", {"Recorded live"}},
        {"TCOM", {"Mara Quill"}},
        {"TXXX:REPLAYGAIN_TRACK_GAIN", {"-6.48 dB"}},
        {"TXXX:REPLAYGAIN_TRACK_PEAK", {"0.98765432"}},
        {"TXXX:REPLAYGAIN_ALBUM_GAIN", {"-7.01 dB"}},
        {"TXXX:REPLAYGAIN_ALBUM_PEAK", {"1.00000000"}},
        {"TMOO", {"calm"}},
        {"TEXT", {lyricist}},
    };
    QCOMPARE(out.eyed3.text, expected);
    QCOMPARE(out.eyed3.pictures.size(), 2);
    for (const auto& [want, got] :
         {std::pair{front, out.eyed3.pictures[0]}, std::pair{back, out.eyed3.pictures[1]}}) {
        QCOMPARE(got.type, static_cast<int>(want.type));
        QCOMPARE(got.mime, QString::fromLatin1(want.mime));
        QCOMPARE(got.description, want.description);
        QVERIFY(got.data == want.data);
    }
}

void TagTest::id3v23KeepsWhatItsFramesCannotHold_data() {
    QTest::addColumn<QStringList>("comments");
    QTest::addColumn<QStringList>("frames"); // "FRAME=value" as eyeD3 reads them
    QTest::newRow("year") << QStringList{"DATE=1987"} << QStringList{"TYER=1987"};
    // Anything 2.3's TYER and TDAT cannot hold, such as a month without a day or a time, keeps the
    // full value in TXXX:DATE beside them.
    QTest::newRow("year and month")
        << QStringList{"DATE=1987-05"} << QStringList{"TXXX:DATE=1987-05", "TYER=1987"};
    QTest::newRow("date and time")
        << QStringList{"DATE=2019-07-21T10:30"}
        << QStringList{"TDAT=2107", "TXXX:DATE=2019-07-21T10:30", "TYER=2019"};
    QTest::newRow("no year") << QStringList{"DATE=summer"} << QStringList{"TXXX:DATE=summer"};
    // Only the first date feeds TYER; both survive as one "/"-joined value in TXXX:DATE.
    QTest::newRow("two dates") << QStringList{"DATE=2001", "DATE=2003"}
                               << QStringList{"TXXX:DATE=2001/2003", "TYER=2001"};
    // A second number joined on with "/" would read as "track 4 of 5".
    QTest::newRow("two track numbers") << QStringList{"TRACKNUMBER=4", "TRACKNUMBER=5"}
                                       << QStringList{"TRCK=4", "TXXX:TRACKNUMBER=5"};
    QTest::newRow("two track numbers and a total")
        << QStringList{"TRACKNUMBER=4", "TRACKNUMBER=5", "TRACKTOTAL=12"}
        << QStringList{"TRCK=4/12", "TXXX:TRACKNUMBER=5"};
    // Extra disc numbers beyond the first are kept in one TXXX value joined with ", ", not "/",
    // for the same reason as the tracks.
    QTest::newRow("three disc numbers")
        << QStringList{"DISCNUMBER=1", "DISCNUMBER=2", "DISCNUMBER=3"}
        << QStringList{"TPOS=1", "TXXX:DISCNUMBER=2, 3"};
    QTest::newRow("no fields, no tag") << QStringList{} << QStringList{};
}

void TagTest::id3v23KeepsWhatItsFramesCannotHold() {
    QFETCH(QStringList, comments);
    QFETCH(QStringList, frames);
    const ConvertedTo23 out = convertToId3v23(vorbisWith(comments));
    VERIFY_RUN(out.script);
    // Version 0 means no tag at all, expected only for the row without fields.
    QCOMPARE(out.tags.id3v2Version, frames.isEmpty() ? 0 : 3);
    QStringList found;
    // eyeD3's map is key-sorted, which is why the rows list TDAT before TXXX and TXXX before TYER.
    for (auto it = out.eyed3.text.cbegin(); it != out.eyed3.text.cend(); ++it)
        found << it.key() + '=' + it.value().join('|');
    QCOMPARE(found, frames);
}

// The table that taggers and players share, read back by mutagen: each field in its frame,
// in ID3v2.4 and in 2.3 with 2.3's own frames, and the common fields where EasyID3 looks.
void TagTest::fieldsGoWherePlayersReadThem_data() {
    QTest::addColumn<int>("version");
    QTest::newRow("ID3v2.4") << 4;
    QTest::newRow("ID3v2.3") << 3;
}

void TagTest::fieldsGoWherePlayersReadThem() {
    QFETCH(int, version);
    Scratch scratch;
    // Uses Scratch directly, since mutagen's view is needed here rather than TagLib's.
    QVERIFY(scratch.place(vorbisWith(mappedFieldComments)));
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("VAROMEL_ID3_VERSION", QString("2.%1").arg(version));
    VERIFY_RUN(scratch.convert(env));
    const MutagenView mutagen = readWithMutagen(scratch.path("vesk.mp3"));
    QCOMPARE(mutagen.version, QString("2.%1").arg(version));
    const QMap<QString, QStringList> expected = mappedFrames(version);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(mutagen.frames.value(it.key()) == it.value(),
                 qPrintable(it.key() + ": " + mutagen.frames.value(it.key()).join('|')));
    // Checking the keys as well catches frames that are written but not in the table, which the
    // loop above would miss.
    QCOMPARE(mutagen.frames.keys(), expected.keys());

    const QMap<QString, QString> easy{
        {"title", "Glass Harbour"},
        {"artist", version == 4 ? "First Artist" : "First Artist/Second Artist"},
        {"album", "Tidal Rooms"},
        {"albumartist", "The Harbour Band"},
        {"date", "2019-07-21"},
        {"originaldate", version == 4 ? "1987-05-02" : "1987"},
        {"tracknumber", "4/11"},
        {"discnumber", "2/3"},
        {"genre", "Jazz"},
        {"composer", "Mara Quill"},
        {"conductor", "Ida Brandt"},
        {"lyricist", "Otto Wren"},
        {"compilation", "1"},
        {"bpm", "96"},
        {"isrc", "XXA001900001"},
        {"copyright", "2019 Seaside Records"},
        {"encodedby", "Lena Fox"},
        {"organization", "Seaside Records"},
        {"language", "deu"},
        {"mood", "calm"},
        {"discsubtitle", "The Quiet Side"},
        {"artistsort", "Artist, First"},
        {"albumartistsort", "Harbour Band, The"},
        {"titlesort", "Glass Harbour, The"},
        {"albumsort", "Tidal Rooms, The"},
        {"composersort", "Quill, Mara"},
        {"musicbrainz_trackid", "00000000-0000-4000-8000-000000000001"},
        {"musicbrainz_albumid", "00000000-0000-4000-8000-000000000002"},
        {"musicbrainz_artistid", "00000000-0000-4000-8000-000000000003"},
        {"musicbrainz_albumartistid", "00000000-0000-4000-8000-000000000004"},
        {"musicbrainz_releasegroupid", "00000000-0000-4000-8000-000000000005"},
    };
    // Only the first value is compared, since the easy view may carry several values per key.
    for (auto it = easy.cbegin(); it != easy.cend(); ++it)
        QVERIFY2(mutagen.easy.value(it.key()).value(0) == it.value(),
                 qPrintable(it.key() + ": " + mutagen.easy.value(it.key()).join('|')));
}

// ALBUM ARTIST, YEAR, LABEL, DESCRIPTION, UNSYNCEDLYRICS and ORIGINALYEAR take their
// field's frame in a file without that field, and keep to a TXXX frame beside it.
void TagTest::anotherSpellingTakesTheFrameAlone() {
    // Without the usual spelling present, each alternative takes the frame of its field, e.g. YEAR
    // to TDRC and DESCRIPTION to COMM.
    const Converted alone =
        convert(vorbisWith({"ALBUM ARTIST=Chor", "YEAR=1999", "LABEL=Pier", "DESCRIPTION=Said",
                            "UNSYNCEDLYRICS=La", "ORIGINALYEAR=1970"}));
    VERIFY_RUN(alone.script);
    const QMap<QString, QStringList> expected{{"TPE2", {"Chor"}}, {"TDRC", {"1999"}},
                                              {"TPUB", {"Pier"}}, {"COMM", {"Said"}},
                                              {"USLT", {"La"}},   {"TDOR", {"1970"}}};
    QCOMPARE(alone.tags.text, expected);

    // When both spellings appear, the usual one keeps the frame and the alternative goes to a TXXX
    // named by its own spelling, space included.
    const Converted beside = convert(
        vorbisWith({"ALBUMARTIST=Band", "ALBUM ARTIST=Chor", "DATE=2001-02-03", "YEAR=1999"}));
    VERIFY_RUN(beside.script);
    const QMap<QString, QStringList> kept{{"TPE2", {"Band"}},
                                          {"TXXX:ALBUM ARTIST", {"Chor"}},
                                          {"TDRC", {"2001-02-03"}},
                                          {"TXXX:YEAR", {"1999"}}};
    QCOMPARE(beside.tags.text, kept);
}

// Older taggers' COVERART (base64 in lines) with COVERARTMIME becomes a front cover whose
// bytes are the picture's; a picture whose bytes are no image is left out, with a note.
void TagTest::legacyCoverAndPicturesThatAreNoImages() {
    const QByteArray png = drawPng(inputs_.path(), 40, "olive");
    QByteArray base64 = png.toBase64();
    // lame-style lines of 76 characters: after each insertion the string grows by one, so newlines
    // go at 76, 153, 230 and so on, 77 apart.
    for (qsizetype at = 76; at < base64.size(); at += 77)
        base64.insert(at, '\n');
    // 300 identical bytes that form no image, labelled image/jpeg, must be dropped with a note and
    // not written as APIC.
    const PictureSpec noImage{3, "image/jpeg", "random", QByteArray(300, '\x5a')};
    const QString ogg = vorbisWith({});
    QVERIFY(writeRawVorbisComments(ogg,
                                   {"TITLE=Old Cover", "COVERART=" + base64,
                                    "COVERARTMIME=image/png", pictureComment(noImage).toLatin1()}));
    const Converted out = convert(ogg);
    VERIFY_RUN(out.script);
    // COVERART and COVERARTMIME are consumed into the picture, so neither leaves a TXXX frame next
    // to TIT2.
    QCOMPARE(out.tags.frameNames().join(','), QString("TIT2"));
    QCOMPARE(out.tags.pictures.size(), 1);
    QCOMPARE(out.tags.pictures[0].type, 3);
    QCOMPARE(out.tags.pictures[0].mime, QString("image/png"));
    QVERIFY(out.tags.pictures[0].data == png);
    QVERIFY2(out.script.err.contains("picture 1 (image/jpeg) is not an image"),
             out.script.err.constData());
}

// Runs the tests without a GUI application object, since they only start processes and read files.
QTEST_GUILESS_MAIN(TagTest)
#include "tst_tags.moc"
