/*
 * Gives each value type its D-Bus signature and turns four-character codes into strings and back,
 * one character per byte, so that the two conversions undo each other.
 */
#include "kit/scripting/ClassDescription.h"

namespace kit::scripting {

QString signatureOf(ValueType type)
{
    switch (type) {
    case ValueType::String:
    case ValueType::Code:
        return QStringLiteral("s");
    case ValueType::Number:
        return QStringLiteral("d");
    case ValueType::Integer:
        return QStringLiteral("i");
    case ValueType::Boolean:
        return QStringLiteral("b");
    case ValueType::StringList:
        return QStringLiteral("as");
    case ValueType::Object:
        return QStringLiteral("o");
    case ValueType::ObjectList:
        return QStringLiteral("ao");
    case ValueType::RecordList:
        return QStringLiteral("aa{sv}");
    }
    return QStringLiteral("s");
}

QString codeToString(uint32_t code)
{
    QString s;
    // The highest byte goes first: 0x61626364 gives "abcd". A zero byte still adds a character, so
    // the length is always four.
    for (int shift = 24; shift >= 0; shift -= 8)
        s += QChar(char16_t((code >> shift) & 0xff));
    return s;
}

std::optional<uint32_t> codeFromString(const QString& text)
{
    if (text.size() != 4)
        return std::nullopt;
    uint32_t code = 0;
    for (QChar c : text) {
        // A wider character would spill into the byte of the one before it.
        if (c.unicode() > 0xff)
            return std::nullopt;
        code = (code << 8) | c.unicode();
    }
    return code;
}

} // namespace kit::scripting
