/*
 * Turns a range of an attributed string into RTF bytes, in two passes over its attribute runs. The
 * first pass gathers font names and colours into tables, because RTF refers to both by number and
 * the tables have to stand ahead of the text. The second walks the text paragraph by paragraph,
 * writing paragraph words when the style changes, then for each run the character words that
 * differ from the run before, then the escaped text. Both passes number fonts and colours through
 * the same lookups, so the body's numbers match the tables. Output goes through a few small
 * emitters that share one flag for the space a control word may need.
 */
#include "kit/textsystem/RTFWriter.h"

#include "kit/graphics/Color.h"
#include "kit/textsystem/Font.h"
#include "kit/textsystem/ParagraphStyle.h"
#include "kit/textsystem/RTFCommon.h"

#include <QHash>
#include <QList>
#include <cmath>
#include <cstdio>
#include <optional>

namespace kit {

namespace {

// Gives the value only when the variant holds exactly T. The type is compared first because
// QVariant::value would otherwise try a conversion or hand back a default-constructed T, which
// would look like a real attribute.
template <typename T>
std::optional<T> valueOf(const Attributes& a, const QString& name)
{
    const QVariant v = a.value(name);
    if (v.isValid() && v.metaType() == QMetaType::fromType<T>())
        return v.value<T>();
    return std::nullopt;
}

// Accepts whatever QVariant can turn into a double, so integer and floating attributes are treated
// alike. NaN and infinity count as absent, since the callers round or cast the result to integers,
// which has no defined result for them.
std::optional<double> numberOf(const Attributes& a, const QString& name)
{
    const QVariant v = a.value(name);
    if (!v.isValid())
        return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

// U+2028 is deliberately not in this set: it breaks a line inside a paragraph and is written as
// \line.
bool isParagraphEnd(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2029);
}

// A colour as the table stores it, 0 to 255 per component. Comparing these rather than the float
// colours lets colours that round to the same bytes share one entry.
struct ColorKey {
    int r, g, b;
    bool operator==(const ColorKey& o) const { return r == o.r && g == o.g && b == o.b; }
};

ColorKey keyOf(const Color& c)
{
    const Color rgb = c.usingSpace(Color::Space::CalibratedRGB);
    auto comp = [](float v) { return int(std::lround(std::clamp(double(v), 0.0, 1.0) * 255.0)); };
    return ColorKey{comp(rgb.redComponent()), comp(rgb.greenComponent()), comp(rgb.blueComponent())};
}

// The character formatting of a run, in the units it is written in.
struct CharFormat {
    // The defaults describe text with no attributes, which is also the state assumed at the start
    // of the body and after \plain. A font of -1 means none, because 0 is a real table index; for
    // the colours 0 does mean none.
    int font = -1;
    long halfPoints = 0;
    bool bold = false;
    bool italic = false;
    int fg = 0;
    int bg = 0;
    int underline = 0;
    int underlineColor = 0;
    int strike = 0;
    long stroke = 0;   // twentieths of a percent of the font size
    int strokeColor = 0;
    // Kept apart from the amount, since an explicit kern of 0 is written differently from no kern
    // at all.
    bool kernSet = false;
    long kernTwips = 0;
    long kernQuarters = 0;
    int superscript = 0;
    long baselineHalfPoints = 0;
    int ligature = -1;   // -1: none given
    bool obliqueSet = false;
    long oblique = 0;    // thousandths
    bool expansionSet = false;
    long expansion = 0;  // thousandths
};

// Good for a single run(): the output, the tables and the current format build up in members and
// are not cleared.
class Writer {
public:
    Writer(const AttributedString& s, Range r) : s_(s), range_(r) {}

    QByteArray run()
    {
        // Has to come before the tables are written. A font or colour first met in the body would
        // get a number that the finished table lacks.
        collectTables();
        // The code page named here is the one the \'hh bytes of writeEscapedText are to be read
        // in, so the two must change together.
        out_ += "{\\rtf1\\ansi\\ansicpg1252\n";
        writeFontTable();
        writeColorTable();
        writeBody();
        out_ += "}";
        return out_;
    }

private:
    // Leaves the word open instead of adding a space at once. A following backslash, brace or
    // semicolon ends it without one, so the space is added by literal() only when plain text comes
    // next.
    void word(const char* w)
    {
        out_ += w;
        needDelimiter_ = true;
    }
    void word(const char* w, long n)
    {
        out_ += w;
        out_ += QByteArray::number(qint64(n));
        needDelimiter_ = true;
    }
    // For output that ends a pending control word by its first character and needs no delimiter
    // after itself.
    void symbol(const char* s)
    {
        out_ += s;
        needDelimiter_ = false;
    }
    // The space belongs to the control word and readers swallow it. Without it, \fs24 before the
    // text "5" would read as \fs245, and a text that begins with a space would lose that space.
    void literal(char c)
    {
        if (needDelimiter_)
            out_ += ' ';
        needDelimiter_ = false;
        out_ += c;
    }

    void writeEscapedText(const QString& text, bool inTable)
    {
        for (QChar qc : text) {
            const char16_t c = qc.unicode();
            if (inTable && c == ';')
                continue;   // ends a font name; no font name holds one
            if (c == '\\' || c == '{' || c == '}') {
                const char esc[3] = {'\\', char(c), 0};
                symbol(esc);
            } else if (!inTable && c == '\n') {
                // A backslash before a raw newline means the same as \par. A newline without the
                // backslash would be ignored by readers.
                symbol("\\\n");
            } else if (!inTable && c == '\t') {
                word("\\tab");
            } else if (!inTable && c == 0x2028) {
                word("\\line");
            } else if (c >= 0x20 && c < 0x7F) {
                // Backslash and braces were dealt with above, so what arrives here can stand as it
                // is.
                literal(char(c));
            } else if (c >= 0x80 && rtf::unicodeToCp1252(c) != 0) {
                // A result of 0 from the lookup means the code page has no such character. U+00E9
                // is byte E9 there and gives \'e9.
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\'%02x", rtf::unicodeToCp1252(c));
                symbol(buf);
            } else {
                // UTF-16 units as signed 16-bit numbers; a surrogate pair
                // is two of them. The '?' is what readers without \u show.
                word("\\u", long(int16_t(c)));
                symbol("?");   // not a letter or digit: it ends the word by itself
            }
        }
    }

    void collectTables()
    {
        // Uses the same conditions as formatOf(), including the font validity test, so that
        // everything formatOf() looks up later is already in the tables.
        s_.enumerateAttributes(range_, [&](const Attributes& a, Range, bool*) {
            if (auto f = valueOf<Font>(a, FontAttributeName); f && f->isValid())
                fontIndex(*f);
            for (const QString* name : {&ForegroundColorAttributeName, &BackgroundColorAttributeName,
                                        &StrokeColorAttributeName, &UnderlineColorAttributeName}) {
                if (auto c = valueOf<Color>(a, *name))
                    colorIndex(*c);
            }
        });
    }

    // Finds or adds the name and returns its position, which is the N of \fN. Size is not part of
    // the key: the same font at 12 and 14 points shares one entry, and \fs tells them apart.
    int fontIndex(const Font& f)
    {
        const QString name = f.fontName();
        const int i = fontNames_.indexOf(name);
        if (i >= 0)
            return i;
        fontNames_.append(name);
        return int(fontNames_.size() - 1);
    }

    // Finds or adds the colour and returns a number counted from 1, because entry 0 of the written
    // table is the empty one that stands for the default colour. The first colour gathered is
    // therefore \cf1.
    int colorIndex(const Color& c)
    {
        const ColorKey k = keyOf(c);
        for (qsizetype i = 0; i < colors_.size(); ++i) {
            if (colors_[i] == k)
                return int(i + 1);
        }
        colors_.append(k);
        return int(colors_.size());
    }

    // Guesses the RTF family from the name, first match winning; a reader without the font can use
    // it to choose a substitute. Unrecognised names get \fnil, which claims nothing.
    static const char* familyClass(const QString& name)
    {
        const QString n = name.toLower();
        if (n.startsWith(QLatin1String("helvetica")) || n.startsWith(QLatin1String("arial"))
            || n.startsWith(QLatin1String("dejavusans")) || n.startsWith(QLatin1String("lucida")))
            return "\\fswiss";
        if (n.startsWith(QLatin1String("times")) || n.startsWith(QLatin1String("dejavuserif"))
            || n.startsWith(QLatin1String("georgia")))
            return "\\froman";
        if (n.startsWith(QLatin1String("courier")) || n.contains(QLatin1String("mono")))
            return "\\fmodern";
        return "\\fnil";
    }

    void writeFontTable()
    {
        // With no names gathered, no run has a usable font, so the body writes no \f that would
        // need the table.
        if (fontNames_.isEmpty())
            return;
        out_ += "{\\fonttbl";
        for (qsizetype i = 0; i < fontNames_.size(); ++i) {
            // One entry comes out as \f0\fswiss\fcharset0 Helvetica; where the space is the
            // delimiter left pending by \fcharset. The semicolon ends the entry.
            word("\\f", long(i));
            word(familyClass(fontNames_[i]));
            word("\\fcharset", 0);
            writeEscapedText(fontNames_[i], true);
            symbol(";");
        }
        out_ += "}\n";
        needDelimiter_ = false;
    }

    void writeColorTable()
    {
        if (colors_.isEmpty())
            return;
        // The semicolon straight after \colortbl is the empty entry 0. It lets \cf0 and \cb0 go
        // back to the default colour, and is why colorIndex() counts from 1. A table holding just
        // red reads {\colortbl;\red255\green0\blue0;}.
        out_ += "{\\colortbl;";
        for (const ColorKey& k : colors_) {
            word("\\red", k.r);
            word("\\green", k.g);
            word("\\blue", k.b);
            symbol(";");
        }
        out_ += "}\n";
        needDelimiter_ = false;
    }

    // Starts from \pard, which resets paragraph properties, so values at their default can be left
    // out and nothing lingers from the paragraph before. Without a style, \pard alone is the whole
    // result.
    void writeParagraphStyle(const std::optional<ParagraphStyle>& p)
    {
        word("\\pard");
        if (!p)
            return;
        for (const TextTab& t : p->tabStops()) {
            // The kind of a tab is a prefix to the \tx that follows, so it has to be written
            // first. A left tab has no prefix.
            switch (t.type) {
            case RightTabStopType: word("\\tqr"); break;
            case CenterTabStopType: word("\\tqc"); break;
            case DecimalTabStopType: word("\\tqdec"); break;
            default: break;
            }
            word("\\tx", rtf::toTwips(t.location));
        }
        if (p->headIndent() != 0)
            word("\\li", rtf::toTwips(p->headIndent()));
        // RTF measures the first line from \li, while the style measures both from the margin. A
        // head indent of 36 points with a first line at 18 gives \li720\fi-360.
        if (p->firstLineHeadIndent() != p->headIndent())
            word("\\fi", rtf::toTwips(p->firstLineHeadIndent() - p->headIndent()));
        // A trailing-margin indent (<= 0) is RTF's right indent; a positive
        // one (from the leading margin) is written as a negative right indent.
        if (p->tailIndent() != 0)
            word("\\ri", rtf::toTwips(-p->tailIndent()));
        if (p->paragraphSpacingBefore() != 0)
            word("\\sb", rtf::toTwips(p->paragraphSpacingBefore()));
        if (p->paragraphSpacing() != 0)
            word("\\sa", rtf::toTwips(p->paragraphSpacing()));
        // With \slmult1, \sl counts in 240ths of a single line, so a multiple of 1.5 is written as
        // \sl360. A multiple of 0 means none is set.
        if (p->lineHeightMultiple() != 0) {
            word("\\sl", std::lround(double(p->lineHeightMultiple()) * 240.0));
            word("\\slmult", 1);
        }
        if (p->minimumLineHeight() != 0)
            word("\\slminimum", rtf::toTwips(p->minimumLineHeight()));
        if (p->maximumLineHeight() != 0)
            word("\\slmaximum", rtf::toTwips(p->maximumLineHeight()));
        if (p->lineSpacing() != 0)
            word("\\slleading", rtf::toTwips(p->lineSpacing()));
        if (p->defaultTabInterval() != 0)
            word("\\pardeftab", rtf::toTwips(p->defaultTabInterval()));
        switch (p->baseWritingDirection()) {
        case WritingDirectionLeftToRight: word("\\ltrpar"); break;
        case WritingDirectionRightToLeft: word("\\rtlpar"); break;
        default: word("\\pardirnatural"); break;
        }
        switch (p->alignment()) {
        case RightTextAlignment: word("\\qr"); break;
        case CenterTextAlignment: word("\\qc"); break;
        case JustifiedTextAlignment: word("\\qj"); break;
        case LeftTextAlignment: word("\\ql"); break;
        default:
            // \ql goes first as the fallback: a reader that does not know \qnatural skips it and
            // stays left aligned, while one that does takes the later word.
            word("\\ql");
            word("\\qnatural");
            break;
        }
    }

    // Reduces a run's attributes to the rounded units of the output, so that writeFormat()
    // compares what would be written and a difference too small to show causes no words. Missing
    // or wrongly typed attributes keep their defaults.
    CharFormat formatOf(const Attributes& a)
    {
        CharFormat f;
        if (auto font = valueOf<Font>(a, FontAttributeName); font && font->isValid()) {
            f.font = fontIndex(*font);
            // \fs counts half points, so 12.5 points becomes 25.
            f.halfPoints = std::lround(font->pointSize() * 2.0);
            f.bold = font->isBold();
            f.italic = font->isItalic();
        }
        if (auto c = valueOf<Color>(a, ForegroundColorAttributeName))
            f.fg = colorIndex(*c);
        if (auto c = valueOf<Color>(a, BackgroundColorAttributeName))
            f.bg = colorIndex(*c);
        if (auto c = valueOf<Color>(a, UnderlineColorAttributeName))
            f.underlineColor = colorIndex(*c);
        if (auto c = valueOf<Color>(a, StrokeColorAttributeName))
            f.strokeColor = colorIndex(*c);
        if (auto v = numberOf(a, UnderlineStyleAttributeName))
            f.underline = int(*v);
        if (auto v = numberOf(a, StrikethroughStyleAttributeName))
            f.strike = int(*v);
        if (auto v = numberOf(a, StrokeWidthAttributeName))
            f.stroke = rtf::toTwips(*v);
        if (auto v = numberOf(a, KernAttributeName)) {
            // The same kern is held in two units: \expndtw takes twips and the older \expnd takes
            // quarter points, so 1.5 points is 6 quarters.
            f.kernSet = true;
            f.kernTwips = rtf::toTwips(*v);
            f.kernQuarters = std::lround(*v * 4.0);
        }
        if (auto v = numberOf(a, SuperscriptAttributeName))
            f.superscript = int(*v);
        if (auto v = numberOf(a, BaselineOffsetAttributeName))
            f.baselineHalfPoints = std::lround(*v * 2.0);
        if (auto v = numberOf(a, LigatureAttributeName))
            f.ligature = std::max(0, int(*v));
        if (auto v = numberOf(a, ObliquenessAttributeName)) {
            f.obliqueSet = true;
            f.oblique = std::lround(*v * 1000.0);
        }
        if (auto v = numberOf(a, ExpansionAttributeName)) {
            f.expansionSet = true;
            f.expansion = std::lround(*v * 1000.0);
        }
        return f;
    }

    // Styles other than none, double and thick fall back to a plain single underline.
    void writeUnderline(int u)
    {
        if (u == 0)
            word("\\ulnone");
        else if (u == UnderlineStyleDouble)
            word("\\uldb");
        else if (u == UnderlineStyleThick)
            word("\\ulth");
        else
            word("\\ul");
    }

    // Levels of one are written without a number; deeper ones carry it, so 2 gives \super2 and -2
    // gives \sub2. The sign is carried by the word, never by the number.
    void writeSuperscript(int s)
    {
        if (s == 0)
            word("\\nosupersub");
        else if (s == 1)
            word("\\super");
        else if (s > 0)
            word("\\super", s);
        else if (s == -1)
            word("\\sub");
        else
            word("\\sub", -s);
    }

    void writeBaseline(long halfPoints)
    {
        if (halfPoints >= 0)
            word("\\up", halfPoints);
        else
            word("\\dn", -halfPoints);
    }

    // \kerning is what tells an explicit kern of 0 from no kern, as \expnd and \expndtw are 0 in
    // both cases. The finer \expndtw follows \expnd, so a reader that knows both ends with the
    // more exact value.
    void writeKern(const CharFormat& f)
    {
        if (f.kernSet) {
            word("\\expnd", f.kernQuarters);
            word("\\expndtw", f.kernTwips);
            word("\\kerning", 0);
        } else {
            word("\\expnd", 0);
            word("\\expndtw", 0);
            word("\\kerning", 1);
        }
    }

    // Writes what changes from cur to next; where an attribute disappears
    // that RTF can only drop by resetting, \plain and the whole format.
    void writeFormat(const CharFormat& next)
    {
        CharFormat& cur = current_;
        const bool needPlain = (cur.font >= 0 && next.font < 0) || (cur.ligature >= 0 && next.ligature < 0)
            || (cur.obliqueSet && !next.obliqueSet) || (cur.expansionSet && !next.expansionSet);
        if (needPlain) {
            word("\\plain");
            // \plain clears the attributes that are staying as well. Resetting the record to match
            // makes the comparisons below write those again.
            cur = CharFormat();
        }
        if (next.font >= 0 && (next.font != cur.font || next.halfPoints != cur.halfPoints || cur.font < 0)) {
            word("\\f", next.font);
            word("\\fs", next.halfPoints);
        }
        // A run without a font has neither trait set, and losing a font has already gone through
        // \plain, so there is nothing to switch off outside this block.
        if (next.font >= 0) {
            // The font name carries the traits; \b and \i repeat them for
            // readers that go by the flags.
            if (next.bold != cur.bold)
                next.bold ? word("\\b") : word("\\b", 0);
            if (next.italic != cur.italic)
                next.italic ? word("\\i") : word("\\i", 0);
        }
        if (next.fg != cur.fg)
            word("\\cf", next.fg);
        if (next.bg != cur.bg)
            word("\\cb", next.bg);
        if (next.underline != cur.underline)
            writeUnderline(next.underline);
        if (next.underlineColor != cur.underlineColor)
            word("\\ulc", next.underlineColor);
        if (next.strike != cur.strike) {
            if (next.strike == UnderlineStyleDouble)
                word("\\striked", 1);
            else
                next.strike ? word("\\strike") : word("\\strike", 0);
        }
        if (next.stroke != cur.stroke) {
            word("\\outl", 0);
            word("\\strokewidth", next.stroke);
        }
        if (next.strokeColor != cur.strokeColor)
            word("\\strokec", next.strokeColor);
        if (next.kernSet != cur.kernSet || next.kernTwips != cur.kernTwips)
            writeKern(next);
        if (next.superscript != cur.superscript)
            writeSuperscript(next.superscript);
        if (next.baselineHalfPoints != cur.baselineHalfPoints)
            writeBaseline(next.baselineHalfPoints);
        // An explicit 0 after a run without the attribute is still written, because the recorded
        // value is then -1.
        if (next.ligature >= 0 && next.ligature != cur.ligature)
            word("\\cocoaligature", next.ligature);
        // The flag is tested as well as the amount, so an explicit 0 is not mistaken for the
        // attribute being absent. The expansion below works the same way.
        if (next.obliqueSet && (!cur.obliqueSet || next.oblique != cur.oblique))
            word("\\obliqueness", next.oblique);
        if (next.expansionSet && (!cur.expansionSet || next.expansion != cur.expansion))
            word("\\expansion", next.expansion);
        // Runs are not wrapped in groups, so formatting stays in force until changed, even across
        // \pard. This record must therefore follow each run in text order, or the next comparison
        // starts from a state the reader is not in.
        cur = next;
    }

    // Cuts the range into paragraphs, each including its separator: "a\nb" gives [0,2) and [2,3).
    // At least one character is consumed per round, so the loop ends, and an empty range writes
    // nothing.
    void writeBody()
    {
        const QString& str = s_.string();
        const qsizetype end = range_.maxRange();
        qsizetype p = range_.location;
        bool first = true;
        std::optional<ParagraphStyle> prevStyle;
        while (p < end) {
            qsizetype q = p;
            while (q < end && !isParagraphEnd(str.at(q)))
                ++q;
            if (q < end)
                ++q;   // the separator belongs to its paragraph
            // The style at the paragraph's first character within the range is used for the whole
            // paragraph.
            const QVariant pv = s_.attributeAtIndex(ParagraphStyleAttributeName, p);
            std::optional<ParagraphStyle> style;
            if (pv.isValid() && pv.metaType() == QMetaType::fromType<ParagraphStyle>())
                style = pv.value<ParagraphStyle>();
            // Paragraph properties carry over to the next paragraph, so an unchanged style is not
            // repeated. The first flag is needed because a first paragraph without a style equals
            // the empty prevStyle and would otherwise get no \pard.
            if (first || style != prevStyle) {
                if (!first)
                    out_ += '\n';
                writeParagraphStyle(style);
                // A bare newline is ignored as text but does end the last control word, so the
                // pending delimiter is dropped. A space added after it would show up in the text.
                out_ += '\n';
                needDelimiter_ = false;
                prevStyle = style;
                first = false;
            }
            // Limited to this paragraph, so a run that spans two paragraphs is visited once in
            // each. The second visit finds no change and writes no character words.
            s_.enumerateAttributes(Range(p, q - p), [&](const Attributes& a, Range r, bool*) {
                writeFormat(formatOf(a));
                // The attachment itself is not written, so its placeholder character is removed
                // too. In runs without the attribute the same character is kept as ordinary text.
                const bool hasAttachment = a.contains(AttachmentAttributeName);
                QString text = str.mid(r.location, r.length);
                if (hasAttachment)
                    text.remove(AttachmentCharacter);
                writeEscapedText(text, false);
            });
            p = q;
        }
    }

    // Held by reference, so the string has to outlive the Writer.
    const AttributedString& s_;
    Range range_;
    QByteArray out_;
    // Position in this list is the font number, so names may be appended but not reordered or
    // removed once handed out.
    QStringList fontNames_;
    QList<ColorKey> colors_;
    CharFormat current_;
    // True while the output ends in a control word that plain text would run into. Code that
    // appends to out_ directly has to keep it right itself.
    bool needDelimiter_ = false;
};

} // namespace

// Clamps the range to the string instead of failing. For a string of length 10, (8, 5) becomes (8,
// 2) and (-3, 5) becomes (0, 5): a negative start moves to 0 without shortening the length. The
// start is clamped first because the length limit depends on it.
QByteArray RTFWriter::RTFFromRange(const AttributedString& string, Range range)
{
    const qsizetype loc = std::clamp<qsizetype>(range.location, 0, string.length());
    const qsizetype len = std::clamp<qsizetype>(range.length, 0, string.length() - loc);
    Writer w(string, Range(loc, len));
    return w.run();
}

QByteArray RTFWriter::write(const AttributedString& string)
{
    return RTFFromRange(string, Range(0, string.length()));
}

} // namespace kit
