/*
 * Checks how a rich text view turns an attributed string into a Qt text document and where its
 * link clicks go. Formats are read back from the document, and a recording handler takes the place
 * of the desktop so that no browser opens.
 */
#include "kit/graphics/Color.h"
#include "kit/textsystem/Font.h"
#include "kit/textsystem/ParagraphStyle.h"
#include "kit/ui/RichTextView.h"
#include "kit/ui/Workspace.h"

#include <QTextBlock>
#include <QTextDocument>

using namespace kit;

TEST(RichTextView, LinkTargetsAsAddresses)
{
    struct Case { QVariant link; QString url; };
    const std::vector<Case> cases = {
        {QStringLiteral("https://example.org/a"), "https://example.org/a"},
        {QStringLiteral("www.example.org"), "http://www.example.org"},
        {QStringLiteral("someone@example.org"), "mailto:someone@example.org"},
        {QUrl(QStringLiteral("mailto:a@b.c")), "mailto:a@b.c"},
        {QStringLiteral("  "), ""},
        {QVariant(42), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RichTextView::urlForLink(c.link).toString(), c.url) << c.link.toString().toStdString();
}

TEST(RichTextView, ShowsRunsAndOpensLinksThroughTheWorkspace)
{
    MutableAttributedString text(QStringLiteral("Made with Qt.\nSecond"));
    // Ranges are start and length: 10 and 2 cover "Qt", and 14 and 6 below cover "Second", just
    // after the newline at 13.
    text.addAttribute(LinkAttributeName, QStringLiteral("https://www.qt.io"), Range(10, 2));
    text.addAttribute(ForegroundColorAttributeName, QVariant::fromValue(Color::blueColor()), Range(10, 2));
    text.addAttribute(UnderlineStyleAttributeName, int(UnderlineStyleSingle), Range(10, 2));
    ParagraphStyle centred;
    centred.setAlignment(CenterTextAlignment);
    text.addAttribute(ParagraphStyleAttributeName, QVariant::fromValue(centred), Range(14, 6));

    RichTextView view;
    view.resize(300, 200);
    view.setAttributedString(text);
    QTextDocument* doc = view.document();
    EXPECT_EQ(doc->toPlainText(), QStringLiteral("Made with Qt.\nSecond"));
    EXPECT_EQ(doc->blockCount(), 2);
    EXPECT_EQ(doc->findBlockByNumber(1).blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);

    QTextCursor cursor(doc);
    // charFormat() describes the character before the cursor, so position 11 reads the "Q" at
    // index 10.
    cursor.setPosition(11);
    const QTextCharFormat f = cursor.charFormat();
    EXPECT_TRUE(f.isAnchor());
    EXPECT_EQ(f.anchorHref(), QStringLiteral("https://www.qt.io"));
    EXPECT_TRUE(f.fontUnderline());
    EXPECT_EQ(f.foreground().color(), Color::blueColor().toQColor());

    std::vector<QUrl> opened;
    Workspace::setOpenURLHandlerForTesting([&](const QUrl& u) {
        opened.push_back(u);
        return true;
    });
    emit view.anchorClicked(QUrl(f.anchorHref()));
    // Schemes the workspace refuses never reach the desktop.
    emit view.anchorClicked(QUrl(QStringLiteral("javascript:alert(1)")));
    // The handler is static and captures a local vector, so it must be removed before this test
    // returns.
    Workspace::setOpenURLHandlerForTesting({});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://www.qt.io")));
}
