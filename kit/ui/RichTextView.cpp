/*
 * Rebuilds a QTextDocument from an attributed string, one paragraph at a time: the paragraph style
 * becomes the format of a text block, and each attribute run within it is inserted with its own
 * character format. Link values go through urlForLink before they are stored as anchors, so a
 * click delivers an address that is already resolved. That click arrives as anchorClicked and
 * passes through openLink to the workspace, while the browser itself stays on its document.
 */
#include "kit/ui/RichTextView.h"

#include "kit/graphics/Color.h"
#include "kit/textsystem/Font.h"
#include "kit/textsystem/ParagraphStyle.h"
#include "kit/ui/Workspace.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace kit {

namespace {

// Natural alignment, like a value outside the listed cases, ends up as left.
Qt::Alignment qtAlignment(TextAlignment a)
{
    switch (a) {
    case RightTextAlignment:
        return Qt::AlignRight;
    case CenterTextAlignment:
        return Qt::AlignHCenter;
    case JustifiedTextAlignment:
        return Qt::AlignJustify;
    case LeftTextAlignment:
    case NaturalTextAlignment:
        break;
    }
    return Qt::AlignLeft;
}

// An attribute that is missing or of another type sets nothing, so the document's default shows
// through for it.
QTextCharFormat charFormat(const Attributes& a)
{
    QTextCharFormat f;
    const QVariant font = a.value(FontAttributeName);
    // FontPropertiesSpecifiedOnly copies just the properties set explicitly on the QFont.
    if (font.canConvert<Font>())
        f.setFont(font.value<Font>().toQFont(), QTextCharFormat::FontPropertiesSpecifiedOnly);
    const QVariant color = a.value(ForegroundColorAttributeName);
    if (color.canConvert<Color>())
        f.setForeground(color.value<Color>().toQColor());
    const int underline = a.value(UnderlineStyleAttributeName).toInt();
    if (underline != UnderlineStyleNone)
        f.setFontUnderline(true);
    const QUrl link = RichTextView::urlForLink(a.value(LinkAttributeName));
    if (link.isValid()) {
        f.setAnchor(true);
        f.setAnchorHref(link.toString());
    }
    return f;
}

} // namespace

RichTextView::RichTextView(QWidget* parent) : QTextBrowser(parent)
{
    setReadOnly(true);
    // Links are opened here, through the workspace, never loaded inside.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    // Must follow setReadOnly, which sets interaction flags of its own and would replace these.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { openLink(url); });
}

QUrl RichTextView::urlForLink(const QVariant& link)
{
    if (link.typeId() == QMetaType::QUrl)
        return link.toUrl();
    if (link.typeId() != QMetaType::QString)
        return {};
    const QString text = link.toString().trimmed();
    if (text.isEmpty())
        return {};
    // The scheme test matters because a bare file or host name also parses as a valid, relative
    // URL; such text falls through to the guesses below.
    const QUrl url(text, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty())
        return url;
    if (text.contains(QLatin1Char('@')) && !text.contains(QLatin1Char('/')))
        return QUrl(QStringLiteral("mailto:") + text);
    return QUrl::fromUserInput(text);
}

bool RichTextView::openLink(const QUrl& url)
{
    return Workspace::openURL(url);
}

void RichTextView::setAttributedString(const AttributedString& text)
{
    text_ = text;
    auto* doc = document();
    doc->clear();
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    const QString& string = text.string();
    qsizetype i = 0;
    bool firstBlock = true;
    // The bound is inclusive so that a final newline still gives an empty last block: "a\n" runs
    // with i = 0 and then i = 2. An empty string runs once and inserts no block.
    while (i <= string.size()) {
        // One paragraph at a time, so its style reaches its block.
        qsizetype end = i;
        while (end < string.size() && string[end] != QLatin1Char('\n') && string[end] != QChar(0x2029))
            ++end;
        if (!firstBlock)
            cursor.insertBlock();
        firstBlock = false;
        // A blank paragraph inside the string takes the style found at its newline. The empty one
        // after a final newline has no character to ask and keeps the block format insertBlock
        // carried over.
        if (end > i || i < string.size()) {
            const QVariant style = text.attributeAtIndex(ParagraphStyleAttributeName, i < string.size() ? i : 0);
            if (style.canConvert<ParagraphStyle>()) {
                const ParagraphStyle p = style.value<ParagraphStyle>();
                QTextBlockFormat bf;
                bf.setAlignment(qtAlignment(p.alignment()));
                bf.setLeftMargin(p.headIndent());
                // Qt counts the text indent from the left margin, so a head indent of 20 with a
                // first line at 36 gives 16; a hanging first line comes out negative.
                bf.setTextIndent(p.firstLineHeadIndent() - p.headIndent());
                // A tail indent below 0 counts from the trailing edge, one
                // above 0 from the leading edge (the line's width).
                if (p.tailIndent() < 0) {
                    bf.setRightMargin(-p.tailIndent());
                } else if (p.tailIndent() > 0) {
                    // With a viewport of 500 and a document margin of 4 the line is 492 wide, so a
                    // tail indent of 400 leaves a right margin of 92. The width is read once, at
                    // this call.
                    const double width = viewport()->width() - 2 * doc->documentMargin();
                    bf.setRightMargin(std::max(0.0, width - p.tailIndent()));
                }
                cursor.setBlockFormat(bf);
            }
        }
        // The range stops before the separator, whose place insertBlock takes. Run locations count
        // from the start of the whole string, hence mid on the full text.
        text.enumerateAttributes(Range(i, end - i), [&](const Attributes& a, Range r, bool*) {
            cursor.insertText(string.mid(r.location, r.length), charFormat(a));
        });
        if (end >= string.size())
            break;
        i = end + 1;
    }
    cursor.endEditBlock();
}

} // namespace kit
