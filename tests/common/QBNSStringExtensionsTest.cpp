/*
 * Checks three string helpers against tables: literal replacement, comparison without regard to
 * case, and the search for line breaks. The tables hold UTF-8 literals where characters beyond
 * ASCII matter, and the loops decode them before the call.
 */
#include "common/QBNSStringExtensions.h"

#include <gtest/gtest.h>

namespace {

struct ReplaceCase {
    const char* text;
    const char* search;
    const char* replacement;
    const char* expected;
};

TEST(QBNSStringExtensions, StringByReplacing)
{
    // Matches are taken from left to right without overlap. In "aaa" the first two letters become
    // "b" and the search goes on at the third, which alone is no match, so the result is "ba".
    const ReplaceCase cases[] = {
        // The inserted text is never searched again.
        {"banana", "a", "aa", "baanaanaa"},
        {"banana", "x", "y", "banana"},
        {"aaa", "aa", "b", "ba"},
        {"quillmark and quillmark", "quillmark", "Quillmark", "Quillmark and Quillmark"},
        {"Quillmark", "quillmark", "X", "Quillmark"}, // case-sensitive
        {"abc", "abc", "", ""},
        {"abc", "", "x", "abc"}, // an empty search string changes nothing
        {"", "a", "b", ""},
        {"x.y.z", ".", "..", "x..y..z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stringByReplacing(QString::fromUtf8(c.text), QString::fromUtf8(c.search),
                                    QString::fromUtf8(c.replacement)),
                  QString::fromUtf8(c.expected))
            << c.text << " / " << c.search << " -> " << c.replacement;
    }
}

TEST(QBNSStringExtensions, IsEqualToStringIgnoreCase)
{
    const struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"TRUE", "true", true},  {"Template mode", "template MODE", true}, {"", "", true},
        {"true", "truе", false}, // Cyrillic e
        {"abc", "abcd", false},  {"Ä", "ä", true},
    };
    // Decoding as UTF-8 makes "Ä" one character that can be folded to "ä"; read as Latin-1 it
    // would be two unrelated ones.
    for (const auto& c : cases)
        EXPECT_EQ(isEqualToStringIgnoreCase(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.equal) << c.a << " " << c.b;
}

TEST(QBNSStringExtensions, ContainsCR)
{
    // Line feed and carriage return count as breaks, while the Unicode line separator U+2028 does
    // not.
    const struct {
        QString text;
        bool breaks;
    } cases[] = {
        {QStringLiteral("one line"), false}, {QStringLiteral("a\nb"), true}, {QStringLiteral("a\rb"), true},
        {QStringLiteral("\n"), true},        {QString(), false},             {QString(QChar(0x2028)), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(containsCR(c.text), c.breaks) << c.text.toStdString();
}

} // namespace
