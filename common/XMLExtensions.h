// Byte and string helpers for reading and writing the application's XML:
// whitespace tests for collected character data, and escaping of every value
// the writers put into data.xml and the other XML files.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Bytes of character data: true for empty data, else true exactly when every
// byte is a tab, line feed, carriage return or space. All bytes are examined,
// so text that only begins with a long run of blanks is still kept.
bool isWhitespace(const QByteArray& bytes);

// True for a string made only of tabs, line feeds, carriage returns and
// spaces (true for the empty string).
bool isWhitespace(const QString& string);

// True for a UTF-16 unit that escapeString() replaces or drops: the five XML
// specials, the carriage return (kept through a character reference, since a
// reader turns a literal one into a line feed), and the units XML 1.0 does not
// allow at all (C0 controls other than tab, line feed and carriage return,
// U+FFFE and U+FFFF). Surrogates are judged in pairs by needsEscaping().
bool charNeedsEscaping(char16_t unit);

// True when escapeString() would change the string; this also covers lone
// surrogates, which no XML document may hold.
bool needsEscaping(const QString& string);

// The replacement for one unit: "&amp;", "&lt;", "&gt;", "&quot;", "&apos;",
// "&#13;" for a carriage return; an empty string for every other unit (a
// forbidden unit is thus dropped).
QString escapeStringFor(char16_t unit);

// The string ready to stand in XML text or an attribute value. When nothing
// needs escaping the same string (sharing its data) is answered; otherwise
// a new one with the specials replaced and forbidden characters dropped, so
// that whatever a user typed, the written file can always be read back.
QString escapeString(const QString& string);

// Appends escapeString(QString::fromUtf8(utf8)).toUtf8() to `out`, byte for
// byte, without going through UTF-16 when the bytes are all ASCII (RTF is).
void appendEscapedUtf8(QByteArray& out, QByteArrayView utf8);

// escapeString for an attribute value: a reader normalises a literal line
// feed or tab inside an attribute to a space, so they are written as "&#10;"
// and "&#9;" as well and come back as they were.
QString escapeAttributeString(const QString& string);
