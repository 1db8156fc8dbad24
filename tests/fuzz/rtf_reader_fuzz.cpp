// Feeds arbitrary bytes to the RTF reader. Besides not crashing, the reader
// must keep its promises: the plain text equals the text of a full reading,
// no character is made from nothing, and what it reads is written and read
// back unchanged.
#include "FuzzApplication.h"
#include "FuzzInput.h"
#include "kit/textsystem/RTFReader.h"
#include "kit/textsystem/RTFWriter.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition, int line = __builtin_LINE())
{
    fuzz::check(condition, "RTF_FUZZ_VERBOSE", line);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Fonts need the GUI application; the offscreen platform needs no display.
    fuzz::startGuiApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Small limits so that the caps themselves are exercised too.
    kit::RTFReader::Limits limits;
    limits.maxInputSize = 1 << 20;
    limits.maxGroupDepth = 32;

    const auto text = kit::RTFReader::read(bytes, limits);
    const auto plain = kit::RTFReader::plainText(bytes, limits);
    check(text.has_value() == plain.has_value());
    if (!text)
        return 0;
    check(text->string() == *plain);
    check(text->length() <= bytes.size());

    const QByteArray rtf = kit::RTFWriter::write(*text);
    for (char c : rtf)
        check(static_cast<unsigned char>(c) < 0x80);
    const auto again = kit::RTFReader::read(rtf);
    check(again.has_value());
    const bool same = kit::AttributedString(*again) == kit::AttributedString(*text);
    if (!same && qEnvironmentVariableIsSet("RTF_FUZZ_VERBOSE"))
        qWarning("first write:\n%s\nsecond write:\n%s", rtf.constData(),
                 kit::RTFWriter::write(*again).constData());
    check(same);
    return 0;
}
