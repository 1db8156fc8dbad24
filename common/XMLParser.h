// A thin event wrapper over expat: owns the parser, feeds it the input in
// chunks through dataRead() and turns expat's callbacks into virtual member
// functions. QBXMLParser builds a node tree on top of it.
//
// Security: expat never reads files itself; external entity references are
// refused, parameter entities are never parsed, and entity expansion is held
// to a small amplification of the input (see docs/DESIGN.md).
#pragma once

#include <QByteArray>
#include <QString>

struct XML_ParserStruct;

class XMLParser {
public:
    // Bits of the handler mask given to the constructor, one per callback.
    enum HandlerMask : int {
        StartElementMask = 1,
        EndElementMask = 2,
        CharacterDataMask = 4,
        ProcessingInstructionMask = 8,
        CommentMask = 16,
        CdataSectionMask = 32,
        ExternalEntityMask = 64,
        UnparsedEntityDeclMask = 128,
        NamespaceDeclMask = 256,
        DefaultHandlerMask = 512,
        // Set: no namespace processing; clear: names read "URI|local".
        NoNamespacesMask = 0x8000,
    };

    static constexpr int kDefaultChunkSize = 8192;

    // No parser and no collected data; start() then reports an error.
    XMLParser();
    // encoding: the input's encoding name, or empty to let the document say.
    // chunkSize below 1 means kDefaultChunkSize.
    XMLParser(const QByteArray& encoding, char namespaceSeparator, int chunkSize, int handlerMask);
    virtual ~XMLParser();
    XMLParser(const XMLParser&) = delete;
    XMLParser& operator=(const XMLParser&) = delete;

    // Runs the parse loop over everything dataRead() delivers.
    void start();

    int bufsize() const { return bufsize_; }

    // Callbacks. startElement() and endElement() first hand collected
    // character data to data(); overriders call the base first.
    virtual void startElement(const char* name, const char** attributes);
    virtual void endElement(const char* name);
    virtual void characters(const char* bytes, int length);
    // Character data collected between two tags. The bytes are only valid
    // during the call; keep a deep copy.
    virtual void data(const QByteArray& bytes);
    virtual void processingInstruction(const char* target, const char* data);
    virtual void comment(const char* data);
    virtual void startCdata();
    virtual void endCdata();
    // Answers 0 to refuse the entity, which ends the parse with an error. The
    // parser never loads an external entity, whatever is answered.
    virtual int externalEntity(const char* context, const char* base, const char* systemId,
                               const char* publicId);
    virtual void unparsedEntityDecl(const char* entityName, const char* base, const char* systemId,
                                    const char* publicId, const char* notationName);
    virtual void startPrefixMapping(const char* prefix, const char* uri);
    virtual void endPrefixMapping(const char* prefix);
    virtual void defaultHandler(const char* bytes, int length);

    // The input hook: places up to capacity bytes into buffer and answers how
    // many; 0 at the end of the input.
    virtual int dataRead(char* buffer, int capacity);

    // Turns an expat error code into its text and reports both.
    void errorHandler(int code);
    virtual void errorHandler(int code, const QString& description);

protected:
    // Ends the parse at once (used when a limit is exceeded); start() then
    // stops without reporting expat's own "aborted" error.
    void abortParse();
    bool parseAborted() const { return aborted_; }

private:
    friend struct XMLParserCallbacks;
    void flushCollected();

    XML_ParserStruct* parser_ = nullptr;
    int bufsize_ = kDefaultChunkSize;
    int handlerMask_ = 0;
    QByteArray cbuffer_;
    bool aborted_ = false;
};
