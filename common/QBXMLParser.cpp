/*
 * Feeds a byte array to the XMLParser base class and builds a QBXMLData tree from its callbacks.
 * parse checks the size, sets the limits and the data, runs start() and answers null if error_ was
 * set on the way. In between, lastQBXMLData_ is the element now open: startElement steps down to
 * the new node and endElement back up to its parent. Going over a limit ends in refuse, after
 * which the callbacks leave the tree alone.
 */
#include "common/QBXMLParser.h"

#include "common/XMLExtensions.h"
#include "kit/foundation/Log.h"

#include <algorithm>
#include <cstring>

namespace {

const QString kParseErrorLine = QStringLiteral("XML Parse Error %1 %2");
const QString kInputTooLargeLine = QStringLiteral("XML input refused: %1 bytes exceed the limit of %2");
const QString kTooDeepLine = QStringLiteral("XML input refused: elements nest deeper than %1 levels");
const QString kTooManyElementsLine = QStringLiteral("XML input refused: more than %1 elements");
const QString kTooMuchTextLine = QStringLiteral("XML input refused: more than %1 bytes of character data");

constexpr char kNamespaceSeparator = '|';
constexpr int kParseMask = XMLParser::StartElementMask | XMLParser::EndElementMask | XMLParser::CharacterDataMask;

} // namespace

std::unique_ptr<QBXMLParser> QBXMLParser::parse(const QByteArray& bytes)
{
    return parse(bytes, Limits());
}

std::unique_ptr<QBXMLParser> QBXMLParser::parse(const QByteArray& bytes, const Limits& limits)
{
    if (bytes.size() > limits.maxInputBytes) {
        kit::log(kInputTooLargeLine.arg(bytes.size()).arg(limits.maxInputBytes));
        return nullptr;
    }
    auto parser = std::make_unique<QBXMLParser>(QByteArray(), kNamespaceSeparator, kDefaultChunkSize, kParseMask);
    // Limits and data must both be in place before start(), which makes the callbacks run.
    parser->setLimits(limits);
    parser->setData(bytes);
    parser->start();
    // Returning null also destroys the parser and with it the part of the tree built so far.
    if (parser->hasError())
        return nullptr;
    return parser;
}

QBXMLParser::QBXMLParser(const QByteArray& encoding, char namespaceSeparator, int chunkSize, int handlerMask)
    : XMLParser(encoding, namespaceSeparator, chunkSize, handlerMask)
{
}

QBXMLParser::~QBXMLParser() = default;

void QBXMLParser::setData(const QByteArray& bytes)
{
    nsDataReadBuffer_ = bytes;
    bufferIndex_ = 0;
    depth_ = 0;
    root_.reset();
    lastQBXMLData_ = nullptr;
    error_ = false;
    elementCount_ = 0;
    characterBytes_ = 0;
}

int QBXMLParser::dataRead(char* buffer, int capacity)
{
    const qsizetype remaining = nsDataReadBuffer_.size() - bufferIndex_;
    // The smaller size is chosen before narrowing to int, so a large remainder cannot overflow.
    // With 10000 bytes and a capacity of 8192 the calls give 8192, then 1808, then 0.
    const int n = static_cast<int>(std::min<qsizetype>(remaining, std::max(capacity, 0)));
    if (n <= 0)
        return 0;
    std::memcpy(buffer, nsDataReadBuffer_.constData() + bufferIndex_, static_cast<size_t>(n));
    bufferIndex_ += n;
    return n;
}

const QString& QBXMLParser::internedName(const char* utf8)
{
    const QByteArray key = QByteArray::fromRawData(utf8, static_cast<qsizetype>(std::strlen(utf8)));
    auto it = names_.find(key);
    // The stored key is a deep copy, because the parser's name buffer need not outlast the
    // callback.
    if (it == names_.end())
        it = names_.insert(QByteArray(key.constData(), key.size()), QString::fromUtf8(key));
    return *it;
}

void QBXMLParser::refuse(const QString& line)
{
    // Only the first refusal is logged; later calls find the parse already aborted.
    if (parseAborted())
        return;
    kit::log(line);
    error_ = true;
    abortParse();
}

void QBXMLParser::startElement(const char* name, const char** attributes)
{
    // The base class runs while lastQBXMLData_ is still the enclosing element, so text it delivers
    // through data() at this point goes to that element and not to the new one.
    XMLParser::startElement(name, attributes);
    if (parseAborted())
        return;
    // depth_ counts the elements already open, so a limit of 256 allows 256 levels and refuses the
    // 257th.
    if (depth_ >= limits_.maxDepth) {
        refuse(kTooDeepLine.arg(limits_.maxDepth));
        return;
    }
    if (++elementCount_ > limits_.maxElements) {
        refuse(kTooManyElementsLine.arg(limits_.maxElements));
        return;
    }

    auto node = std::make_unique<QBXMLData>();
    // Kept because ownership moves to root_ or the parent below; the node itself stays at its
    // address.
    QBXMLData* created = node.get();
    node->setNodeString(internedName(name), lastQBXMLData_);
    node->setAttributes(attributes);

    if (!root_)
        root_ = std::move(node);
    else if (lastQBXMLData_)
        lastQBXMLData_->addChild(std::move(node));
    lastQBXMLData_ = created;
    ++depth_;
}

void QBXMLParser::characters(const char* bytes, int length)
{
    if (parseAborted())
        return;
    // Counted before the base class sees the bytes, so text over the limit is not passed on. Blank
    // runs count too.
    characterBytes_ += length;
    if (characterBytes_ > limits_.maxCharacterBytes) {
        refuse(kTooMuchTextLine.arg(limits_.maxCharacterBytes));
        return;
    }
    XMLParser::characters(bytes, length);
}

void QBXMLParser::data(const QByteArray& bytes)
{
    // Skipping blank runs keeps the indentation behind a child element from replacing text that
    // was set earlier.
    if (!lastQBXMLData_ || isWhitespace(bytes))
        return;
    // A deep copy of exactly the text: the collection buffer is reused.
    lastQBXMLData_->setTextData(QByteArray(bytes.constData(), bytes.size()));
}

void QBXMLParser::endElement(const char* name)
{
    XMLParser::endElement(name);
    if (parseAborted())
        return;
    // Closing the root leaves this null, as the root has no parent.
    if (lastQBXMLData_)
        lastQBXMLData_ = lastQBXMLData_->parentData();
    --depth_;
}

void QBXMLParser::errorHandler(int code, const QString& description)
{
    kit::log(kParseErrorLine.arg(QString::number(code), description));
    error_ = true;
}
