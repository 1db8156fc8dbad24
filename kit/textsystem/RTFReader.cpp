/*
 * Turns RTF bytes into an attributed string or bare text in one forward pass. Parser::run() checks
 * the opening signature and calls step() until the outer group closes or input ends; step() sends
 * braces, control words, symbols and raw bytes to their handlers. Formatting lives in a stack of
 * group states, copied on an opening brace and dropped on a closing one. Bytes wait in pending_
 * until decoded, decoded text gathers into runs, and runs wait in segments_ until the paragraph
 * ends, since its style is known only then. Flush pending bytes before changing any formatting.
 */
#include "kit/textsystem/RTFReader.h"

#include "kit/graphics/Color.h"
#include "kit/textsystem/Font.h"
#include "kit/textsystem/FontManager.h"
#include "kit/textsystem/ParagraphStyle.h"
#include "kit/textsystem/RTFCommon.h"

#include <QHash>
#include <QList>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kit {

namespace {

// ---------------------------------------------------------------------------
// Keywords

enum class Kw {
    // Lookups that find nothing fall back to this. controlWord() ignores such a word, or skips its
    // whole group when \* came before it.
    Unknown,
    // destinations
    FontTable, ColorTable, SkipDestination, NeXTGraphic,
    // document
    Ansi, Mac, Pc, Pca, AnsiCodePage, DefaultFont,
    // fonts and colours
    Font, FontCharset, Red, Green, Blue,
    // character formatting
    Plain, FontSize, Bold, Italic, ForeColor, BackColor, Highlight, Underline, UnderlineNone,
    UnderlineDouble, UnderlineThick, UnderlineColor, Strike, StrikeDouble, Outline, StrokeWidth,
    StrokeColor, Expand, ExpandTwips, Kerning, Super, Sub, NoSuperSub, Up, Down, Ligature,
    Obliqueness, Expansion,
    // paragraph formatting
    Pard, AlignLeft, AlignRight, AlignCenter, AlignJustified, AlignNatural, LeftIndent,
    FirstIndent, RightIndent, SpaceBefore, SpaceAfter, LineSpacing, LineMultiple, LineMinimum,
    LineMaximum, LineLeading, TabPosition, TabRight, TabCenter, TabDecimal, TabBar, ParDefTab,
    DirNatural, DirLtr, DirRtl,
    // special characters
    Par, Line, Tab, Emdash, Endash, Emspace, Enspace, Qmspace, Bullet, LQuote, RQuote, LDblQuote,
    RDblQuote, Zwj, Zwnj, LtrMark, RtlMark,
    // unicode and binary
    Unicode, UnicodeSkip, Bin,
};

// Maps keyword spellings to actions. The table is built on the first call and kept. Lookup is case
// sensitive, and several spellings may share one value, as li and lin do.
const QHash<QByteArray, Kw>& keywords()
{
    static const QHash<QByteArray, Kw> table = [] {
        QHash<QByteArray, Kw> t;
        t.insert("fonttbl", Kw::FontTable);
        t.insert("colortbl", Kw::ColorTable);
        // Groups whose content is not body text. They are skipped with or without a leading \*,
        // and nested groups inherit the skip because pushGroup() copies the destination.
        for (const char* d : {"stylesheet", "info", "pict", "object", "header", "headerl", "headerr", "headerf",
                              "footer", "footerl", "footerr", "footerf", "footnote", "annotation", "fldinst",
                              "xe", "tc", "txe", "rxe", "bkmkstart", "bkmkend", "themedata",
                              "colorschememapping", "datastore", "latentstyles", "listtable",
                              "listoverridetable", "rsidtbl", "generator", "filetbl", "revtbl", "pgdsctbl",
                              "nonshppict", "shp", "shpinst", "sp", "sn", "sv", "comment", "author", "title",
                              "subject", "keywords", "operator", "doccomm", "company", "objdata", "objclass",
                              "result", "ftnsep", "ftnsepc", "ftncn", "aftnsep", "aftnsepc", "aftncn",
                              "template", "userprops", "xmlnstbl", "mmathPr", "wgrffmtfilter", "fchars",
                              "lchars", "protusertbl", "docvar", "pn", "atnid", "atnauthor", "atrfstart",
                              "atrfend", "atndate", "atnref", "expandedcolortbl"})
            t.insert(d, Kw::SkipDestination);
        t.insert("NeXTGraphic", Kw::NeXTGraphic);
        t.insert("ansi", Kw::Ansi);
        t.insert("mac", Kw::Mac);
        t.insert("pc", Kw::Pc);
        t.insert("pca", Kw::Pca);
        t.insert("ansicpg", Kw::AnsiCodePage);
        t.insert("deff", Kw::DefaultFont);
        t.insert("f", Kw::Font);
        t.insert("fcharset", Kw::FontCharset);
        t.insert("red", Kw::Red);
        t.insert("green", Kw::Green);
        t.insert("blue", Kw::Blue);
        t.insert("plain", Kw::Plain);
        t.insert("fs", Kw::FontSize);
        t.insert("b", Kw::Bold);
        t.insert("i", Kw::Italic);
        t.insert("cf", Kw::ForeColor);
        t.insert("cb", Kw::BackColor);
        t.insert("chcbpat", Kw::BackColor);
        t.insert("highlight", Kw::Highlight);
        // These variants are read as a plain single underline. The list also holds ulth, so the
        // separate ulth insert must stay after this loop: a later insert replaces the earlier
        // value.
        for (const char* u : {"ul", "uld", "uldash", "uldashd", "uldashdd", "ulhwave", "ulldash", "ulth",
                              "ulthd", "ulthdash", "ulthdashd", "ulthdashdd", "ulthldash", "ululdbwave",
                              "ulw", "ulwave"})
            t.insert(u, Kw::Underline);
        t.insert("ulth", Kw::UnderlineThick);
        t.insert("ulnone", Kw::UnderlineNone);
        t.insert("uldb", Kw::UnderlineDouble);
        t.insert("ulc", Kw::UnderlineColor);
        t.insert("strike", Kw::Strike);
        t.insert("striked", Kw::StrikeDouble);
        t.insert("outl", Kw::Outline);
        t.insert("strokewidth", Kw::StrokeWidth);
        t.insert("strokec", Kw::StrokeColor);
        t.insert("expnd", Kw::Expand);
        t.insert("expndtw", Kw::ExpandTwips);
        t.insert("kerning", Kw::Kerning);
        t.insert("super", Kw::Super);
        t.insert("sub", Kw::Sub);
        t.insert("nosupersub", Kw::NoSuperSub);
        t.insert("up", Kw::Up);
        t.insert("dn", Kw::Down);
        t.insert("cocoaligature", Kw::Ligature);
        t.insert("obliqueness", Kw::Obliqueness);
        t.insert("expansion", Kw::Expansion);
        t.insert("pard", Kw::Pard);
        t.insert("ql", Kw::AlignLeft);
        t.insert("qr", Kw::AlignRight);
        t.insert("qc", Kw::AlignCenter);
        t.insert("qj", Kw::AlignJustified);
        t.insert("qd", Kw::AlignJustified);
        t.insert("qnatural", Kw::AlignNatural);
        t.insert("li", Kw::LeftIndent);
        t.insert("lin", Kw::LeftIndent);
        t.insert("fi", Kw::FirstIndent);
        t.insert("ri", Kw::RightIndent);
        t.insert("rin", Kw::RightIndent);
        t.insert("sb", Kw::SpaceBefore);
        t.insert("sa", Kw::SpaceAfter);
        t.insert("sl", Kw::LineSpacing);
        t.insert("slmult", Kw::LineMultiple);
        t.insert("slminimum", Kw::LineMinimum);
        t.insert("slmaximum", Kw::LineMaximum);
        t.insert("slleading", Kw::LineLeading);
        t.insert("tx", Kw::TabPosition);
        t.insert("tqr", Kw::TabRight);
        t.insert("tqc", Kw::TabCenter);
        t.insert("tqdec", Kw::TabDecimal);
        // Handled like tx, so a bar tab becomes a normal stop of the pending type.
        t.insert("tb", Kw::TabBar);
        t.insert("pardeftab", Kw::ParDefTab);
        t.insert("pardirnatural", Kw::DirNatural);
        t.insert("ltrpar", Kw::DirLtr);
        t.insert("rtlpar", Kw::DirRtl);
        t.insert("par", Kw::Par);
        // Section and page breaks are read as paragraph ends, so the text on either side stays
        // apart.
        t.insert("sect", Kw::Par);
        t.insert("page", Kw::Par);
        t.insert("line", Kw::Line);
        t.insert("tab", Kw::Tab);
        t.insert("emdash", Kw::Emdash);
        t.insert("endash", Kw::Endash);
        t.insert("emspace", Kw::Emspace);
        t.insert("enspace", Kw::Enspace);
        t.insert("qmspace", Kw::Qmspace);
        t.insert("bullet", Kw::Bullet);
        t.insert("lquote", Kw::LQuote);
        t.insert("rquote", Kw::RQuote);
        t.insert("ldblquote", Kw::LDblQuote);
        t.insert("rdblquote", Kw::RDblQuote);
        t.insert("zwj", Kw::Zwj);
        t.insert("zwnj", Kw::Zwnj);
        t.insert("ltrmark", Kw::LtrMark);
        t.insert("rtlmark", Kw::RtlMark);
        t.insert("u", Kw::Unicode);
        t.insert("uc", Kw::UnicodeSkip);
        t.insert("bin", Kw::Bin);
        return t;
    }();
    return table;
}

// ---------------------------------------------------------------------------
// Limits on numbers (RTF units)

constexpr long kMaxTwips = 20L * 20000;        // indents, spacing, tabs: 20000 pt
constexpr long kMinHalfPoints = 2;             // font sizes: 1 pt ...
constexpr long kMaxHalfPoints = 2 * 1638;      // ... to 1638 pt
constexpr long kMaxBaselineHalfPoints = 2000;  // 1000 pt up or down
constexpr long kMaxStroke = 20L * 100;         // stroke width: 100 % of the size
constexpr long kMaxKernTwips = 20L * 1000;
// Divided by 1000 when used, so the factor stays within 10.0 either way.
constexpr long kMaxThousandths = 10000;
// Bounds the tab list that a group state carries, however many \tx a paragraph has.
constexpr int kMaxTabs = 256;
constexpr int kMaxColors = 65536;
constexpr int kMaxFonts = 65536;
constexpr int kMaxFontNameLength = 256;

// std::clamp deduces one type from its three arguments; fixing long here lets callers mix int
// limits with long parameters.
long clampL(long v, long lo, long hi) { return std::clamp(v, lo, hi); }

// Turns a font's \fcharset number into a code page; 204, for example, gives 1251. A charset not
// listed gives 0, which makes currentCodePage() use the document's page.
int codePageForCharset(int charset)
{
    switch (charset) {
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 255: return 437;
    default: return 0;   // the document's code page
    }
}

// Names the Qt decoder for a code page. A null result is not an error: decode() then uses the
// Windows-1252 table, which is how 1252 itself is served.
const char* codecName(int codePage)
{
    switch (codePage) {
    case 437: return "IBM437";
    case 850: return "IBM850";
    case 874: return "windows-874";
    case 932: return "Shift_JIS";
    case 936: return "GBK";
    case 949: return "windows-949";
    case 950: return "Big5";
    case 1250: return "windows-1250";
    case 1251: return "windows-1251";
    case 1253: return "windows-1253";
    case 1254: return "windows-1254";
    case 1255: return "windows-1255";
    case 1256: return "windows-1256";
    case 1257: return "windows-1257";
    case 1258: return "windows-1258";
    case 10000: return "macintosh";
    case 65001: return "UTF-8";
    default: return nullptr;   // 1252 and anything unknown: the built-in table
    }
}

// ---------------------------------------------------------------------------
// State

enum class Dest { Text, FontTable, ColorTable, Skip };

// Character formatting as the file states it, in RTF units, so no font or colour is looked up
// until text needs it. Holding plain numbers makes it cheap to copy per group and usable as a
// cache key.
struct CharState {
    bool fontSet = false;
    int font = -1;
    // 24 half points are 12 points, the size RTF assumes when \fs is missing.
    long halfPoints = 24;
    int bold = -1;     // -1 as the font says, 0 off, 1 on
    int italic = -1;
    // Colour fields hold colour table indexes; 0 is the automatic colour and yields no attribute.
    int fg = 0;
    int bg = 0;
    int underline = 0;
    int underlineColor = 0;
    int strike = 0;
    long stroke = 0;
    int strokeColor = 0;
    double kern = 0;
    // Cleared by \kerning0. attributes() then writes the kern value even when it is 0, which is
    // not the same as having no kern attribute.
    bool kernAuto = true;
    int superscript = 0;
    long baselineHalfPoints = 0;
    int ligature = -1;
    // The flag keeps an explicit zero apart from a keyword that did not occur.
    bool obliqueSet = false;
    long oblique = 0;
    bool expansionSet = false;
    long expansion = 0;

    // Run merging and the attribute cache rest on this comparison, and a new field joins it by
    // itself. A field left out of CharStateHash costs more collisions but gives no wrong match.
    bool operator==(const CharState&) const = default;
};

struct CharStateHash {
    std::size_t operator()(const CharState& c) const noexcept
    {
        std::size_t h = std::hash<long>()(c.halfPoints);
        auto mix = [&h](long long v) { h ^= std::hash<long long>()(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        mix(c.font);
        // Packs the small fields without overlap: bold and italic shift from -1..1 to 0..2 and
        // take two bits each. A default state has just kernAuto set, which gives 32.
        mix(c.fontSet | (c.bold + 1) << 1 | (c.italic + 1) << 3 | c.kernAuto << 5 | c.obliqueSet << 6
            | c.expansionSet << 7);
        mix(c.fg);
        mix(c.bg);
        mix(c.underline);
        mix(c.underlineColor);
        mix(c.strike);
        mix(c.stroke);
        mix(c.strokeColor);
        // Hashed in whole thousandths. Equal values still hash alike, which is what the map
        // requires.
        mix((long long)(c.kern * 1000.0));
        mix(c.superscript);
        mix(c.baselineHalfPoints);
        mix(c.ligature);
        mix(c.oblique);
        mix(c.expansion);
        return h;
    }
};

// Paragraph formatting in twips, kept raw until style() converts it. That way \slmult1 can follow
// \sl360 and still decide what the 360 means.
struct ParaState {
    // While false, paragraphId() answers -1 and the text gets no paragraph style attribute.
    bool set = false;
    TextAlignment alignment = NaturalTextAlignment;
    QList<TextTab> tabs;
    // Applies to the next tab stop and then goes back to left.
    TextTabType pendingTabType = LeftTabStopType;
    long li = 0, fi = 0, ri = 0, sb = 0, sa = 0;
    long sl = 0;
    int slmult = 0;
    // -1 means not given, since 0 is a value the file may state.
    long slMinimum = -1, slMaximum = -1, slLeading = 0;
    long defTab = 0;
    WritingDirection direction = WritingDirectionNatural;

    bool operator==(const ParaState&) const = default;

    ParagraphStyle style() const
    {
        ParagraphStyle p;
        // Replaces the twelve stops a new ParagraphStyle starts with, so a paragraph without \tx
        // ends up with an empty list.
        p.setTabStops(tabs);
        p.setAlignment(alignment);
        p.setHeadIndent(float(rtf::fromTwips(li)));
        // \fi is relative to \li, so the two are added: li 720 and fi -360 give a head indent of
        // 36 points and a first line at 18.
        p.setFirstLineHeadIndent(float(rtf::fromTwips(li + fi)));
        // Negated because the style measures from the trailing margin when the value is zero or
        // below; \ri720 becomes -36.
        p.setTailIndent(float(-rtf::fromTwips(ri)));
        p.setParagraphSpacingBefore(float(rtf::fromTwips(sb)));
        p.setParagraphSpacing(float(rtf::fromTwips(sa)));
        // 0 leaves the line height alone. With \slmult1 the number is in 240ths of a line, so 360
        // gives 1.5. Without it a positive value is a minimum: 480 means at least 24 points.
        if (sl != 0) {
            if (slmult == 1)
                p.setLineHeightMultiple(float(double(std::abs(sl)) / 240.0));
            else if (sl > 0)
                p.setMinimumLineHeight(float(rtf::fromTwips(sl)));
            else {
                // Equal limits pin the height: -480 sets both to 24 points.
                p.setMinimumLineHeight(float(rtf::fromTwips(-sl)));
                p.setMaximumLineHeight(float(rtf::fromTwips(-sl)));
            }
        }
        // The explicit limits come after \sl so that they override what it set.
        if (slMinimum >= 0)
            p.setMinimumLineHeight(float(rtf::fromTwips(slMinimum)));
        if (slMaximum >= 0)
            p.setMaximumLineHeight(float(rtf::fromTwips(slMaximum)));
        p.setLineSpacing(float(rtf::fromTwips(slLeading)));
        p.setDefaultTabInterval(float(rtf::fromTwips(defTab)));
        p.setBaseWritingDirection(direction);
        return p;
    }
};

struct ParaStateHash {
    std::size_t operator()(const ParaState& p) const noexcept
    {
        std::size_t h = std::hash<long>()(p.li);
        auto mix = [&h](long long v) { h ^= std::hash<long long>()(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        mix(p.set);
        mix(p.alignment);
        mix(p.fi);
        mix(p.ri);
        mix(p.sb);
        mix(p.sa);
        mix(p.sl);
        mix(p.slmult);
        mix(p.slMinimum);
        mix(p.slMaximum);
        mix(p.slLeading);
        mix(p.defTab);
        mix(p.direction);
        mix(p.pendingTabType);
        // A tab type fits in two bits, hence the factor 4: a centre tab at 28 points mixes in 560
        // * 4 + 2 = 2242.
        for (const TextTab& t : p.tabs)
            mix((long long)(t.location * 20.0f) * 4 + t.type);
        return h;
    }
};

// What a brace group saves and restores. A nested group starts from a copy, so changes made inside
// it vanish at its closing brace.
struct GroupState {
    CharState ch;
    ParaState para;
    Dest dest = Dest::Text;
    int uc = 1;
    // Set when an embedded graphic stood in for its attachment character:
    // the character that follows the graphic's group is that character.
    bool swallowAttachmentChar = false;
};

// An entry can exist with an empty name; fontFor() then uses the user font.
struct FontEntry {
    QString name;
    int charset = 0;
};

struct ColorEntry {
    int r = 0, g = 0, b = 0;
};

// ---------------------------------------------------------------------------
// Parser

class Parser {
public:
    Parser(const QByteArray& data, const RTFReader::Limits& limits, bool textOnly)
        : data_(data), limits_(limits), textOnly_(textOnly)
    {
    }

    // Returns false only when the signature is missing; input that is cut off still gives the text
    // read so far. Call it once, before either take method.
    bool run()
    {
        const char* d = data_.constData();
        const qsizetype n = data_.size();
        qsizetype i = 0;
        // Leading white space and a UTF-8 byte-order mark are tolerated.
        if (n >= 3 && uchar(d[0]) == 0xEF && uchar(d[1]) == 0xBB && uchar(d[2]) == 0xBF)
            i = 3;
        while (i < n && (d[i] == ' ' || d[i] == '\t' || d[i] == '\r' || d[i] == '\n'))
            ++i;
        // Five characters are compared and no version is checked. The loop reads them again as a
        // group start and a keyword that is not in the table, which is ignored.
        if (n - i < 5 || std::memcmp(d + i, "{\\rtf", 5) != 0)
            return false;

        pos_ = i;
        while (pos_ < n && !done_)
            step();
        // Truncated input: end with what was read.
        flushBytes();
        // A last paragraph without a mark is still waiting in segments_ and runText_.
        endParagraph(false);
        return true;
    }

    // Moves the result out of the parser, so it is good for one call after run().
    MutableAttributedString takeResult() { return std::move(result_); }
    QString takeText() { return std::move(plain_); }

private:
    // -- input ---------------------------------------------------------------

    GroupState& st() { return stack_.back(); }
    // True in groups that are dropped or skipped, and outside all groups. The empty-stack case
    // also guards st(), which needs at least one group.
    bool skipping() const { return overflow_ > 0 || stack_.empty() || stack_.back().dest == Dest::Skip; }

    // Reads one token at pos_. Each path moves pos_ forward, which run()'s loop depends on to
    // finish.
    void step()
    {
        const char* d = data_.constData();
        const qsizetype n = data_.size();
        const char c = d[pos_];
        if (c == '{') {
            ++pos_;
            ucSkip_ = 0;
            pushGroup();
            return;
        }
        if (c == '}') {
            ++pos_;
            ucSkip_ = 0;
            popGroup();
            return;
        }
        if (c == '\\') {
            // A lone backslash at the end of the input has nothing to escape and is dropped.
            if (pos_ + 1 >= n) {
                ++pos_;
                return;
            }
            const char c1 = d[pos_ + 1];
            if (isAlpha(c1)) {
                controlWord();
                return;
            }
            pos_ += 2;
            if (c1 == '\'') {
                // Stays -1 for bad digits: the two characters are used up but add no text. \'e9
                // gives 14 * 16 + 9 = 233.
                int v = -1;
                if (pos_ + 2 <= n) {
                    const int h = hexValue(d[pos_]);
                    const int l = hexValue(d[pos_ + 1]);
                    if (h >= 0 && l >= 0)
                        v = h * 16 + l;
                    pos_ += 2;
                } else {
                    pos_ = n;   // truncated escape
                }
                // The whole escape counts as one fallback character, so this check waits until its
                // digits are consumed.
                if (consumeSkippedChar())
                    return;
                if (v >= 0)
                    textByte(uchar(v));
                return;
            }
            if (consumeSkippedChar())
                return;
            controlSymbol(c1);
            return;
        }
        ++pos_;
        if (c == '\r' || c == '\n')
            return;   // line breaks in the file carry no meaning
        // Comes after the line break test, so a wrapped line in the file does not use up a
        // fallback character.
        if (consumeSkippedChar())
            return;
        if (c == '\t') {
            // The bytes before the tab have to be decoded first, or the tab would overtake them.
            flushBytes();
            appendText(QString(QLatin1Char('\t')));
            return;
        }
        if (uchar(c) < 0x20)
            return;
        // Bytes from 0x80 up that were written without an escape arrive here too and are decoded
        // like escaped ones.
        textByte(uchar(c));
    }

    // Characters after \uN that stand in for it in readers without Unicode.
    bool consumeSkippedChar()
    {
        if (ucSkip_ > 0) {
            --ucSkip_;
            return true;
        }
        return false;
    }

    static bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Parses a backslash, letters, an optional signed number and one optional space, then decides
    // whether the word counts. The order of the checks matters: binary data, fallback skipping,
    // skipped groups, and last the dispatch to handle().
    void controlWord()
    {
        const char* d = data_.constData();
        const qsizetype n = data_.size();
        qsizetype p = pos_ + 1;
        const qsizetype start = p;
        while (p < n && isAlpha(d[p]))
            ++p;
        // RTF keywords have at most 32 letters; longer ones are unknown.
        const qsizetype wordLen = p - start;
        // fromRawData() does not copy; the array serves the lookup below, while data_ is alive. An
        // overlong word becomes empty and so is not found.
        const QByteArray word = wordLen <= 32 ? QByteArray::fromRawData(d + start, wordLen) : QByteArray();
        bool hasParam = false;
        bool negative = false;
        long long value = 0;
        // A minus belongs to the number only if a digit follows; otherwise it is left in place as
        // text.
        if (p < n && d[p] == '-' && p + 1 < n && isDigit(d[p + 1])) {
            negative = true;
            ++p;
        }
        while (p < n && isDigit(d[p])) {
            hasParam = true;
            // Digits stop counting once the value reaches 1000000000, so it cannot overflow, but
            // they are still consumed. 99999999999 grows to 9999999999 and is then clamped to
            // 1000000000.
            if (value < 1000000000LL)
                value = value * 10 + (d[p] - '0');
            ++p;
        }
        // One space ends the word and is not text; a second one is.
        if (p < n && d[p] == ' ')
            ++p;
        pos_ = p;
        const long param = long(std::clamp<long long>(negative ? -value : value, -1000000000LL, 1000000000LL));

        const Kw kw = keywords().value(word, Kw::Unknown);
        if (kw == Kw::Bin) {
            // Binary data follows at once; it is never text, wherever it is.
            const qsizetype count = std::clamp<qsizetype>(hasParam ? param : 0, 0, n - pos_);
            // Jumping over the data keeps braces and backslashes in it from being parsed. A
            // negative count becomes 0, and one that is too large stops at the end of the input.
            pos_ += count;
            star_ = false;
            return;
        }
        // A control word also counts as one fallback character and then has no effect.
        if (consumeSkippedChar()) {
            star_ = false;
            return;
        }
        // Keywords in a skipped group are ignored, so nothing there can change the destination
        // back or alter the tables.
        if (skipping()) {
            star_ = false;
            return;
        }
        // \* marks just the next control word, so it is cleared before the word is acted on.
        const bool starred = star_;
        star_ = false;
        if (kw == Kw::Unknown) {
            // An unknown destination marked with \* is skipped whole.
            if (starred)
                setDest(Dest::Skip);
            return;
        }
        // Text collected so far belongs to the old formatting and must go out before handle()
        // changes it.
        flushBytes();
        handle(kw, hasParam, param);
    }

    // Handles a backslash followed by a character that is neither a letter nor an apostrophe. An
    // unlisted symbol adds no text.
    void controlSymbol(char c)
    {
        if (skipping())
            return;
        switch (c) {
        case '\\':
        case '{':
        case '}':
            // Escaped characters join the pending bytes, so they are decoded along with their
            // neighbours.
            textByte(uchar(c));
            return;
        case '~':
            flushBytes();
            appendText(QString(QChar(0x00A0)));
            return;
        case '_':
            flushBytes();
            appendText(QString(QChar(0x2011)));
            return;
        case '-':
            flushBytes();
            appendText(QString(QChar(0x00AD)));
            return;
        case '*':
            star_ = true;
            return;
        // A backslash before a line end is a paragraph mark. For \r\n the \r is used here and
        // step() then ignores the \n, so one break results.
        case '\n':
        case '\r':
            flushBytes();
            paragraphBreak();
            return;
        default:
            return;
        }
    }

    // -- groups --------------------------------------------------------------

    void pushGroup()
    {
        star_ = false;
        if (overflow_ > 0 || int(stack_.size()) >= limits_.maxGroupDepth) {
            // Deeper than the cap: the group is counted but its content dropped.
            ++overflow_;
            return;
        }
        // Text before the brace belongs to the outer group, so it goes out before the new state is
        // on top.
        flushBytes();
        if (stack_.empty())
            stack_.push_back(GroupState());
        else
            stack_.push_back(stack_.back());
        // The flag is meant for the group that holds the graphic, not for one nested in it.
        st().swallowAttachmentChar = false;
    }

    void popGroup()
    {
        star_ = false;
        // A group beyond the cap was counted but not pushed, so closing it must leave the stack as
        // it is.
        if (overflow_ > 0) {
            --overflow_;
            return;
        }
        if (stack_.empty())
            return;
        // Must come before the pop, because appendText() reads the formatting from the top of the
        // stack.
        flushBytes();
        // A font table entry may lack its semicolon; the closing brace ends it as well.
        if (st().dest == Dest::FontTable)
            commitFont();
        stack_.pop_back();
        if (stack_.empty())
            done_ = true;   // the document's group is closed; anything after it is not RTF
    }

    void setDest(Dest d)
    {
        if (stack_.empty())
            return;
        if (st().dest == Dest::FontTable && d != Dest::FontTable)
            commitFont();
        st().dest = d;
    }

    // -- text ----------------------------------------------------------------

    int currentCodePage()
    {
        if (!stack_.empty()) {
            const CharState& ch = st().ch;
            // Falls back to the \deff font just as fontFor() does, so decoding and font choice
            // agree.
            int f = ch.font >= 0 ? ch.font : defaultFont_;
            auto it = fonts_.find(f);
            if (it != fonts_.end()) {
                const int cp = codePageForCharset(it->second.charset);
                if (cp != 0)
                    return cp;
            }
        }
        return docCodePage_;
    }

    void textByte(uchar b)
    {
        if (skipping())
            return;
        const Dest dest = st().dest;
        // Semicolons end colour entries and other characters are ignored; the channel values come
        // in through handle().
        if (dest == Dest::ColorTable) {
            if (b == ';')
                commitColor();
            return;
        }
        if (dest == Dest::FontTable) {
            if (b == ';') {
                // The last bytes of the name are still pending and have to reach fontName_ before
                // it is committed.
                flushBytes();
                commitFont();
                return;
            }
        }
        // \f inside the font table does not touch ch.font, so currentCodePage() would not see the
        // entry being read; names use the document's page.
        const int cp = dest == Dest::FontTable ? docCodePage_ : currentCodePage();
        // Bytes of one code page stay together so that a two-byte character written as two escapes
        // decodes as one. A change of page ends the batch.
        if (!pending_.isEmpty() && cp != pendingCodePage_)
            flushBytes();
        pendingCodePage_ = cp;
        pending_.append(char(b));
    }

    QString decode(const QByteArray& bytes, int codePage)
    {
        const char* name = codecName(codePage);
        if (name) {
            // Decoders are made once per code page and kept. They are stateless, so a sequence cut
            // off in one batch does not affect the next.
            auto it = decoders_.find(codePage);
            if (it == decoders_.end()) {
                auto dec = std::make_unique<QStringDecoder>(name, QStringConverter::Flag::Stateless);
                it = decoders_.emplace(codePage, std::move(dec)).first;
            }
            // Qt may not support the named encoding; the decoder is then invalid and the text goes
            // through the table below.
            if (it->second->isValid())
                return it->second->decode(bytes);
        }
        QString out;
        out.reserve(bytes.size());
        for (char c : bytes) {
            const char16_t u = rtf::cp1252ToUnicode(uchar(c));
            // Bytes the code page leaves undefined map to 0 and are left out.
            if (u != 0)
                out.append(QChar(u));
        }
        return out;
    }

    void flushBytes()
    {
        if (pending_.isEmpty())
            return;
        const QString s = decode(pending_, pendingCodePage_);
        pending_.clear();
        appendText(s);
    }

    // Sends decoded text where the group's destination wants it: the font name, the plain string
    // or the current run. Text for other destinations is dropped.
    void appendText(QString s)
    {
        if (s.isEmpty() || skipping())
            return;
        GroupState& g = st();
        if (g.dest == Dest::FontTable) {
            // Cuts the name at 256 UTF-16 units, so an entry without an end cannot grow with the
            // file.
            if (fontName_.size() < kMaxFontNameLength)
                fontName_.append(s.left(kMaxFontNameLength - fontName_.size()));
            return;
        }
        if (g.dest != Dest::Text)
            return;
        if (g.swallowAttachmentChar) {
            // Cleared by the first text that comes, whether or not it begins with the placeholder.
            // At most one character is removed: the placeholder followed by abc leaves abc.
            g.swallowAttachmentChar = false;
            if (s.at(0) == QChar(0x00AC) || s.at(0) == AttachmentCharacter)
                s.remove(0, 1);
            if (s.isEmpty())
                return;
        }
        // Plain text needs no runs or attributes, so it bypasses segments_.
        if (textOnly_) {
            plain_.append(s);
            return;
        }
        // Compares formats, not groups, so a run continues across braces and keywords that leave
        // the format as it was.
        if (!(g.ch == runState_)) {
            flushRun();
            runState_ = g.ch;
        }
        runText_.append(s);
        // Remembered here because the group that held the last character may be closed by the time
        // the paragraph ends.
        lastTextPara_ = g.para;
    }

    void flushRun()
    {
        if (runText_.isEmpty())
            return;
        // Pairs the text with the format it was collected under, which may no longer be that of
        // the current group.
        segments_.emplace_back(runText_, runState_);
        runText_.clear();
    }

    void paragraphBreak()
    {
        // A paragraph mark in a table or a skipped group ends no paragraph of the text.
        if (skipping() || st().dest != Dest::Text)
            return;
        // The newline takes the current character format and is part of the paragraph it ends.
        appendText(QString(QLatin1Char('\n')));
        lastTextPara_ = st().para;
        endParagraph(true);
    }

    // Paragraph formatting applies to whole paragraphs: that in effect at the
    // paragraph mark, or for a last paragraph without one, at its last character.
    void endParagraph(bool atMark)
    {
        if (textOnly_)
            return;
        // The last run is still in runText_ and has to join the others to get the paragraph's
        // style.
        flushRun();
        // Nothing waits when the input ends right after a paragraph mark, so no empty paragraph is
        // added.
        if (segments_.empty())
            return;
        const int para = paragraphId(lastTextPara_);
        for (const auto& [text, state] : segments_)
            result_.appendAttributedString(AttributedString(text, attributesFor(state, para)));
        segments_.clear();
        (void)atMark;
    }

    // -- attributes ----------------------------------------------------------

    Font fontFor(const CharState& ch)
    {
        const int index = ch.font >= 0 ? ch.font : defaultFont_;
        QString name;
        auto it = fonts_.find(index);
        if (it != fonts_.end())
            name = it->second.name;
        const long hp = ch.halfPoints;
        // The key holds the name, not the index, so table entries with the same name share a font.
        // The separator keeps a name that ends in digits apart from the size.
        const QString key = name + QLatin1Char('\x01') + QString::number(hp) + QLatin1Char('\x01')
            + QString::number(ch.bold) + QString::number(ch.italic);
        auto cached = fontCache_.constFind(key);
        if (cached != fontCache_.constEnd())
            return *cached;
        // Half points become points: 24 gives 12.0. An index without a usable name falls back to
        // the user font.
        Font f = name.isEmpty() ? Font::userFontOfSize(double(hp) / 2.0)
                                : Font::fontWithName(name, double(hp) / 2.0);
        FontManager& fm = FontManager::sharedFontManager();
        // Converts only when the font disagrees with the request; -1 leaves the font's own weight
        // alone.
        if (ch.bold == 1 && !f.isBold())
            f = fm.convertFontToHaveTrait(f, BoldFontMask);
        else if (ch.bold == 0 && f.isBold())
            f = fm.convertFontToNotHaveTrait(f, BoldFontMask);
        // Starts from the result of the bold step, so both traits can apply together.
        if (ch.italic == 1 && !f.isItalic())
            f = fm.convertFontToHaveTrait(f, ItalicFontMask);
        else if (ch.italic == 0 && f.isItalic())
            f = fm.convertFontToNotHaveTrait(f, ItalicFontMask);
        fontCache_.insert(key, f);
        return f;
    }

    std::optional<Color> colorAt(int index) const
    {
        // colors_ leaves out the automatic entry, so index 1 is at position 0. Index 0 and indexes
        // past the table give no colour and thus no attribute.
        if (index <= 0 || index > colors_.size())
            return std::nullopt;
        const ColorEntry& e = colors_[index - 1];
        // Channels were clamped to 0..255 on reading, so the results lie between 0.0 and 1.0; 51
        // becomes 0.2.
        return Color::calibratedRGB(float(e.r / 255.0), float(e.g / 255.0), float(e.b / 255.0), 1.0f);
    }

    // Attribute maps are made once per distinct format and shared by every
    // run that has it; a document has few formats, however long it is.
    static constexpr std::size_t kMaxCachedFormats = 4096;

    // Returns the position of the paragraph's style in paraStyles_, converting it on first use, or
    // -1 when no paragraph keyword applied.
    int paragraphId(const ParaState& p)
    {
        if (!p.set)
            return -1;
        auto it = paraIds_.find(p);
        if (it != paraIds_.end())
            return it->second;
        if (paraStyles_.size() >= kMaxCachedFormats)
            clearFormatCaches();
        paraStyles_.push_back(QVariant::fromValue(p.style()));
        const int id = int(paraStyles_.size() - 1);
        paraIds_.emplace(p, id);
        return id;
    }

    // Looks up the character attributes by format, then adds the paragraph style and caches the
    // pair. With para at -1 the character attributes are returned as they are.
    Attributes attributesFor(const CharState& ch, int para)
    {
        auto it = charIds_.find(ch);
        int id;
        if (it != charIds_.end()) {
            id = it->second;
        } else {
            if (charAttrs_.size() >= kMaxCachedFormats) {
                clearFormatCaches();
                if (para >= 0)
                    para = paragraphId(lastTextPara_);
            }
            charAttrs_.push_back(attributes(ch));
            id = int(charAttrs_.size() - 1);
            charIds_.emplace(ch, id);
        }
        if (para < 0)
            return charAttrs_[std::size_t(id)];
        // The character id fills the upper 32 bits and the paragraph id the lower, so pairs cannot
        // collide: 3 and 2 give 0x300000002.
        const quint64 key = (quint64(quint32(id)) << 32) | quint32(para);
        auto c = combined_.constFind(key);
        if (c != combined_.constEnd())
            return *c;
        Attributes a = charAttrs_[std::size_t(id)];
        a.insert(ParagraphStyleAttributeName, paraStyles_[std::size_t(para)]);
        combined_.insert(key, a);
        return a;
    }

    // The id maps hold positions in the two vectors, and combined_ is keyed by them, so the five
    // are emptied together.
    void clearFormatCaches()
    {
        charIds_.clear();
        charAttrs_.clear();
        paraIds_.clear();
        paraStyles_.clear();
        combined_.clear();
    }

    // Converts RTF units to attribute values. Formatting the file did not ask for gets no key
    // instead of a default value.
    Attributes attributes(const CharState& ch)
    {
        Attributes a;
        if (ch.fontSet)
            a.insert(FontAttributeName, QVariant::fromValue(fontFor(ch)));
        if (auto c = colorAt(ch.fg))
            a.insert(ForegroundColorAttributeName, QVariant::fromValue(*c));
        if (auto c = colorAt(ch.bg))
            a.insert(BackgroundColorAttributeName, QVariant::fromValue(*c));
        if (ch.underline != 0)
            a.insert(UnderlineStyleAttributeName, ch.underline);
        if (auto c = colorAt(ch.underlineColor))
            a.insert(UnderlineColorAttributeName, QVariant::fromValue(*c));
        if (ch.strike != 0)
            a.insert(StrikethroughStyleAttributeName, ch.strike);
        // Twentieths become a percentage of the font size: 60 gives 3.0.
        if (ch.stroke != 0)
            a.insert(StrokeWidthAttributeName, rtf::fromTwips(ch.stroke));
        if (auto c = colorAt(ch.strokeColor))
            a.insert(StrokeColorAttributeName, QVariant::fromValue(*c));
        if (!ch.kernAuto || ch.kern != 0)
            a.insert(KernAttributeName, ch.kern);
        if (ch.superscript != 0)
            a.insert(SuperscriptAttributeName, ch.superscript);
        if (ch.baselineHalfPoints != 0)
            a.insert(BaselineOffsetAttributeName, double(ch.baselineHalfPoints) / 2.0);
        if (ch.ligature >= 0)
            a.insert(LigatureAttributeName, ch.ligature);
        if (ch.obliqueSet)
            a.insert(ObliquenessAttributeName, double(ch.oblique) / 1000.0);
        if (ch.expansionSet)
            a.insert(ExpansionAttributeName, double(ch.expansion) / 1000.0);
        return a;
    }

    // -- tables --------------------------------------------------------------

    void commitFont()
    {
        // With no entry open this just clears fontName_, so a second call at the closing brace,
        // after one at the semicolon, changes nothing. An empty name leaves the entry's earlier
        // name in place.
        if (fontEntry_ >= 0) {
            FontEntry& e = fonts_[fontEntry_];
            const QString name = fontName_.trimmed();
            if (!name.isEmpty())
                e.name = name;
        }
        fontEntry_ = -1;
        fontName_.clear();
    }

    void commitColor()
    {
        if (colorCount_ == 0) {
            // The first entry, usually empty, is the automatic colour: index 0.
            ++colorCount_;
        } else if (colors_.size() < kMaxColors) {
            colors_.append(color_);
            ++colorCount_;
        }
        // Channels the next entry does not give start from 0 again.
        color_ = ColorEntry();
    }

    // -- keywords ------------------------------------------------------------

    void handle(Kw kw, bool hasParam, long param)
    {
        // These references point into the top of stack_. They stay valid because nothing called
        // from here pushes or pops a group.
        GroupState& g = st();
        CharState& ch = g.ch;
        ParaState& para = g.para;
        // A toggle without a number turns on: \b and \b1 give 1, \b0 gives 0.
        auto onOff = [&]() { return hasParam ? (param != 0 ? 1 : 0) : 1; };
        // A missing number counts as 0, and the result stays within 20000 points either way.
        auto twips = [&]() { return clampL(hasParam ? param : 0, -kMaxTwips, kMaxTwips); };
        auto setPara = [&]() { para.set = true; };

        switch (kw) {
        case Kw::Unknown:
            return;
        case Kw::FontTable:
            setDest(Dest::FontTable);
            return;
        case Kw::ColorTable:
            setDest(Dest::ColorTable);
            // A new table replaces the old one. With colorCount_ at 0 its first semicolon closes
            // the automatic entry.
            colors_.clear();
            colorCount_ = 0;
            color_ = ColorEntry();
            return;
        case Kw::SkipDestination:
            setDest(Dest::Skip);
            return;
        case Kw::NeXTGraphic:
            // The picture's file is not part of plain RTF: keep its place.
            if (g.dest == Dest::Text) {
                // Has to come before the switch to Skip, after which appendText() would drop the
                // character.
                appendText(QString(AttachmentCharacter));
                setDest(Dest::Skip);
                // The flag goes on the enclosing group, because this one is gone by the time the
                // placeholder is read.
                if (stack_.size() >= 2)
                    stack_[stack_.size() - 2].swallowAttachmentChar = true;
            }
            return;
        case Kw::Ansi: docCodePage_ = 1252; return;
        case Kw::Mac: docCodePage_ = 10000; return;
        case Kw::Pc: docCodePage_ = 437; return;
        case Kw::Pca: docCodePage_ = 850; return;
        // Numbers outside 1 to 69999 leave the earlier page in place. An accepted page without a
        // codec name decodes as Windows-1252.
        case Kw::AnsiCodePage:
            if (hasParam && param > 0 && param < 70000)
                docCodePage_ = int(param);
            return;
        case Kw::DefaultFont:
            if (hasParam && param >= 0)
                defaultFont_ = int(std::min<long>(param, 1000000));
            return;
        case Kw::Font:
            if (g.dest == Dest::FontTable) {
                // Starting a font ends the one before it, for tables with neither semicolon nor
                // braces between entries.
                commitFont();
                // At the cap, known numbers may be redefined but new ones are refused; fontEntry_
                // then stays -1 and the name text is discarded.
                if (hasParam && param >= 0 && (fonts_.size() < std::size_t(kMaxFonts) || fonts_.count(int(param)))) {
                    fontEntry_ = int(std::min<long>(param, 1000000));
                    // Indexing creates the entry, so the number is known even if the name turns
                    // out empty.
                    fonts_[fontEntry_];
                }
                return;
            }
            // -1 sends fontFor() and currentCodePage() to the default font.
            ch.font = hasParam && param >= 0 ? int(std::min<long>(param, 1000000)) : -1;
            ch.fontSet = true;
            return;
        case Kw::FontCharset:
            if (g.dest == Dest::FontTable && fontEntry_ >= 0)
                fonts_[fontEntry_].charset = int(clampL(param, 0, 255));
            return;
        case Kw::Red: color_.r = int(clampL(param, 0, 255)); return;
        case Kw::Green: color_.g = int(clampL(param, 0, 255)); return;
        case Kw::Blue: color_.b = int(clampL(param, 0, 255)); return;
        case Kw::Plain:
            ch = CharState();
            return;
        case Kw::FontSize:
            // Missing, zero and negative sizes become 12 points; \fs1 is raised to 2, which is 1
            // point.
            ch.halfPoints = hasParam && param > 0 ? clampL(param, kMinHalfPoints, kMaxHalfPoints) : 24;
            ch.fontSet = true;
            return;
        case Kw::Bold: ch.bold = onOff(); return;
        case Kw::Italic: ch.italic = onOff(); return;
        case Kw::ForeColor: ch.fg = int(clampL(param, 0, kMaxColors)); return;
        case Kw::BackColor:
        case Kw::Highlight:
            // Three keywords write this one index, so the last to come wins.
            ch.bg = int(clampL(param, 0, kMaxColors));
            return;
        case Kw::Underline:
            ch.underline = onOff() ? UnderlineStyleSingle : UnderlineStyleNone;
            return;
        case Kw::UnderlineThick:
            ch.underline = onOff() ? UnderlineStyleThick : UnderlineStyleNone;
            return;
        case Kw::UnderlineDouble:
            ch.underline = onOff() ? UnderlineStyleDouble : UnderlineStyleNone;
            return;
        case Kw::UnderlineNone: ch.underline = 0; return;
        case Kw::UnderlineColor: ch.underlineColor = int(clampL(param, 0, kMaxColors)); return;
        case Kw::Strike: ch.strike = onOff() ? 1 : 0; return;
        case Kw::StrikeDouble: ch.strike = onOff() ? int(UnderlineStyleDouble) : 0; return;
        case Kw::Outline:
            // Written as \outl0 before \strokewidth; on its own it asks for an outline.
            if (onOff() && ch.stroke == 0)
                ch.stroke = 60;
            return;
        case Kw::StrokeWidth: ch.stroke = clampL(param, -kMaxStroke, kMaxStroke); return;
        case Kw::StrokeColor: ch.strokeColor = int(clampL(param, 0, kMaxColors)); return;
        case Kw::Expand:
            // \expnd counts quarter points, so 4 gives 1.0. The limit of 4000 quarters is the same
            // 1000 points as for \expndtw.
            ch.kern = double(clampL(param, -kMaxKernTwips / 5, kMaxKernTwips / 5)) / 4.0;
            return;
        case Kw::ExpandTwips:
            // Twips are finer than the quarter points of \expnd; both write ch.kern, and the later
            // keyword wins.
            ch.kern = rtf::fromTwips(clampL(param, -kMaxKernTwips, kMaxKernTwips));
            return;
        case Kw::Kerning: ch.kernAuto = hasParam ? param != 0 : true; return;
        case Kw::Super:
            ch.superscript = hasParam ? int(clampL(param, 0, 10)) : 1;
            return;
        case Kw::Sub:
            // The sign carries the direction: \sub2 stores -2, and \sub0 returns to the baseline.
            ch.superscript = hasParam ? -int(clampL(param, 0, 10)) : -1;
            return;
        case Kw::NoSuperSub: ch.superscript = 0; return;
        case Kw::Up:
            // Without a number the shift is 6 half points, which is 3 points.
            ch.baselineHalfPoints = hasParam ? clampL(param, 0, kMaxBaselineHalfPoints) : 6;
            return;
        case Kw::Down:
            ch.baselineHalfPoints = -(hasParam ? clampL(param, 0, kMaxBaselineHalfPoints) : 6);
            return;
        case Kw::Ligature: ch.ligature = hasParam ? int(clampL(param, 0, 2)) : 1; return;
        case Kw::Obliqueness:
            ch.obliqueSet = true;
            ch.oblique = clampL(param, -kMaxThousandths, kMaxThousandths);
            return;
        case Kw::Expansion:
            ch.expansionSet = true;
            ch.expansion = clampL(param, -kMaxThousandths, kMaxThousandths);
            return;

        // Also drops the tabs, the pending tab type and the set flag, so the text has no paragraph
        // style until another paragraph keyword comes.
        case Kw::Pard: para = ParaState(); return;
        case Kw::AlignLeft: para.alignment = LeftTextAlignment; setPara(); return;
        case Kw::AlignRight: para.alignment = RightTextAlignment; setPara(); return;
        case Kw::AlignCenter: para.alignment = CenterTextAlignment; setPara(); return;
        case Kw::AlignJustified: para.alignment = JustifiedTextAlignment; setPara(); return;
        case Kw::AlignNatural: para.alignment = NaturalTextAlignment; setPara(); return;
        case Kw::LeftIndent: para.li = twips(); setPara(); return;
        case Kw::FirstIndent: para.fi = twips(); setPara(); return;
        case Kw::RightIndent: para.ri = twips(); setPara(); return;
        case Kw::SpaceBefore: para.sb = twips(); setPara(); return;
        case Kw::SpaceAfter: para.sa = twips(); setPara(); return;
        case Kw::LineSpacing: para.sl = twips(); setPara(); return;
        case Kw::LineMultiple: para.slmult = onOff(); setPara(); return;
        case Kw::LineMinimum: para.slMinimum = clampL(param, 0, kMaxTwips); setPara(); return;
        case Kw::LineMaximum: para.slMaximum = clampL(param, 0, kMaxTwips); setPara(); return;
        case Kw::LineLeading: para.slLeading = twips(); setPara(); return;
        // A tab type alone does not mark the paragraph as formatted; the \tx that follows does.
        case Kw::TabRight: para.pendingTabType = RightTabStopType; return;
        case Kw::TabCenter: para.pendingTabType = CenterTabStopType; return;
        case Kw::TabDecimal: para.pendingTabType = DecimalTabStopType; return;
        case Kw::TabPosition:
        case Kw::TabBar:
            // Inserting in order of location keeps the list sorted for the next search.
            // \tqr\tx2880 adds a right tab at 144 points.
            if (para.tabs.size() < kMaxTabs) {
                TextTab t{para.pendingTabType, float(rtf::fromTwips(clampL(param, 0, kMaxTwips)))};
                auto it = std::upper_bound(para.tabs.begin(), para.tabs.end(), t,
                                           [](const TextTab& a, const TextTab& b) { return a.location < b.location; });
                para.tabs.insert(it, t);
            }
            // Runs even when the list is full, so a dropped stop does not pass its type on to a
            // later one.
            para.pendingTabType = LeftTabStopType;
            setPara();
            return;
        case Kw::ParDefTab: para.defTab = clampL(param, 0, kMaxTwips); setPara(); return;
        case Kw::DirNatural: para.direction = WritingDirectionNatural; setPara(); return;
        case Kw::DirLtr: para.direction = WritingDirectionLeftToRight; setPara(); return;
        case Kw::DirRtl: para.direction = WritingDirectionRightToLeft; setPara(); return;

        case Kw::Par: paragraphBreak(); return;
        // A line separator, not a newline: the paragraph goes on and one style covers both lines.
        case Kw::Line: appendText(QString(QChar(0x2028))); return;
        case Kw::Tab: appendText(QString(QLatin1Char('\t'))); return;
        case Kw::Emdash: appendText(QString(QChar(0x2014))); return;
        case Kw::Endash: appendText(QString(QChar(0x2013))); return;
        case Kw::Emspace: appendText(QString(QChar(0x2003))); return;
        case Kw::Enspace: appendText(QString(QChar(0x2002))); return;
        case Kw::Qmspace: appendText(QString(QChar(0x2005))); return;
        case Kw::Bullet: appendText(QString(QChar(0x2022))); return;
        case Kw::LQuote: appendText(QString(QChar(0x2018))); return;
        case Kw::RQuote: appendText(QString(QChar(0x2019))); return;
        case Kw::LDblQuote: appendText(QString(QChar(0x201C))); return;
        case Kw::RDblQuote: appendText(QString(QChar(0x201D))); return;
        case Kw::Zwj: appendText(QString(QChar(0x200D))); return;
        case Kw::Zwnj: appendText(QString(QChar(0x200C))); return;
        case Kw::LtrMark: appendText(QString(QChar(0x200E))); return;
        case Kw::RtlMark: appendText(QString(QChar(0x200F))); return;

        case Kw::Unicode: {
            long v = hasParam ? param : 0;
            if (v < 0)
                v += 65536;
            if (v >= 0 && v <= 0xFFFF)
                appendText(QString(QChar(char16_t(v))));
            // Set even when the number was out of range, because the fallback text follows all the
            // same.
            ucSkip_ = g.uc;
            return;
        }
        // Kept per group, so the previous count returns at the closing brace. A missing number
        // gives 0.
        case Kw::UnicodeSkip: g.uc = int(clampL(param, 0, 10)); return;
        case Kw::Bin: return;   // handled before dispatch
        }
    }

    // A reference, so the caller's byte array must outlive the parser.
    const QByteArray& data_;
    RTFReader::Limits limits_;
    bool textOnly_;
    qsizetype pos_ = 0;
    bool done_ = false;
    bool star_ = false;
    // Open groups beyond the depth cap; they have no entry in stack_.
    int overflow_ = 0;
    int ucSkip_ = 0;
    std::vector<GroupState> stack_;

    int docCodePage_ = 1252;
    int defaultFont_ = -1;
    std::map<int, FontEntry> fonts_;
    // -1 while no font table entry is open.
    int fontEntry_ = -1;
    QString fontName_;
    QList<ColorEntry> colors_;
    int colorCount_ = 0;
    ColorEntry color_;

    // Text bytes not decoded yet, in the code page held by pendingCodePage_.
    QByteArray pending_;
    int pendingCodePage_ = 1252;
    std::map<int, std::unique_ptr<QStringDecoder>> decoders_;

    // The format of runText_; it changes when text arrives, not when a keyword does.
    CharState runState_;
    QString runText_;
    std::vector<std::pair<QString, CharState>> segments_;   // the paragraph so far
    ParaState lastTextPara_;
    std::unordered_map<CharState, int, CharStateHash> charIds_;
    std::vector<Attributes> charAttrs_;
    std::unordered_map<ParaState, int, ParaStateHash> paraIds_;
    std::vector<QVariant> paraStyles_;
    QHash<quint64, Attributes> combined_;
    // Holds finished paragraphs; the open one is in segments_ and runText_.
    MutableAttributedString result_;
    QString plain_;
    QHash<QString, Font> fontCache_;
};

} // namespace

std::optional<MutableAttributedString> RTFReader::read(const QByteArray& rtf, const Limits& limits)
{
    // Checked before any parsing. Input exactly at the limit is still read.
    if (rtf.size() > limits.maxInputSize)
        return std::nullopt;
    Parser p(rtf, limits, false);
    // An empty optional means the input does not start as RTF; a document without text gives an
    // empty string instead.
    if (!p.run())
        return std::nullopt;
    return p.takeResult();
}

std::optional<QString> RTFReader::plainText(const QByteArray& rtf, const Limits& limits)
{
    if (rtf.size() > limits.maxInputSize)
        return std::nullopt;
    // Text-only mode runs the same parser, with the same skipping and decoding, but builds no
    // fonts or attribute maps.
    Parser p(rtf, limits, true);
    if (!p.run())
        return std::nullopt;
    return p.takeText();
}

} // namespace kit
