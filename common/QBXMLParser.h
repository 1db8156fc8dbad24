// Reads a whole XML document from memory into a tree of QBXMLData nodes.
// Every XML file the application owns (data.xml, stored track lists, the
// paper catalogue) is read this way, also by the importer plug-in.
//
// Input is untrusted: the size of the input, the nesting depth, the number
// of elements and the amount of character data are capped (Limits), and a
// document over a cap is refused like a malformed one.
#pragma once

#include "common/QBXMLData.h"
#include "common/XMLParser.h"

#include <QByteArray>
#include <QHash>
#include <memory>

class QBXMLParser : public XMLParser {
public:
    struct Limits {
        // Larger inputs are refused before parsing.
        qint64 maxInputBytes = 64LL * 1024 * 1024;
        // Deeper nesting ends the parse; our own files nest a few levels.
        int maxDepth = 256;
        // More elements end the parse (bounds the memory of the tree).
        qint64 maxElements = 4 * 1024 * 1024;
        // Character data after entity expansion; without entities it never
        // exceeds the input, so this only stops expansion bombs.
        qint64 maxCharacterBytes = 64LL * 1024 * 1024;
    };

    // Parses the bytes (namespace processing with separator "|", chunks of
    // 8192 bytes) and answers the parser holding the tree, or null after a
    // parse error, which has been logged.
    static std::unique_ptr<QBXMLParser> parse(const QByteArray& bytes);
    static std::unique_ptr<QBXMLParser> parse(const QByteArray& bytes, const Limits& limits);

    QBXMLParser(const QByteArray& encoding, char namespaceSeparator, int chunkSize, int handlerMask);
    ~QBXMLParser() override;

    // Takes the input (implicitly shared, not copied) and starts afresh: a
    // parser reads one input.
    void setData(const QByteArray& bytes);
    void setLimits(const Limits& limits) { limits_ = limits; }

    // The document element; null before parsing or when there was none.
    QBXMLData* root() const { return root_.get(); }
    bool hasError() const { return error_; }

    int dataRead(char* buffer, int capacity) override;
    void startElement(const char* name, const char** attributes) override;
    void characters(const char* bytes, int length) override;
    void data(const QByteArray& bytes) override;
    void endElement(const char* name) override;
    using XMLParser::errorHandler;
    void errorHandler(int code, const QString& description) override;

private:
    const QString& internedName(const char* utf8);
    void refuse(const QString& line);

    QByteArray nsDataReadBuffer_;
    qsizetype bufferIndex_ = 0;
    int depth_ = 0;
    std::unique_ptr<QBXMLData> root_;
    QBXMLData* lastQBXMLData_ = nullptr;
    bool error_ = false;

    Limits limits_;
    qint64 elementCount_ = 0;
    qint64 characterBytes_ = 0;
    // Element and attribute names repeat throughout a document; one shared
    // QString per distinct name saves memory and conversions.
    QHash<QByteArray, QString> names_;
};
