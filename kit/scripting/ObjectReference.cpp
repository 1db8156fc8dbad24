/*
 * Turns a chain of steps from an application object down to a scripted object into a bus object
 * path, and such a path back into the chain. The builder methods copy the chain and append one
 * step, so a reference held elsewhere stays unchanged. objectPath() writes one path element per
 * step, and fromObjectPath() rebuilds the chain by checking each element and feeding it to the
 * same builders. The parser accepts only the spelling the writer produces, so that under one root
 * an object has a single path.
 */
#include "kit/scripting/ObjectReference.h"

#include <QStringList>

namespace kit::scripting {

namespace {

// Names may hold any character; the path carries their UTF-8 bytes in hex,
// which only uses characters object paths allow.
QString encodeName(const QString& name)
{
    return QString::fromLatin1(name.toUtf8().toHex());
}

// Takes only what encodeName() writes: an even count of lowercase hex digits. "4a" gives "J",
// while "4A" is refused, since accepting it would give one name two paths. No digits at all decode
// to the empty name.
std::optional<QString> decodeName(const QString& hex)
{
    if (hex.size() % 2 != 0)
        return std::nullopt;
    // The digits are checked first because fromHex() skips characters it does not know instead of
    // failing.
    for (QChar c : hex)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return std::nullopt;
    const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    const QString name = QString::fromUtf8(bytes);
    // Bytes that are no UTF-8 name no object.
    if (name.toUtf8() != bytes)
        return std::nullopt;
    return name;
}

} // namespace

bool ObjectReference::isValidKey(const QString& key)
{
    // isLetter() also accepts letters outside ASCII, such as "é", hence the extra limit.
    if (key.isEmpty() || !key.at(0).isLetter() || key.at(0).unicode() > 127)
        return false;
    for (QChar c : key)
        if (c.unicode() > 127 || !c.isLetterOrNumber())
            return false;
    return true;
}

ObjectReference ObjectReference::byIndex(const QString& key, int index) const
{
    ObjectReference s = *this;
    s.steps_.push_back({SpecifierStep::Form::Index, key, index, {}});
    return s;
}

ObjectReference ObjectReference::byName(const QString& key, const QString& name) const
{
    ObjectReference s = *this;
    s.steps_.push_back({SpecifierStep::Form::Name, key, 0, name});
    return s;
}

ObjectReference ObjectReference::byProperty(const QString& key) const
{
    ObjectReference s = *this;
    s.steps_.push_back({SpecifierStep::Form::Property, key, 0, {}});
    return s;
}

std::optional<ObjectReference> ObjectReference::container() const
{
    if (steps_.empty())
        return std::nullopt;
    ObjectReference s = *this;
    s.steps_.pop_back();
    return s;
}

QString ObjectReference::objectPath(const QString& rootPath) const
{
    QString path = rootPath;
    for (const SpecifierStep& step : steps_) {
        path += QLatin1Char('/') + step.key;
        switch (step.form) {
        case SpecifierStep::Form::Index:
            path += QStringLiteral("_i") + QString::number(step.index);
            break;
        case SpecifierStep::Form::Name:
            path += QStringLiteral("_n") + encodeName(step.name);
            break;
        case SpecifierStep::Form::Property:
            break;
        }
    }
    return path;
}

std::optional<ObjectReference> ObjectReference::fromObjectPath(const QString& rootPath, const QString& path)
{
    if (path == rootPath)
        return ObjectReference();
    // The added slash keeps a sibling such as "/app2" from matching the root "/app".
    if (!path.startsWith(rootPath + QLatin1Char('/')))
        return std::nullopt;
    ObjectReference s;
    const QStringList parts = path.mid(rootPath.size() + 1).split(QLatin1Char('/'));
    for (const QString& part : parts) {
        // A valid key holds no underscore, so the first one ends the key: "designs_n4a" splits
        // into "designs" and "n4a".
        const qsizetype underscore = part.indexOf(QLatin1Char('_'));
        const QString key = underscore < 0 ? part : part.left(underscore);
        if (!isValidKey(key))
            return std::nullopt;
        if (underscore < 0) {
            s = s.byProperty(key);
            continue;
        }
        const QString rest = part.mid(underscore + 1);
        if (rest.startsWith(QLatin1Char('i'))) {
            const QString digits = rest.mid(1);
            bool ok = false;
            // "07" converts to 7 but is refused below, because 7 is written as "7".
            const int index = digits.toInt(&ok);
            // One spelling per index, so one object has one path.
            if (!ok || index < 0 || digits != QString::number(index))
                return std::nullopt;
            s = s.byIndex(key, index);
        } else if (rest.startsWith(QLatin1Char('n'))) {
            const auto name = decodeName(rest.mid(1));
            if (!name)
                return std::nullopt;
            s = s.byName(key, *name);
        } else {
            return std::nullopt;
        }
    }
    return s;
}

} // namespace kit::scripting
