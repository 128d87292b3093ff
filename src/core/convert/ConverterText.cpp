#include "convert/ConverterText.h"

namespace varomel {

QString speakOfUserFiles(const QString& converterText, const QString& input, const QString& mp3) {
    QString text = converterText;
    // The longer name first: "vesk.mp3.part" holds "vesk.mp3".
    text.replace(QStringLiteral("vesk.mp3.part"), mp3);
    text.replace(QStringLiteral("vesk.mp3"), mp3);
    text.replace(QStringLiteral("vesk.ogg"), input);
    return text;
}

} // namespace varomel
