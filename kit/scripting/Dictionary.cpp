/*
 * Keeps the class descriptions by name and carries out what scripts ask of live objects. An
 * operation finds the property, element key or command through the object's lineage, so a
 * subclass's entry wins over its superclass's, and then calls the functions stored in that entry.
 * Values pass through coerce before a property setter or a command sees them. Property and element
 * changes read the state before and after the setter and, when it differs, record an undo step
 * that calls the same operation with the old state. Reads and commands record nothing here.
 */
#include "kit/scripting/Dictionary.h"

#include "kit/foundation/UndoManager.h"

#include <QSet>
#include <cmath>

namespace kit::scripting {

// Adding a name again replaces its description but keeps its place in the order. The lookups hand
// out pointers into classes_, and an insertion can move the entries, so no such pointer may be
// kept across a call.
void Dictionary::addClass(ClassDescription description)
{
    const QString name = description.name;
    if (!classes_.contains(name))
        order_ << name;
    classes_.insert(name, std::move(description));
}

const ClassDescription* Dictionary::classNamed(const QString& name) const
{
    auto it = classes_.constFind(name);
    return it == classes_.constEnd() ? nullptr : &it.value();
}

// Ends at the first superclass that has not been added, so an unknown class gives an empty list
// and every lookup built on it finds nothing. If A names B as its superclass and B names A, the
// lineage of A is A, B.
std::vector<const ClassDescription*> Dictionary::lineage(const QString& name) const
{
    std::vector<const ClassDescription*> result;
    QSet<QString> seen; // a cycle of superclasses ends the walk
    for (const ClassDescription* c = classNamed(name); c && !seen.contains(c->name); c = classNamed(c->superclass)) {
        seen.insert(c->name);
        result.push_back(c);
    }
    return result;
}

namespace {

// The first entry named `key` along the lineage, the class first.
template <class T>
const T* findIn(const std::vector<const ClassDescription*>& lineage, std::vector<T> ClassDescription::*member,
                QString T::*name, const QString& key)
{
    for (const ClassDescription* c : lineage)
        for (const T& entry : c->*member)
            if (entry.*name == key)
                return &entry;
    return nullptr;
}

// Every entry along the lineage; a subclass's entry hides its superclass's
// of the same name.
template <class T>
std::vector<const T*> collectIn(const std::vector<const ClassDescription*>& lineage,
                                std::vector<T> ClassDescription::*member, QString T::*name)
{
    std::vector<const T*> result;
    QSet<QString> names;
    // The class's own entries come first, then those of each superclass in turn. Of two entries
    // with one name in the same class the first is kept, which is also the one findIn answers, so
    // listing and lookup agree.
    for (const ClassDescription* c : lineage)
        for (const T& entry : c->*member)
            if (!names.contains(entry.*name)) {
                names.insert(entry.*name);
                result.push_back(&entry);
            }
    return result;
}

} // namespace

const PropertyDescription* Dictionary::property(const QString& className, const QString& name) const
{
    // The lineage is a temporary, but the pointer answered leads into the stored description and
    // outlives it.
    return findIn(lineage(className), &ClassDescription::properties, &PropertyDescription::name, name);
}

const ElementDescription* Dictionary::element(const QString& className, const QString& key) const
{
    return findIn(lineage(className), &ClassDescription::elements, &ElementDescription::key, key);
}

const CommandDescription* Dictionary::command(const QString& className, const QString& name) const
{
    return findIn(lineage(className), &ClassDescription::commands, &CommandDescription::name, name);
}

std::vector<const PropertyDescription*> Dictionary::properties(const QString& className) const
{
    return collectIn(lineage(className), &ClassDescription::properties, &PropertyDescription::name);
}

std::vector<const ElementDescription*> Dictionary::elements(const QString& className) const
{
    return collectIn(lineage(className), &ClassDescription::elements, &ElementDescription::key);
}

std::vector<const CommandDescription*> Dictionary::commands(const QString& className) const
{
    return collectIn(lineage(className), &ClassDescription::commands, &CommandDescription::name);
}

// Does nothing while registration is disabled, besides the cases the header names. The group and
// the action name are set for a fresh change only; during an undo or redo just the reverse action
// is registered.
void Dictionary::registerUndo(const QString& actionName, std::function<void()> undo) const
{
    kit::UndoManager* manager = undoManager();
    if (!manager || actionName.isEmpty() || !manager->isUndoRegistrationEnabled())
        return;
    const bool topLevel = !manager->isUndoing() && !manager->isRedoing();
    if (topLevel)
        manager->beginUndoGrouping();
    manager->registerUndo(this, std::move(undo));
    if (topLevel) {
        manager->setActionName(actionName);
        manager->endUndoGrouping();
        // One call, one step, even when calls come in one pass of the loop.
        manager->endEventGroupingNow();
    }
}

// Walks from the application one step at a time; a specifier without steps names the application
// itself. Each step is looked up in the class of the object actually reached, not in the class its
// key declares, so entries of a subclass can be used.
ObjectRef Dictionary::resolve(const ObjectReference& specifier) const
{
    ObjectRef current = application();
    for (const SpecifierStep& step : specifier.steps()) {
        if (!current)
            return {};
        if (step.form == SpecifierStep::Form::Property) {
            const PropertyDescription* p = property(current.className, step.key);
            if (!p || p->type != ValueType::Object || !p->get)
                return {};
            const QVariant v = p->get(current);
            // The getter may answer an invalid value for "none"; that becomes a null reference,
            // which ends the walk at the next step or is the result.
            current = v.canConvert<ObjectRef>() ? v.value<ObjectRef>() : ObjectRef();
            continue;
        }
        const ElementDescription* e = element(current.className, step.key);
        if (!e || !e->list)
            return {};
        const std::vector<ObjectRef> list = e->list(current);
        ObjectRef found;
        if (step.form == SpecifierStep::Form::Index) {
            // Indexes count from 0: in a list of three, 2 finds the last element, while 3 and -1
            // find nothing.
            if (step.index >= 0 && size_t(step.index) < list.size())
                found = list[size_t(step.index)];
        } else if (e->nameOf) {
            // When several elements share a name, the first in the list is found. A name step on a
            // key without nameOf finds nothing.
            for (const ObjectRef& candidate : list)
                if (e->nameOf(candidate) == step.name) {
                    found = candidate;
                    break;
                }
        }
        current = found;
    }
    return current;
}

std::optional<ObjectReference> Dictionary::specifierFor(const ObjectRef& object) const
{
    if (!object)
        return std::nullopt;
    // Compares the handles, not the class names. This has to come before the lineage is asked,
    // since the application class has no objectSpecifier.
    if (object == application())
        return ObjectReference();
    // The nearest class that has the function decides, even when it answers none; its superclasses
    // are not asked after that.
    for (const ClassDescription* c : lineage(object.className))
        if (c->objectSpecifier)
            return c->objectSpecifier(object);
    return std::nullopt;
}

ObjectReference Dictionary::elementSpecifier(const ObjectReference& container, const ElementDescription& key,
                                            const ObjectRef& element, int index) const
{
    // The index plays no part when the key names its elements. Two elements of one name therefore
    // get equal specifiers, and resolve answers the first of them.
    return key.nameOf ? container.byName(key.key, key.nameOf(element)) : container.byIndex(key.key, index);
}

bool Dictionary::contentsHeld(const ObjectRef& object) const
{
    for (const ClassDescription* c : lineage(object.className))
        if (c->contentsHeld)
            return c->contentsHeld(object);
    return true;
}

std::optional<QVariant> Dictionary::coerce(const QVariant& value, ValueType type)
{
    const int id = value.typeId();
    // Booleans and strings are left out on purpose of the conversion: true does not pass as 1, nor
    // "5" as 5.
    const bool isNumber = id == QMetaType::Int || id == QMetaType::UInt || id == QMetaType::LongLong
                          || id == QMetaType::ULongLong || id == QMetaType::Double || id == QMetaType::Float
                          || id == QMetaType::Short || id == QMetaType::UShort || id == QMetaType::UChar;
    switch (type) {
    case ValueType::String:
        if (id == QMetaType::QString)
            return value;
        return std::nullopt;
    case ValueType::Number: {
        if (!isNumber)
            return std::nullopt;
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return std::nullopt;
        return QVariant(d);
    }
    case ValueType::Integer: {
        if (!isNumber)
            return std::nullopt;
        const double d = value.toDouble();
        // The range is checked before the cast, because converting a double that int cannot hold
        // is undefined. 3.0 gives 3; 3.5 and 2147483648 are refused.
        if (!std::isfinite(d) || d < INT32_MIN || d > INT32_MAX || d != std::floor(d))
            return std::nullopt;
        return QVariant(int(d));
    }
    case ValueType::Boolean:
        if (id == QMetaType::Bool)
            return value;
        return std::nullopt;
    case ValueType::StringList: {
        if (id == QMetaType::QStringList)
            return value;
        if (id == QMetaType::QVariantList) {
            QStringList list;
            // Strings and numbers may be mixed, but one entry of another kind refuses the whole
            // list. Numbers are written with up to ten significant digits: 1.5 gives "1.5", and
            // 0.30000000000000004 gives "0.3".
            for (const QVariant& v : value.toList()) {
                if (v.typeId() == QMetaType::QString)
                    list << v.toString();
                else if (auto n = coerce(v, ValueType::Number))
                    list << QString::number(n->toDouble(), 'g', 10);
                else
                    return std::nullopt;
            }
            return QVariant(list);
        }
        return std::nullopt;
    }
    // Both forms end as uint32_t, the type code getters answer. A value read from a property thus
    // passes here again unchanged, which undo relies on.
    case ValueType::Code:
        if (id == QMetaType::QString) {
            if (auto code = codeFromString(value.toString()))
                return QVariant::fromValue(*code);
            return std::nullopt;
        }
        if (isNumber) {
            const double d = value.toDouble();
            // NaN and the infinities fail these comparisons too, so they need no check of their
            // own.
            if (d >= 0 && d <= double(UINT32_MAX) && d == std::floor(d))
                return QVariant::fromValue(uint32_t(d));
        }
        return std::nullopt;
    case ValueType::Object:
        // A null reference is refused, so a setter for an object property never receives one.
        if (value.canConvert<ObjectRef>() && value.value<ObjectRef>())
            return value;
        return std::nullopt;
    case ValueType::ObjectList:
        if (value.canConvert<QList<ObjectRef>>())
            return value;
        return std::nullopt;
    case ValueType::RecordList:
        if (id == qMetaTypeId<QList<QVariantMap>>())
            return value;
        if (id == QMetaType::QVariantList) {
            QList<QVariantMap> records;
            // One entry that is not a map refuses the whole list; the values inside the maps are
            // not checked.
            for (const QVariant& v : value.toList()) {
                if (v.typeId() != QMetaType::QVariantMap)
                    return std::nullopt;
                records << v.toMap();
            }
            return QVariant::fromValue(records);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

QVariant Dictionary::getProperty(const ObjectRef& object, const QString& name, Error* error) const
{
    Error ignored;
    Error& e = error ? *error : ignored;
    // Cleared first, so that a caller's earlier error does not survive a success. An invalid
    // result with Error::None means that the property exists but has no value now.
    e = Error::None;
    if (!object) {
        e = Error::NoSuchObject;
        return {};
    }
    const PropertyDescription* p = property(object.className, name);
    if (!p || !p->get) {
        e = Error::NoSuchProperty;
        return {};
    }
    return p->get(object);
}

// The checks run in a fixed order: object, property, setter, type, refusal. The refusal function
// therefore sees a value already converted, and nothing has changed when any of them fails.
Dictionary::Error Dictionary::setProperty(const ObjectRef& object, const QString& name, const QVariant& value,
                                          QString* reason) const
{
    if (!object)
        return Error::NoSuchObject;
    const PropertyDescription* p = property(object.className, name);
    if (!p)
        return Error::NoSuchProperty;
    if (!p->set)
        return Error::ReadOnly;
    const auto typed = coerce(value, p->type);
    if (!typed)
        return Error::InvalidValue;
    if (p->refusal) {
        const QString why = p->refusal(object, *typed);
        if (!why.isEmpty()) {
            if (reason)
                *reason = why;
            return Error::Refused;
        }
    }
    const QVariant old = p->get ? p->get(object) : QVariant();
    if (!p->set(object, *typed))
        return Error::InvalidValue;
    // Read back rather than compared with the value given, since the setter may adjust it or leave
    // things as they were; an unchanged property makes no undo step.
    const QVariant now = p->get ? p->get(object) : QVariant();
    // Without a getter or a previous value there is nothing to put back: coerce accepts an invalid
    // value for no type.
    if (old.isValid() && now != old) {
        const QString propertyName = p->name;
        // Captures the name, not the description pointer, and looks it up again when run. The
        // captured reference keeps the object alive as long as the step exists, and the dictionary
        // must outlive the step. Run during an undo, the call registers its own reverse, which
        // becomes the redo.
        registerUndo(p->actionName, [this, object, propertyName, old] { (void)setProperty(object, propertyName, old); });
    }
    return Error::None;
}

Dictionary::Error Dictionary::setElements(const ObjectRef& object, const QString& key,
                                         const std::vector<ObjectRef>& elements) const
{
    if (!object)
        return Error::NoSuchObject;
    const ElementDescription* e = element(object.className, key);
    if (!e)
        return Error::NoSuchProperty;
    if (!e->set)
        return Error::ReadOnly;
    // One null element refuses the whole list before the setter runs.
    for (const ObjectRef& o : elements)
        if (!o)
            return Error::InvalidValue;
    const std::vector<ObjectRef> old = e->list ? e->list(object) : std::vector<ObjectRef>();
    if (!e->set(object, elements))
        return Error::InvalidValue;
    const std::vector<ObjectRef> now = e->list ? e->list(object) : std::vector<ObjectRef>();
    // Compares handles in order, so going from A, B to B, A counts as a change. An empty old list
    // is a state like any other and can be restored. The copy held by the step also keeps removed
    // elements alive for the undo.
    if (e->list && now != old) {
        const QString k = e->key;
        registerUndo(e->actionName, [this, object, k, old] { (void)setElements(object, k, old); });
    }
    return Error::None;
}

// Every argument is checked before the command runs, so a bad call has no effect. Missing and
// mistyped arguments are reported before unknown ones, in the order the command declares them.
CommandResult Dictionary::runCommand(const ObjectRef& object, const QString& name, const QVariantMap& arguments,
                                     Error* error) const
{
    Error ignored;
    Error& e = error ? *error : ignored;
    e = Error::None;
    if (!object) {
        e = Error::NoSuchObject;
        return {false, QStringLiteral("no such object"), {}};
    }
    const CommandDescription* c = command(object.className, name);
    if (!c || !c->run) {
        e = Error::NoSuchCommand;
        return {false, QStringLiteral("no such command"), {}};
    }
    QVariantMap typed;
    for (const ArgumentDescription& a : c->arguments) {
        auto it = arguments.constFind(a.name);
        if (it == arguments.constEnd()) {
            // An optional argument not given is left out of the map, with no default in its place;
            // the command has to test for it.
            if (a.optional)
                continue;
            e = Error::InvalidValue;
            return {false, QStringLiteral("missing argument \"%1\"").arg(a.name), {}};
        }
        const auto v = coerce(it.value(), a.type);
        if (!v) {
            e = Error::InvalidValue;
            return {false, QStringLiteral("argument \"%1\" must be of type %2").arg(a.name, signatureOf(a.type)), {}};
        }
        typed.insert(a.name, *v);
    }
    // Catches misspelled optional names, which would otherwise be dropped silently: given "scael"
    // for an optional "scale", the call is refused.
    for (auto it = arguments.constBegin(); it != arguments.constEnd(); ++it) {
        bool known = false;
        for (const ArgumentDescription& a : c->arguments)
            known = known || a.name == it.key();
        if (!known) {
            e = Error::InvalidValue;
            return {false, QStringLiteral("unknown argument \"%1\"").arg(it.key()), {}};
        }
    }
    CommandResult result = c->run(object, typed);
    // The command's own message stays in the result; the error code tells a command that ran and
    // failed from one that was never started.
    if (!result.ok)
        e = Error::Failed;
    return result;
}

} // namespace kit::scripting
