// The shipped samples are what they claim (small, fully tagged, one non-ASCII, one with a
// cover), and each converts to an MP3 whose tags and cover two independent readers, TagLib
// and eyeD3, find equal to the originals field for field.

#include "audio.h"
#include "id3read.h"
#include "scratch.h"

#include <QDir>
#include <QTest>
#include <taglib/flacpicture.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

using namespace convtest;

namespace {

constexpr qint64 maxSampleBytes = 200 * 1000;

// Converts through UTF-8 (toCString(true)), so a title beyond ASCII reaches the QString intact.
QString fromTag(const TagLib::String& s) {
    return QString::fromUtf8(s.toCString(true));
}

// The sample's own tags, read with TagLib's Vorbis reader (not with the converter's parser).
struct OggOriginal {
    QMap<QString, QStringList> fields;
    QList<Id3Picture> pictures;
};

// Gives an empty OggOriginal when TagLib cannot open the file or finds no comment: sample() then
// fails its required-field check, and samplesAreShipped() finds neither a non-ASCII title nor a
// cover in it.
OggOriginal readOriginal(const QString& ogg) {
    OggOriginal original;
    TagLib::Ogg::Vorbis::File file(QFile::encodeName(ogg).constData());
    TagLib::Ogg::XiphComment* comment = file.tag();
    if (!file.isValid() || !comment)
        return original;
    // Each value of a repeated field is appended in the file's order, so fields with several
    // values are compared as ordered lists.
    for (const auto& [name, values] : comment->fieldListMap()) {
        for (const TagLib::String& value : values)
            original.fields[fromTag(name)] << fromTag(value);
    }
    // Pictures keep the comment's order; comparePictures() matches them by index, so the MP3 must
    // hold its covers in the same order.
    for (const TagLib::FLAC::Picture* picture : comment->pictureList())
        original.pictures.append(
            {picture->type(), fromTag(picture->mimeType()), fromTag(picture->description()),
             QByteArray(picture->data().data(), static_cast<qsizetype>(picture->data().size()))});
    return original;
}

// The ID3 frames each Vorbis field of the samples becomes.
QMap<QString, QStringList> expectedFrames(QMap<QString, QStringList> fields) {
    // A field missing from this table becomes a TXXX frame named after it, e.g. "MOOD" gives
    // "TXXX:MOOD".
    static const QMap<QString, QString> frameOf{
        {"TITLE", "TIT2"},       {"ARTIST", "TPE1"},  {"ALBUM", "TALB"},
        {"ALBUMARTIST", "TPE2"}, {"DATE", "TDRC"},    {"GENRE", "TCON"},
        {"COMPOSER", "TCOM"},    {"COMMENT", "COMM"}, {"LANGUAGE", "TLAN"}};
    QMap<QString, QStringList> frames;
    // take() removes number and total so the loop below cannot map them again; a missing half
    // stays empty, so TRACKNUMBER=3 alone gives "3/", and no track fields at all gives "/".
    frames["TRCK"] = {fields.take("TRACKNUMBER").value(0) + '/' +
                      fields.take("TRACKTOTAL").value(0)};
    frames["TPOS"] = {fields.take("DISCNUMBER").value(0) + '/' + fields.take("DISCTOTAL").value(0)};
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        frames[frameOf.value(it.key(), "TXXX:" + it.key())] = it.value();
    return frames;
}

void comparePictures(const QList<Id3Picture>& got, const QList<Id3Picture>& want) {
    // A QCOMPARE or QVERIFY that fails here returns only from this helper; the test is still
    // marked failed, but its caller goes on.
    QCOMPARE(got.size(), want.size());
    for (qsizetype i = 0; i < want.size(); ++i) {
        QCOMPARE(got[i].type, want[i].type);
        QCOMPARE(got[i].mime, want[i].mime);
        QCOMPARE(got[i].description, want[i].description);
        QVERIFY(got[i].data == want[i].data);
    }
}

} // namespace

class SampleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void samplesAreShipped();
    void sample_data();
    void sample();

private:
    QStringList samples() const;
};

// Only regular *.ogg files, sorted by name, so the data rows and samplesAreShipped() see the
// samples in the same order.
QStringList SampleTest::samples() const {
    const QDir dir(appFile("Samples"));
    QStringList paths;
    for (const QString& name : dir.entryList({"*.ogg"}, QDir::Files, QDir::Name))
        paths << dir.filePath(name);
    return paths;
}

// Three or more samples, one with text beyond ASCII, one with a cover.
void SampleTest::samplesAreShipped() {
    const QStringList paths = samples();
    QVERIFY(paths.size() >= 3);
    bool nonAscii = false;
    bool cover = false;
    for (const QString& path : paths) {
        const OggOriginal original = readOriginal(path);
        const QString title = original.fields.value("TITLE").value(0);
        // toLatin1() turns characters beyond Latin-1 into '?', and any non-ASCII character has
        // different UTF-8 and Latin-1 bytes (é is C3 A9 against E9), so a difference means a
        // non-ASCII title; a missing title counts as ASCII.
        nonAscii = nonAscii || title.toUtf8() != title.toLatin1();
        cover = cover || !original.pictures.isEmpty();
    }
    QVERIFY(nonAscii);
    QVERIFY(cover);
}

void SampleTest::sample_data() {
    QTest::addColumn<QString>("ogg");
    for (const QString& path : samples())
        QTest::newRow(qPrintable(QFileInfo(path).fileName())) << path;
}

void SampleTest::sample() {
    QFETCH(QString, ogg);
    QVERIFY(QFileInfo(ogg).size() < maxSampleBytes);
    const OggOriginal original = readOriginal(ogg);
    for (const char* field :
         {"TITLE", "ARTIST", "ALBUM", "TRACKNUMBER", "TRACKTOTAL", "DATE", "GENRE"})
        QVERIFY2(original.fields.contains(field), field);

    Scratch scratch;
    QVERIFY(scratch.place(ogg));
    VERIFY_RUN(scratch.convert());
    const QString mp3 = scratch.path("vesk.mp3");
    // The MP3 may run at most 0.1 s longer or shorter than sox measures the source.
    QVERIFY(qAbs(mp3Seconds(mp3) - soxSeconds(ogg)) <= 0.1);

    const QMap<QString, QStringList> expected = expectedFrames(original.fields);
    const Mp3Tags taglib = readMp3Tags(mp3);
    // The whole map must match, so an extra, missing or differently split frame fails.
    QCOMPARE(taglib.text, expected);
    comparePictures(taglib.pictures, original.pictures);

    const EyeD3View eyed3 = readWithEyeD3(mp3);
    // With no settings in the environment, the tag must be ID3v2.4.0 as eyeD3 reports it.
    QCOMPARE(eyed3.version, QString("2.4.0"));
    QCOMPARE(eyed3.text, expected);
    comparePictures(eyed3.pictures, original.pictures);
}

QTEST_GUILESS_MAIN(SampleTest)
#include "tst_samples.moc"
