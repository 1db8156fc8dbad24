/*
 * Feeds a document to expat chunk by chunk and passes expat's C callbacks on to virtual functions
 * of the object. The constructor sets the limits and installs the handlers the mask asks for;
 * start() then loops, letting dataRead() fill a buffer and having expat parse it, which calls back
 * through XMLParserCallbacks before the next chunk is read. Text gathers in cbuffer_ until
 * startElement() or endElement() hands it to data(). Errors go to errorHandler(), except after
 * abortParse(), whose flag makes start() return silently. The flag is never cleared, so an object
 * serves one parse.
 */
#include "common/XMLParser.h"

#include "kit/foundation/Log.h"

// The system library is built with DTD support; declaring it here makes the
// entity amplification controls visible.
#ifndef XML_DTD
#define XML_DTD 1
#endif
#include <expat.h>

namespace {

const QString kErrorCodeLine = QStringLiteral("XMLParser: errorcode = %1");
const QString kErrorStringLine = QStringLiteral("XMLParser: Error string = %1");

constexpr int kCollectCapacity = 8192;

// Entity expansion may add at most this factor over the bytes actually read,
// once the expanded output passes the threshold below. Documents of our own
// declare no entities, so any real one stays far below it.
constexpr float kMaxEntityAmplification = 10.0f;
// Counted in bytes of expanded output. A 50 KB document that grows to 800 KB stays under this 1
// MiB and passes whatever its factor; one that grows to 2 MB is past it at about 40 times its size
// and is refused.
constexpr unsigned long long kAmplificationThreshold = 1024 * 1024;

} // namespace

// Trampolines from expat's C callbacks to the object's member functions.
struct XMLParserCallbacks {
    // The constructor registers `this` as an XMLParser*, so the cast must name exactly that type
    // and not a subclass; virtual dispatch does the rest.
    static XMLParser* self(void* userData) { return static_cast<XMLParser*>(userData); }

    static void XMLCALL startElement(void* u, const XML_Char* name, const XML_Char** atts)
    {
        self(u)->startElement(name, atts);
    }
    static void XMLCALL endElement(void* u, const XML_Char* name) { self(u)->endElement(name); }
    static void XMLCALL characters(void* u, const XML_Char* s, int len) { self(u)->characters(s, len); }
    static void XMLCALL processingInstruction(void* u, const XML_Char* target, const XML_Char* data)
    {
        self(u)->processingInstruction(target, data);
    }
    static void XMLCALL comment(void* u, const XML_Char* data) { self(u)->comment(data); }
    static void XMLCALL startCdata(void* u) { self(u)->startCdata(); }
    static void XMLCALL endCdata(void* u) { self(u)->endCdata(); }
    static void XMLCALL unparsedEntityDecl(void* u, const XML_Char* entityName, const XML_Char* base,
                                           const XML_Char* systemId, const XML_Char* publicId,
                                           const XML_Char* notationName)
    {
        self(u)->unparsedEntityDecl(entityName, base, systemId, publicId, notationName);
    }
    static void XMLCALL startPrefixMapping(void* u, const XML_Char* prefix, const XML_Char* uri)
    {
        self(u)->startPrefixMapping(prefix, uri);
    }
    static void XMLCALL endPrefixMapping(void* u, const XML_Char* prefix) { self(u)->endPrefixMapping(prefix); }
    static void XMLCALL defaultHandler(void* u, const XML_Char* s, int len) { self(u)->defaultHandler(s, len); }

    // Installed whatever the mask says, so that a document using an external
    // entity fails instead of silently losing its text. Nothing is ever
    // loaded: no external entity parser is made here.
    static int XMLCALL externalEntityRef(XML_Parser p, const XML_Char* context, const XML_Char* base,
                                         const XML_Char* systemId, const XML_Char* publicId)
    {
        // expat hands this callback the parser itself rather than the user data, so the object has
        // to be fetched from it.
        XMLParser* parser = self(XML_GetUserData(p));
        if (parser->handlerMask_ & XMLParser::ExternalEntityMask)
            return parser->externalEntity(context, base, systemId, publicId) ? XML_STATUS_OK : XML_STATUS_ERROR;
        return XML_STATUS_ERROR;
    }
};

XMLParser::XMLParser() = default;

XMLParser::XMLParser(const QByteArray& encoding, char namespaceSeparator, int chunkSize, int handlerMask)
    : bufsize_(chunkSize < 1 ? kDefaultChunkSize : chunkSize)
    , handlerMask_(handlerMask)
{
    // A name given here overrides the encoding the document declares; a null pointer leaves the
    // choice to the document.
    const char* enc = encoding.isEmpty() ? nullptr : encoding.constData();
    parser_ = (handlerMask & NoNamespacesMask) ? XML_ParserCreate(enc)
                                                : XML_ParserCreateNS(enc, namespaceSeparator);
    // With no parser the object stays usable: start() reports XML_ERROR_NO_MEMORY and the
    // destructor has nothing to free.
    if (!parser_)
        return;
    XML_SetUserData(parser_, this);
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser_, kMaxEntityAmplification);
    XML_SetBillionLaughsAttackProtectionActivationThreshold(parser_, kAmplificationThreshold);
    XML_SetExternalEntityRefHandler(parser_, XMLParserCallbacks::externalEntityRef);

    using C = XMLParserCallbacks;
    if (handlerMask & StartElementMask)
        XML_SetStartElementHandler(parser_, C::startElement);
    if (handlerMask & EndElementMask)
        XML_SetEndElementHandler(parser_, C::endElement);
    // Collected text leaves cbuffer_ only through the base startElement() and endElement(), so
    // data() needs at least one of the element bits set along with this one.
    if (handlerMask & CharacterDataMask)
        XML_SetCharacterDataHandler(parser_, C::characters);
    if (handlerMask & ProcessingInstructionMask)
        XML_SetProcessingInstructionHandler(parser_, C::processingInstruction);
    if (handlerMask & CommentMask)
        XML_SetCommentHandler(parser_, C::comment);
    if (handlerMask & CdataSectionMask)
        XML_SetCdataSectionHandler(parser_, C::startCdata, C::endCdata);
    if (handlerMask & UnparsedEntityDeclMask)
        XML_SetUnparsedEntityDeclHandler(parser_, C::unparsedEntityDecl);
    if (handlerMask & NamespaceDeclMask)
        XML_SetNamespaceDeclHandler(parser_, C::startPrefixMapping, C::endPrefixMapping);
    // This form of the call also stops expat from expanding internal entities in text: their
    // references go to defaultHandler() instead, and would be absent from the collected text.
    if (handlerMask & DefaultHandlerMask)
        XML_SetDefaultHandler(parser_, C::defaultHandler);
}

XMLParser::~XMLParser()
{
    if (parser_)
        XML_ParserFree(parser_);
}

void XMLParser::start()
{
    if (!parser_) {
        errorHandler(XML_ERROR_NO_MEMORY);
        return;
    }
    for (;;) {
        // The buffer belongs to expat and is asked for anew on each round, so dataRead() writes
        // straight into it and must neither keep the pointer nor write more than bufsize_ bytes.
        void* buffer = XML_GetBuffer(parser_, bufsize_);
        if (!buffer) {
            errorHandler(XML_GetErrorCode(parser_));
            return;
        }
        const int n = dataRead(static_cast<char*>(buffer), bufsize_);
        // A negative answer counts as the end too. The closing call with length 0 is still needed,
        // as it is what lets expat report a document that stops with elements open.
        const bool last = n <= 0;
        if (XML_ParseBuffer(parser_, last ? 0 : n, last) == XML_STATUS_ERROR) {
            // A limit of ours stopped the parse; the subclass has said why.
            if (aborted_)
                return;
            errorHandler(XML_GetErrorCode(parser_));
        }
        if (last)
            return;
    }
}

void XMLParser::flushCollected()
{
    // Tags with no text between them cause no data() call, so data() never sees an empty array
    // from here.
    if (cbuffer_.isEmpty())
        return;
    data(cbuffer_);
    // Keep the allocation for the next run of text: data() copies what it keeps.
    cbuffer_.resize(0);
}

void XMLParser::startElement(const char*, const char**)
{
    flushCollected();
}

void XMLParser::endElement(const char*)
{
    flushCollected();
}

// expat may deliver one run of text in pieces, for instance "a&amp;b" as "a", "&" and "b";
// appending them gives data() a single "a&b". Comments and CDATA borders do not flush, so text on
// both sides of them is joined as well.
void XMLParser::characters(const char* bytes, int length)
{
    if (cbuffer_.capacity() == 0)
        cbuffer_.reserve(kCollectCapacity);
    cbuffer_.append(bytes, length);
}

void XMLParser::data(const QByteArray&) {}
void XMLParser::processingInstruction(const char*, const char*) {}
void XMLParser::comment(const char*) {}
void XMLParser::startCdata() {}
void XMLParser::endCdata() {}
int XMLParser::externalEntity(const char*, const char*, const char*, const char*)
{
    return 0;
}
void XMLParser::unparsedEntityDecl(const char*, const char*, const char*, const char*, const char*) {}
void XMLParser::startPrefixMapping(const char*, const char*) {}
void XMLParser::endPrefixMapping(const char*) {}
void XMLParser::defaultHandler(const char*, int) {}

// Without an override the input is empty, which expat reports as a document without a root
// element.
int XMLParser::dataRead(char*, int)
{
    return 0;
}

// expat has no text for codes it does not know, and the description is then a null string. Both
// paths go through the virtual overload, so overriding that one catches all reports.
void XMLParser::errorHandler(int code)
{
    const XML_LChar* text = XML_ErrorString(static_cast<XML_Error>(code));
    errorHandler(code, text ? QString::fromUtf8(text) : QString());
}

void XMLParser::errorHandler(int code, const QString& description)
{
    kit::log(kErrorCodeLine.arg(code));
    kit::log(kErrorStringLine.arg(description));
}

void XMLParser::abortParse()
{
    // Set before stopping, because start() tells this stop from a real parse error by the flag
    // alone. XML_FALSE makes the stop final rather than a pause. expat may still deliver a
    // callback or two before XML_ParseBuffer returns, so handlers must bear being called after
    // this.
    aborted_ = true;
    if (parser_)
        XML_StopParser(parser_, XML_FALSE);
}
