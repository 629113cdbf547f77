/*
 * Converts text between QString and code page 1251 or DOS 866 bytes through a built-in 1251 table.
 * 866 is reached by encoding to 1251 and then moving bytes with to_dos; decoding runs the same way
 * in reverse. Encoding looks characters up in a reverse hash built once from the table, and
 * decoding indexes the table by byte.
 */
#include "util/codepage.h"
#include <QHash>
#include <QStringDecoder>
#include <array>
#include "util/namespaces.h"

namespace kvp::util {

namespace {
// Unicode code points of bytes 0x80..0xFF in code page 1251.
constexpr std::array<char16_t, 128> kCp1251 = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

// Our own table keeps the conversion independent of which codecs the Qt build carries.
const QHash<char16_t, char>& reverse1251()
{
    // A function-local static is built once, on first use, even when several threads call this.
    static const QHash<char16_t, char> map = [] {
        QHash<char16_t, char> m;
        for (int i = 0; i < 128; ++i)
            m.insert(kCp1251[i], static_cast<char>(0x80 + i));
        return m;
    }();
    return map;
}
} // namespace

namespace cp1251 {
QByteArray encode(const QString& s)
{
    QByteArray out;
    out.reserve(s.size());
    const auto& rev = reverse1251();
    for (QChar c : s) {
        const char16_t u = c.unicode();
        // Bytes below 0x80 are ASCII in 1251 and pass through without a lookup.
        if (u < 0x80)
            out.append(static_cast<char>(u));
        else {
            auto it = rev.constFind(u);
            out.append(it != rev.constEnd() ? *it : '?');
        }
    }
    return out;
}

QString decode(const QByteArray& b)
{
    QString out;
    out.reserve(b.size());
    for (char ch : b) {
        const auto u = static_cast<unsigned char>(ch);
        // Each byte gives exactly one character, so the result is as long as the input.
        out.append(u < 0x80 ? QChar(u) : QChar(kCp1251[u - 0x80]));
    }
    return out;
}

bool encodable(const QString& s)
{
    const auto& rev = reverse1251();
    // This is the same test encode uses, so true means encode puts in no substitute "?".
    for (QChar c : s)
        if (c.unicode() >= 0x80 && !rev.contains(c.unicode()))
            return false;
    return true;
}

QString decode_settings(const QByteArray& b)
{
    // Pure ASCII reads the same either way, so only bytes with the high bit set are tried as
    // UTF-8.
    bool ascii = true;
    for (char ch : b)
        if (static_cast<unsigned char>(ch) >= 0x80) {
            ascii = false;
            break;
        }
    if (!ascii) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = utf8.decode(b);
        // Any invalid sequence sends the whole file to the 1251 decoder; a leading byte order mark
        // is dropped from valid UTF-8.
        if (!utf8.hasError()) {
            if (text.startsWith(QChar(0xFEFF)))
                text.remove(0, 1);
            return text;
        }
    }
    return decode(b);
}
} // namespace cp1251

QByteArray to_dos(const QByteArray& ansi)
{
    QByteArray out(ansi);
    for (char& ch : out) {
        const auto b = static_cast<unsigned char>(ch);
        // Cyrillic moves by block: the 1251 byte 0xC0 ("А") becomes 0x80 and 0xF0 ("р") becomes
        // 0xE0; unlisted bytes stay as they are.
        if (b == 0xA8) ch = static_cast<char>(0xF0);
        else if (b == 0xB8) ch = static_cast<char>(0xF1);
        else if (b == 0xB9) ch = static_cast<char>(0xFC);
        else if (b >= 0xC0 && b <= 0xEF) ch = static_cast<char>(b - 0x40);
        else if (b >= 0xF0) ch = static_cast<char>(b - 0x10);
    }
    return out;
}

QByteArray ToANSI(const QByteArray& dos)
{
    QByteArray out(dos);
    for (char& ch : out) {
        const auto b = static_cast<unsigned char>(ch);
        // The inverse moves: 0x80 becomes 0xC0 and 0xE0 becomes 0xF0.
        if (b >= 0x80 && b <= 0xAF) ch = static_cast<char>(b + 0x40);
        else if (b >= 0xE0 && b <= 0xEF) ch = static_cast<char>(b + 0x10);
        else if (b == 0xF0) ch = static_cast<char>(0xA8);
        else if (b == 0xF1) ch = static_cast<char>(0xB8);
        else if (b == 0xFC) ch = static_cast<char>(0xB9);
    }
    return out;
}

// The text versions only chain the code page and the byte maps; they hold no table of their own.
QByteArray to_dos_text(const QString& s) { return to_dos(cp1251::encode(s)); }
QString from_dos_text(const QByteArray& dos) { return cp1251::decode(ToANSI(dos)); }

namespace cp866 {
// A character with no place in 1251 turns into "?" before the byte map, so 866 output has the same
// substitutions.
QByteArray encode(const QString& s) { return to_dos_text(s); }
QString decode(const QByteArray& b) { return from_dos_text(b); }
} // namespace cp866

} // namespace kvp::util
