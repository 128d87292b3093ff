// The program's run with the real converter of the application folder: every output is an
// MP3 as long as its input, and what the converter cannot read is reported with its cause.
#include "audio.h"
#include "ConverterScripts.h"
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
        QCOMPARE(f.reportText(1), u"Cannot copy " + f.inApp(QStringLiteral("vesk.mp3")) + u" to " +
                                      keptMp3 + u": " + keptMp3 + u" is read-only");
        verifyLengths(f, {first, replaced}); // the first song, not the second's two seconds
        QCOMPARE(readAll(readOnly), QByteArray("the user's own"));
        QCOMPARE(f.outputNames(), (QStringList{"kept.mp3", "replaced.mp3", "song.mp3"}));
        QCOMPARE(f.lastBoxText(), QStringLiteral("Done. 2 of 4 files converted."));
    }

    void whatTheConverterCannotReadIsReportedWithItsCause() {
        ConversionFixture f;
        QVERIFY(installRealConverter(f));
        const QString empty = f.input(QStringLiteral("empty.ogg"), {});
        const QString text = f.input(QStringLiteral("notes.ogg"), "these are words, not sound\n");
        const QString good = f.t.path(QStringLiteral("music/good.ogg"));
        VERIFY_RUN(convtest::makeVorbis(good, {1.0, 44100, 2}));
        f.queue({empty, text, good});
        QVERIFY(f.run(120000));
        QCOMPARE(f.reportLines(), (QList<int>{142, 142}));
        const QStringList causes{QStringLiteral("vesk.ogg is empty"),
                                 QStringLiteral("vesk.ogg is a text file")};
        for (qsizetype i = 0; i < 2; ++i) {
            const QString report = f.reportText(i);
            QVERIFY2(report.startsWith(u"The converter wrote no MP3 file for " +
                                       (i == 0 ? empty : text)),
                     qPrintable(report));
            QVERIFY2(report.contains(u"The converter said: "), qPrintable(report));
            QVERIFY2(report.contains(causes[i]), qPrintable(report));
            QVERIFY2(report.contains(u"varomel-decode could not decode vesk.ogg"),
                     qPrintable(report));
        }
        QCOMPARE(f.outputNames(), QStringList{"good.mp3"});
        verifyLengths(f, {good});
        QVERIFY(!QFile::exists(f.inApp(QStringLiteral("vesk.nfo"))));
    }
};

QTEST_MAIN(TestRealConverter)
#include "test_real_converter.moc"
