// The program's run with the real converter of the application folder: every output is an
// MP3 as long as its input, and what the converter cannot read is reported with its cause.
#include "audio.h"
#include "ConverterScripts.h"
#include "folders/AddFolder.h"
#include "oggbytes.h"
#include "scratch.h"

#include <QTest>

using namespace varomel;
using namespace varomel::test;

namespace {

constexpr double kLengthTolerance = 0.1; // seconds

// The converter as the build lays it out beside the program, in the fixture's own folder.
bool installRealConverter(const ConversionFixture& f) {
    const QString built = qEnvironmentVariable("VAROMEL_APP_DIR");
    for (const QString& name : convtest::converterFiles())
        if (!QFile::copy(joinPath(built, name), f.inApp(name)))
            return false;
    return true;
}

QString mp3NameFor(const QString& input) {
    const QString name = QFileInfo(input).fileName();
    return name.left(name.lastIndexOf(u'.')) + u".mp3";
}

// Each input has an MP3 in the output folder that decodes to the input's length.
void verifyLengths(const ConversionFixture& f, const QStringList& inputs) {
    for (const QString& input : inputs) {
        const double expected = convtest::soxSeconds(input);
        const double converted = convtest::mp3Seconds(f.inOut(mp3NameFor(input)));
        QVERIFY2(expected > 0, qPrintable(input));
        QVERIFY2(converted > 0, qPrintable(u"no valid MP3 for " + input));
        QVERIFY2(
            qAbs(converted - expected) <= kLengthTolerance,
            qPrintable(
                QStringLiteral("%1: %2 s became %3 s").arg(input).arg(expected).arg(converted)));
    }
}

} // namespace

class TestRealConverter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void madeFilesConvertToTheirLength() {
        ConversionFixture f;
        QVERIFY(installRealConverter(f));
        QDir().mkpath(f.t.path(QStringLiteral("music")));
        const QList<std::pair<QString, convtest::Sound>> made = {
            {QStringLiteral("plain.ogg"), {2.5, 44100, 2}},
            {QStringLiteral("it's $HOME & \"more\".ogg"), {1.0, 8000, 1}},
            {QStringLiteral("-leading dash.ogg"), {3.0, 48000, 2}},
            {QStringLiteral("歌曲.OGG"), {0.5, 22050, 1}}};
        QStringList inputs;
        for (const auto& [name, sound] : made) {
            inputs << f.t.path(u"music/" + name);
            VERIFY_RUN(convtest::makeVorbis(inputs.last(), sound));
        }
        inputs << f.t.path(QStringLiteral("music/by sox.ogg"));
        VERIFY_RUN(convtest::run(
            QStringLiteral("sox"),
            {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("32000"),
             QStringLiteral("-c"), QStringLiteral("1"), inputs.last(), QStringLiteral("synth"),
             QStringLiteral("1.7"), QStringLiteral("sine"), QStringLiteral("440")}));
        f.queue(inputs);
        QVERIFY(f.run(300000));
        QVERIFY2(f.reports().isEmpty(), qPrintable(f.reportText(0)));
        QCOMPARE(f.lastBoxText(), QStringLiteral("Done."));
        QCOMPARE(f.outputNames().size(), inputs.size());
        verifyLengths(f, inputs);
    }

    void everyFreedesktopSoundConverts() {
        const QDir sounds(QStringLiteral("/usr/share/sounds/freedesktop/stereo"));
        const QStringList names = sounds.entryList({QStringLiteral("*.oga")}, QDir::Files);
        QVERIFY2(!names.isEmpty(), "sound-theme-freedesktop is not installed");
        ConversionFixture f;
        QVERIFY(installRealConverter(f));
        QStringList inputs;
        for (const QString& name : names)
            inputs << sounds.filePath(name);
        f.queue(inputs);
        QVERIFY(f.run(600000));
        QVERIFY2(f.reports().isEmpty(), qPrintable(f.reportText(0)));
        QCOMPARE(f.outputNames().size(), inputs.size());
        verifyLengths(f, inputs);
    }

    void aDeliveryKeepsWhatItMustNotReplace() {
        ConversionFixture f;
        QVERIFY(installRealConverter(f));
        const QString first = f.t.path(QStringLiteral("music/a/song.ogg"));
        const QString second = f.t.path(QStringLiteral("music/b/song.ogg"));
        const QString kept = f.t.path(QStringLiteral("music/kept.ogg"));
        const QString replaced = f.t.path(QStringLiteral("music/replaced.ogg"));
        QDir().mkpath(f.t.path(QStringLiteral("music/a")));
        QDir().mkpath(f.t.path(QStringLiteral("music/b")));
        for (const QString& input : {first, kept, replaced})
            VERIFY_RUN(convtest::makeVorbis(input, {1.0, 44100, 2}));
        VERIFY_RUN(convtest::makeVorbis(second, {2.0, 44100, 2}));
        const QString readOnly = f.t.writeFile(QStringLiteral("out/kept.mp3"), "the user's own");
        QVERIFY(QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ReadOther));
        f.t.writeFile(QStringLiteral("out/replaced.mp3"), "from an earlier run");
        f.queue({first, second, kept, replaced});
        QVERIFY(f.run(120000));

        QCOMPARE(f.reportLines(), (QList<int>{142, 142}));
        const QString song = joinPath(f.form.outputFolderText(), QStringLiteral("song.mp3"));
        const QString keptMp3 = joinPath(f.form.outputFolderText(), QStringLiteral("kept.mp3"));
        QCOMPARE(f.reportText(0), u"Cannot save the MP3 file of " + second + u" as " + song +
                                      u": " + first +
                                      u" was saved under that name in this run "
                                      u"and is kept");
        QCOMPARE(f.reportText(1), u"Cannot save the MP3 file of " + kept + u" as " + keptMp3 +
                                      u": " + keptMp3 + u" is read-only");
        verifyLengths(f, {first, replaced}); // the first song, not the second's two seconds
        QCOMPARE(readAll(readOnly), QByteArray("the user's own"));
        QCOMPARE(f.outputNames(), (QStringList{"kept.mp3", "replaced.mp3", "song.mp3"}));
        QCOMPARE(f.lastBoxText(), QStringLiteral("Done. 2 of 4 files converted."));
    }

    // A folder holding one file of each kind, added with "Add All OGG File(s) In Folder" and
    // "*": every file that holds audio gives an MP3 as long as its audio, every other file a
    // report that names it and says what it is.
    void aFolderOfEveryKindConvertsOrIsReported() {
        ConversionFixture f;
        QVERIFY(installRealConverter(f));
        const QString sources = f.t.path(QStringLiteral("sources"));
        const QString folder = f.t.path(QStringLiteral("kinds"));
        QVERIFY(QDir().mkpath(sources) && QDir().mkpath(folder));
        const auto source = [&](const QString& name) { return joinPath(sources, name); };
        VERIFY_RUN(convtest::makeVorbis(source(QStringLiteral("two.ogg")), {2.0, 44100, 2}));
        VERIFY_RUN(convtest::makeSpeex(source(QStringLiteral("speech.spx")), {1.5, 16000, 1}));
        VERIFY_RUN(convtest::makeNativeFlac(source(QStringLiteral("one.flac")), {1.0, 48000, 2}));
        VERIFY_RUN(convtest::makeWav(source(QStringLiteral("song.wav")), {1.0}));
        VERIFY_RUN(convtest::run(QStringLiteral("lame"),
                                 {QStringLiteral("--quiet"), source(QStringLiteral("song.wav")),
                                  source(QStringLiteral("song.mp3"))}));
        const QByteArray vorbis = convtest::readFile(source(QStringLiteral("two.ogg")));
        const QList<std::pair<QString, QByteArray>> files{
            {QStringLiteral("early encoder.ogg"), convtest::audioOnHeaderPage(vorbis)},
            {QStringLiteral("speech.ogg"),
             convtest::readFile(source(QStringLiteral("speech.spx")))},
            {QStringLiteral("renamed flac.oga"),
             convtest::readFile(source(QStringLiteral("one.flac")))},
            {QStringLiteral("wrapped.ogg"), convtest::riffWrapped(vorbis, 0x674F)},
            {QStringLiteral("film.ogg"), convtest::multiplexed(convtest::theoraOgg(), vorbis)},
            {QStringLiteral("chained.ogg"), vorbis + vorbis},
            {QStringLiteral("video only.ogg"), convtest::theoraOgg()},
            {QStringLiteral("notes.ogg"), "these are words, not sound\n"},
            {QStringLiteral("song.ogg"), convtest::readFile(source(QStringLiteral("song.mp3")))},
            {QStringLiteral("empty.ogg"), {}}};
        for (const auto& [name, bytes] : files)
            QVERIFY(convtest::writeFile(joinPath(folder, name), bytes));
        const QMap<QString, double> seconds{{"early encoder.mp3", 2.0}, {"speech.mp3", 1.5},
                                            {"renamed flac.mp3", 1.0},  {"wrapped.mp3", 2.0},
                                            {"film.mp3", 2.0},          {"chained.mp3", 4.0}};
        const QMap<QString, QString> causes{{"video only.ogg", "holds Theora video"},
                                            {"notes.ogg", "is a text file"},
                                            {"song.ogg", "is an MP3 file"},
                                            {"empty.ogg", "is empty"}};

        f.t.dialogs.inputAnswers.enqueue(QStringLiteral("*"));
        f.t.dialogs.folderAnswers.enqueue(folder);
        QCoro::waitFor(addFolderTree(f.form, f.t.env));
        QCOMPARE(f.form.queue().count(), files.size());
        QVERIFY(f.run(300000));

        QCOMPARE(f.outputNames(), QStringList(seconds.keys()));
        for (const auto& [mp3, length] : seconds.asKeyValueRange()) {
            const double converted = convtest::mp3Seconds(f.inOut(mp3));
            QVERIFY2(
                qAbs(converted - length) <= kLengthTolerance,
                qPrintable(
                    QStringLiteral("%1 lasts %2 s, not %3 s").arg(mp3).arg(converted).arg(length)));
        }
        QCOMPARE(f.reports().size(), causes.size());
        for (const auto& [name, cause] : causes.asKeyValueRange()) {
            const QString opening =
                u"The converter wrote no MP3 file for " + joinPath(folder, name);
            QString report;
            for (qsizetype i = 0; i < f.reports().size(); ++i) {
                if (f.reportText(i).startsWith(opening))
                    report = f.reportText(i);
            }
            QVERIFY2(report.contains(name + u' ' + cause) && !report.contains(u"vesk"),
                     qPrintable(name + u": " + report));
        }
    }
};

QTEST_MAIN(TestRealConverter)
#include "test_real_converter.moc"
