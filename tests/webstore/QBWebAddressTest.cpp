// The address rules of the web views, apart from the engine.
#include "plugins/webstore/QBWebAddress.h"

#include <gtest/gtest.h>

namespace {

using Decision = QBWebAddress::Decision;

TEST(WebAddress, TheQueryGoesIntoTheAddressBeforeAnyFragment)
{
    struct Case {
        const char* label;
        QString address;
        QString lang;
        QString version;
        QString expected;
    };
    // Values are percent-encoded as UTF-8. The & in "3.0 beta&x" has to become %26, or the x would
    // begin a parameter of its own.
    const std::vector<Case> cases = {
        {"no query", "http://h/store.html", "en", "3.0", "http://h/store.html?lang=en&qmversion=3.0"},
        {"a query", "http://h/s.pl?vendor=Z&code=1", "en", "3.0", "http://h/s.pl?vendor=Z&code=1&lang=en&qmversion=3.0"},
        {"a fragment", "http://h/s.html#cart", "en", "3.0", "http://h/s.html?lang=en&qmversion=3.0#cart"},
        {"a query and a fragment", "http://h/s?a=1#x", "de", "3.0", "http://h/s?a=1&lang=de&qmversion=3.0#x"},
        {"a bare question mark", "http://h/s.html?", "en", "3.0", "http://h/s.html?lang=en&qmversion=3.0"},
        {"a query ending in &", "http://h/s?a=1&", "en", "3.0", "http://h/s?a=1&lang=en&qmversion=3.0"},
        {"non-ASCII values", "http://h/s", "日本", "3.0", "http://h/s?lang=%E6%97%A5%E6%9C%AC&qmversion=3.0"},
        {"a version with a space", "http://h/s", "en", "3.0 beta&x", "http://h/s?lang=en&qmversion=3.0%20beta%26x"},
    };
    for (const Case& c : cases) {
        // EXPECT_EQ lets the loop go on after a mismatch, so the label is what tells which row
        // failed.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(QBWebAddress::addressWithQuery(c.address, c.lang, c.version), c.expected);
    }
}

// The setting wins only while the first argument is false and the setting is not empty; the four
// calls cover each combination of the two.
TEST(WebAddress, TheSettingReplacesTheStoreAddressOnTheFirstLoadOnly)
{
    const QString store = "http://h/store.html";
    const QString setting = "http://other/store.html";
    EXPECT_EQ(QBWebAddress::loadAddress(false, store, setting), setting);
    EXPECT_EQ(QBWebAddress::loadAddress(false, store, QString()), store);
    EXPECT_EQ(QBWebAddress::loadAddress(true, store, setting), store);
    EXPECT_EQ(QBWebAddress::loadAddress(true, store, QString()), store);
}

// The marker counts only as a whole, literally written query item of an http address. A longer
// value, an encoded equals sign, https, and the same words in the path or fragment must not match.
TEST(WebAddress, TheMarkerIsFoundAndRemovedExactly)
{
    struct Case {
        const char* label;
        QString url;
        bool marked;
        QString cleaned; // when marked
    };
    // Removal also takes the separator that would be left over: the following & for a first item,
    // the preceding & for a later one, and the ? when nothing remains. One call removes one
    // marker, so a second one survives.
    const std::vector<Case> cases = {
        {"alone", "http://h/p?linktype=ext", true, "http://h/p"},
        {"first", "http://h/p?linktype=ext&a=1&b=2", true, "http://h/p?a=1&b=2"},
        {"middle", "http://h/p?a=1&linktype=ext&b=2", true, "http://h/p?a=1&b=2"},
        {"last", "http://h/p?a=1&linktype=ext", true, "http://h/p?a=1"},
        {"twice: the first goes", "http://h/p?linktype=ext&a=1&linktype=ext", true, "http://h/p?a=1&linktype=ext"},
        {"with a fragment", "http://h/p?linktype=ext&a=1#top", true, "http://h/p?a=1#top"},
        {"encoded neighbours stay encoded", "http://h/p?q=a%26b&linktype=ext&r=%C3%A9", true,
         "http://h/p?q=a%26b&r=%C3%A9"},
        {"linktype=external", "http://h/p?linktype=external", false, ""},
        {"https", "https://h/p?linktype=ext", false, ""},
        {"encoded marker", "http://h/p?linktype%3Dext", false, ""},
        {"in the path", "http://h/linktype=ext", false, ""},
        {"in the fragment", "http://h/p#linktype=ext", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QUrl url(c.url);
        EXPECT_EQ(QBWebAddress::hasExternalMarker(url), c.marked);
        // Unmarked rows leave the cleaned address empty, so it is not compared. FullyEncoded keeps
        // %C3%A9 in the string, where the default formatting would show the decoded letter and
        // hide a change of encoding.
        if (c.marked)
            EXPECT_EQ(QBWebAddress::removingExternalMarker(url).toString(QUrl::FullyEncoded), c.cleaned);
    }
}

// The rows fix an order of precedence. A scheme outside the accepted ones is refused even when the
// navigation leads away or names a disk image; next, leading away or ending in .dmg sends the
// address to the browser; the rest is used in place. The ending is compared with case and over the
// query too, so get?file=app.dmg counts and app.DMG does not.
TEST(WebAddress, NavigationsGoWhereTheyBelong)
{
    struct Case {
        const char* label;
        QString url;
        bool away;
        Decision decision;
    };
    const std::vector<Case> cases = {
        {"an ordinary page", "http://h/p.html", false, Decision::Use},
        {"https", "https://h/p.html", false, Decision::Use},
        {"no address", "", false, Decision::Use},
        {"away", "http://h/p.html", true, Decision::OpenInBrowser},
        {"a disk image", "http://h/files/app.dmg", false, Decision::OpenInBrowser},
        {"a disk image in upper case", "http://h/files/app.DMG", false, Decision::Use},
        {"a disk image name in the query", "http://h/get?file=app.dmg", false, Decision::OpenInBrowser},
        {"away to mail", "mailto:a@example.org", true, Decision::Refuse},
        {"a disk image on disk", "file:///tmp/app.dmg", false, Decision::Refuse},
        {"mail", "mailto:a@example.org", false, Decision::Refuse},
        {"a file", "file:///etc/passwd", false, Decision::Refuse},
        {"another scheme", "ftp://h/p", false, Decision::Refuse},
        {"the engine's blank page", "about:blank", false, Decision::Use},
        {"inline data", "data:text/html,hi", false, Decision::Use},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(QBWebAddress::navigationDecision(QUrl(c.url), c.away), c.decision);
    }
}

TEST(WebAddress, OnlyWebAddressesAreLoaded)
{
    EXPECT_TRUE(QBWebAddress::isWebAddress(QUrl("http://h/p")));
    EXPECT_TRUE(QBWebAddress::isWebAddress(QUrl("https://h/p")));
    EXPECT_FALSE(QBWebAddress::isWebAddress(QUrl("file:///etc/passwd")));
    EXPECT_FALSE(QBWebAddress::isWebAddress(QUrl("http:///nohost")));
    EXPECT_FALSE(QBWebAddress::isWebAddress(QUrl("javascript:alert(1)")));
    EXPECT_FALSE(QBWebAddress::isWebAddress(QUrl()));
}

} // namespace
