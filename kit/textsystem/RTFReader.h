// Reads RTF into attributed strings.
//
// Accepts what RTFWriter writes and the dialect of the platform RTF writer
// that stored texts come from: code pages (\ansicpg, \fcharset), font and
// colour tables, character formatting (\f \fs \b \i \cf \cb \ul \strike
// \strokewidth \strokec \expnd \expndtw \kerning \super \sub \up \dn
// \cocoaligature \obliqueness \expansion), paragraph formatting (\pard \ql
// \qr \qc \qj \qnatural \li \fi \ri \sb \sa \sl \slmult \tx \tqr \tqc ...),
// \uN with \ucN fallback skipping, \'hh, \par, \line, \tab and the escaped
// \{ \} \\.
//
// Untrusted input is expected: the input size and the group depth are
// capped (content nested deeper than the cap is dropped), pictures, objects,
// \bin data and unknown \* destinations are skipped (\binN never past the
// end of the input), numbers are clamped to sane ranges, and truncated input
// ends with what was read. An embedded graphic (\NeXTGraphic) becomes one
// attachment character without an attachment, standing in for the picture
// that plain RTF cannot carry.
//
// Fonts are made with kit::Font, which needs the Qt GUI application; for
// text alone (off the main thread, or without a GUI) use plainText().
#pragma once

#include "kit/textsystem/AttributedString.h"

#include <QByteArray>
#include <optional>

namespace kit {

class RTFReader {
public:
    struct Limits {
        qsizetype maxInputSize = 64 * 1024 * 1024;
        int maxGroupDepth = 256;
    };

    // The text of RTF data; none when the data is not RTF (it must start
    // with "{\rtf") or is larger than the limit.
    static std::optional<MutableAttributedString> read(const QByteArray& rtf, const Limits& limits);
    static std::optional<MutableAttributedString> read(const QByteArray& rtf) { return read(rtf, Limits{}); }

    // The plain text of RTF data (the same characters read() gives), made
    // without fonts or other attributes.
    static std::optional<QString> plainText(const QByteArray& rtf, const Limits& limits);
    static std::optional<QString> plainText(const QByteArray& rtf) { return plainText(rtf, Limits{}); }
};

} // namespace kit
