// A read-only view of styled text (an about box's credits, a read-me): shows
// an attributed string with its fonts, colours, underlines and paragraph
// alignment and indents, and opens the targets of its links with the
// workspace when they are clicked. A link target without a scheme is read
// as a user would type it ("www.example.org" is a web address); the
// workspace refuses every scheme but http, https, mailto and file.
#pragma once

#include "kit/textsystem/AttributedString.h"

#include <QTextBrowser>

namespace kit {

class RichTextView : public QTextBrowser {
    Q_OBJECT
public:
    explicit RichTextView(QWidget* parent = nullptr);

    // Replaces the whole text.
    void setAttributedString(const AttributedString& text);
    const AttributedString& attributedString() const { return text_; }

    // The address a link attribute value stands for (a QUrl, or text read
    // as typed); invalid for anything else.
    static QUrl urlForLink(const QVariant& link);
    // Opens a link as a click does; answers whether the workspace took it.
    bool openLink(const QUrl& url);

private:
    AttributedString text_;
};

} // namespace kit
