// What scripts see of one class: its properties (typed getter and setter
// pairs by name), its element keys (the to-many relationships a specifier
// steps through), its commands, and how an object of the class names its
// own place (its object specifier).
//
// Objects travel as ObjectRef: a shared handle and the name of the class
// that describes it. Each family of classes stores one base pointer type
// (all graphics items as the item base, for example), so that a
// description can cast the handle back to that base.
#pragma once

#include "kit/scripting/ObjectReference.h"

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kit::scripting {

struct ObjectRef {
    QString className;
    std::shared_ptr<void> object;

    ObjectRef() = default;
    template <class T>
    ObjectRef(QString name, std::shared_ptr<T> p) : className(std::move(name)), object(std::move(p))
    {
    }
    explicit operator bool() const { return object != nullptr; }
    template <class T> std::shared_ptr<T> as() const { return std::static_pointer_cast<T>(object); }
    bool operator==(const ObjectRef& other) const { return object == other.object; }
};

// The types of values. Codes are four-character codes, carried as strings
// of four characters ("qMKW"); objects as object paths.
// Records are lists of string-keyed dictionaries (a track list: tag to
// value), carried as QList<QVariantMap>.
enum class ValueType { String, Number, Integer, Boolean, StringList, Code, Object, ObjectList, RecordList };

// The D-Bus signature of a type ("s", "d", "i", "b", "as", "s", "o", "ao",
// "aa{sv}").
QString signatureOf(ValueType type);

// Four-character codes and their strings.
QString codeToString(uint32_t code);
std::optional<uint32_t> codeFromString(const QString& text);

struct PropertyDescription {
    QString name;
    ValueType type = ValueType::String;
    // Answers the value; an invalid QVariant means none. Objects answer
    // ObjectRef, lists of objects QList<ObjectRef>; codes uint32_t.
    std::function<QVariant(const ObjectRef&)> get;
    // Null for a read-only property. Receives a value already of the
    // property's type; answers false when the value is refused (nothing
    // changed then).
    std::function<bool(const ObjectRef&, const QVariant&)> set;
    // The name of the undo step, as the menu command that does the same
    // names it; empty: the change is not undoable (it changes no design).
    QString actionName;
    // Why the object takes no value now (a printer that is not installed,
    // a template the user cannot change); empty: the setter runs. A refusal
    // changes nothing, and its reason is what the script is answered.
    std::function<QString(const ObjectRef&, const QVariant&)> refusal;
    // The getter reads the object's contents from disk when they are not
    // held (see ClassDescription::contentsHeld).
    bool readsContents = false;
};

struct ElementDescription {
    QString key;
    QString className; // the base class of the elements
    std::function<std::vector<ObjectRef>(const ObjectRef& container)> list;
    // Elements named by name specifiers answer their name; none: index.
    std::function<QString(const ObjectRef& element)> nameOf;
    // Replaces the whole list by the objects given, in order; null: the list
    // is read-only. Answers false when it refuses them (nothing changed).
    std::function<bool(const ObjectRef& container, const std::vector<ObjectRef>& elements)> set;
    // The undo step's name, as for a property.
    QString actionName;
    // Listing the elements reads the container's contents from disk when
    // they are not held.
    bool readsContents = false;
    // A mixed list whose elements have their own places under other keys:
    // their paths are those places, and a walk of the tree skips the key.
    bool aliases = false;
};

struct ArgumentDescription {
    QString name;
    ValueType type = ValueType::String;
    bool optional = false;
};

struct CommandResult {
    bool ok = true;
    QString error; // why not, when !ok
    QVariant value; // the answer, of the command's result type
};

struct CommandDescription {
    QString name; // as the bus shows it: a letter, then letters and digits
    std::vector<ArgumentDescription> arguments;
    std::optional<ValueType> result;
    // Receives the arguments given, by name, each already of its type.
    std::function<CommandResult(const ObjectRef& target, const QVariantMap& arguments)> run;
};

struct ClassDescription {
    QString name;
    QString superclass; // empty for none
    std::vector<PropertyDescription> properties;
    std::vector<ElementDescription> elements;
    std::vector<CommandDescription> commands;
    // The object's own specifier; none when it is in no container now.
    // Null for the application class.
    std::function<std::optional<ObjectReference>(const ObjectRef&)> objectSpecifier;
    // Whether the object's contents are in memory (a design that was read,
    // or has no file to read); null: always. A walk of the whole tree reads
    // nothing from disk: it leaves out what would have to be read.
    std::function<bool(const ObjectRef&)> contentsHeld;
};

} // namespace kit::scripting

Q_DECLARE_METATYPE(kit::scripting::ObjectRef)
