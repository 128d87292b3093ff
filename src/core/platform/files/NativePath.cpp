/*
 * Converts file names between the system's bytes and QString without loss. fromNativeBytes decodes
 * each longest run of strictly valid UTF-8 through Qt and turns each byte that stops a run into
 * U+DC00 plus the byte. nativeBytes reverses this by encoding code points itself and turning each
 * lone U+DC80..U+DCFF back into its byte. isKeptByteAt is the single test shared by nativeBytes,
 * displayPath and holdsRawBytes, so all three agree on which units stand for bytes.
 */
#include "platform/files/NativePath.h"

namespace varomel {

namespace {

// Kept units cover bytes 0x80 to 0xFF only; an ASCII byte is always valid UTF-8 and is never kept.
constexpr char16_t kFirstKeptByte = 0xDC80;
constexpr char16_t kLastKeptByte = 0xDCFF;

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The allowed range of the second byte of a sequence, which rules out overlong forms,
// encoded surrogates and code points beyond U+10FFFF.
struct Lead {
    int length = 0; // 0: the byte cannot begin a sequence
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
};

Lead leadOf(unsigned char byte) {
    if (byte >= 0xC2 && byte <= 0xDF)
        return {2};
    if (byte == 0xE0)
        return {3, 0xA0, 0xBF};
    if (byte == 0xED)
        return {3, 0x80, 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF)
        return {3};
    if (byte == 0xF0)
        return {4, 0x90, 0xBF};
    if (byte >= 0xF1 && byte <= 0xF3)
        return {4};
    if (byte == 0xF4)
        return {4, 0x80, 0x8F};
    return {};
}

// The length of the valid UTF-8 sequence at position i, or 0 when the byte there is not the
// start of one.
qsizetype validSequenceAt(QByteArrayView bytes, qsizetype i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x80)
        return 1;
    const Lead lead = leadOf(byte);
    // A sequence cut off by the end of the bytes is invalid, so its lead byte is kept alone and
    // the bytes after it are examined afresh.
    if (lead.length == 0 || i + lead.length > bytes.size())
        return 0;
    // Only the second byte has a narrowed range; later bytes need only be continuations. For
    // example, E0 A0 80 gives 3 (U+0800), while E0 80 80 gives 0.
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    if (second < lead.secondLow || second > lead.secondHigh)
        return 0;
    for (qsizetype k = 2; k < lead.length; ++k)
        if (!isContinuation(static_cast<unsigned char>(bytes[i + k])))
            return 0;
    return lead.length;
}

bool isKeptByte(char16_t unit) {
    return unit >= kFirstKeptByte && unit <= kLastKeptByte;
}

// Whether the unit at position i is a low surrogate that is not the second half of a pair.
bool isLoneLowSurrogate(const QString& text, qsizetype i) {
    return QChar::isLowSurrogate(text[i].unicode()) &&
           (i == 0 || !QChar::isHighSurrogate(text[i - 1].unicode()));
}

bool isKeptByteAt(const QString& text, qsizetype i) {
    // Low surrogates in DC80..DCFF also occur as second halves of valid pairs, and the pair check
    // keeps those from being read as bytes.
    return isKeptByte(text[i].unicode()) && isLoneLowSurrogate(text, i);
}

// For example, U+00E9 becomes 0xC0 | (0xE9 >> 6) = C3, then 0x80 | (0xE9 & 0x3F) = A9.
void appendUtf8(QByteArray& out, char32_t code) {
    if (code < 0x80) {
        out.append(char(code));
    } else if (code < 0x800) {
        out.append(char(0xC0 | (code >> 6)));
        out.append(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.append(char(0xE0 | (code >> 12)));
        out.append(char(0x80 | ((code >> 6) & 0x3F)));
        out.append(char(0x80 | (code & 0x3F)));
    } else {
        out.append(char(0xF0 | (code >> 18)));
        out.append(char(0x80 | ((code >> 12) & 0x3F)));
        out.append(char(0x80 | ((code >> 6) & 0x3F)));
        out.append(char(0x80 | (code & 0x3F)));
    }
}

} // namespace

QString fromNativeBytes(QByteArrayView bytes) {
    QString text;
    text.reserve(bytes.size());
    qsizetype i = 0;
    while (i < bytes.size()) {
        qsizetype run = i;
        qsizetype length = 0;
        // Extends the run over consecutive valid sequences and stops at the first byte that starts
        // none.
        while (run < bytes.size() && (length = validSequenceAt(bytes, run)) > 0)
            run += length;
        // An empty run, such as two invalid bytes in a row, appends nothing.
        text.append(QString::fromUtf8(bytes.sliced(i, run - i)));
        if (run < bytes.size())
            text.append(QChar(char16_t(0xDC00 + static_cast<unsigned char>(bytes[run++]))));
        i = run;
    }
    return text;
}

QByteArray nativeBytes(const QString& path) {
    QByteArray bytes;
    bytes.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path[i].unicode();
        // A valid pair is one code point at or above U+10000, written as four bytes.
        if (QChar::isHighSurrogate(unit) && i + 1 < path.size() &&
            QChar::isLowSurrogate(path[i + 1].unicode())) {
            appendUtf8(bytes, QChar::surrogateToUcs4(unit, path[++i].unicode()));
        } else if (isKeptByteAt(path, i)) {
            // U+DCE9 gives back the byte 0xE9.
            bytes.append(char(unit - 0xDC00));
        } else if (QChar::isSurrogate(unit)) {
            // Other lone surrogates cannot be written as UTF-8 and become U+FFFD, the bytes EF BF
            // BD.
            appendUtf8(bytes, 0xFFFD);
        } else {
            appendUtf8(bytes, unit);
        }
    }
    return bytes;
}

std::filesystem::path nativePath(const QString& path) {
    const QByteArray bytes = nativeBytes(path);
    // The path is built from a narrow std::string, so std::filesystem gets the bytes unchanged.
    return std::filesystem::path(std::string(bytes.constData(), size_t(bytes.size())));
}

QString fromNativePath(const std::filesystem::path& path) {
    return fromNativeBytes(QByteArrayView(path.native()));
}

QString displayPath(const QString& path) {
    // A path with no kept byte is returned unchanged, without building a copy.
    if (!holdsRawBytes(path))
        return path;
    QString shown;
    shown.reserve(path.size() + 8);
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (isKeptByteAt(path, i))
            shown.append(QStringLiteral("\\x") +
                         QString::number(path[i].unicode() - 0xDC00, 16).toUpper());
        else
            shown.append(path[i]);
    }
    return shown;
}

QStringList nativeArguments(int argc, const char* const* argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << fromNativeBytes(argv[i]);
    return arguments;
}

bool holdsRawBytes(const QString& path) {
    // Stops at the first unit that stands for a byte.
    for (qsizetype i = 0; i < path.size(); ++i)
        if (isKeptByteAt(path, i))
            return true;
    return false;
}

} // namespace varomel
