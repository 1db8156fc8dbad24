// The scripting dictionary: the class descriptions of an application, its
// root object, and the operations every client of scripting goes through:
// resolving a specifier against the live objects, reading and setting
// properties, running commands. Values are checked against the declared
// types here, so a description's setter only ever sees its own type.
//
// A property change is one undo step, named by the property's action name,
// on the undo manager the application provides; undoing it sets the old
// value back (and redoing the new one) through the same setter.
//
// Main thread only.
#pragma once

#include "kit/scripting/ClassDescription.h"

#include <QHash>
#include <QString>
#include <functional>

namespace kit {
class UndoManager;
}

namespace kit::scripting {

class Dictionary {
public:
    enum class Error { None, NoSuchObject, NoSuchProperty, ReadOnly, InvalidValue, Refused, NoSuchCommand, Failed };

    void addClass(ClassDescription description);
    const ClassDescription* classNamed(const QString& name) const;
    // The class and its superclasses, the class first.
    std::vector<const ClassDescription*> lineage(const QString& name) const;
    // Every class name, in the order added.
    QStringList classNames() const { return order_; }

    // Lookups through the superclasses.
    const PropertyDescription* property(const QString& className, const QString& name) const;
    const ElementDescription* element(const QString& className, const QString& key) const;
    const CommandDescription* command(const QString& className, const QString& name) const;
    std::vector<const PropertyDescription*> properties(const QString& className) const;
    std::vector<const ElementDescription*> elements(const QString& className) const;
    std::vector<const CommandDescription*> commands(const QString& className) const;

    // The root object.
    void setApplication(std::function<ObjectRef()> application) { application_ = std::move(application); }
    ObjectRef application() const { return application_ ? application_() : ObjectRef(); }

    // Where property changes are recorded; none records nothing.
    void setUndoManagerProvider(std::function<kit::UndoManager*()> provider) { undo_ = std::move(provider); }
    kit::UndoManager* undoManager() const { return undo_ ? undo_() : nullptr; }
    // Records `undo` as one step named `actionName` (nothing without an
    // undo manager or with an empty name).
    void registerUndo(const QString& actionName, std::function<void()> undo) const;

    // The object a specifier names now; null when any step finds nothing.
    ObjectRef resolve(const ObjectReference& specifier) const;
    // The object's own specifier: empty for the application, none when the
    // object is in no container.
    std::optional<ObjectReference> specifierFor(const ObjectRef& object) const;
    // The specifier of the element at `index` of `key`, inside the container
    // named by `container`: by name when the key names its elements, else
    // by index. For a key that is no alias this is the element's own
    // specifier, found without searching for it.
    ObjectReference elementSpecifier(const ObjectReference& container, const ElementDescription& key,
                                     const ObjectRef& element, int index) const;
    // Whether the object's contents are in memory (ClassDescription::contentsHeld).
    bool contentsHeld(const ObjectRef& object) const;

    // A value checked and converted to `type`: numbers of any kind for
    // numbers, four-character strings or numbers for codes, lists of
    // strings or of numbers for string lists. None when it does not fit.
    static std::optional<QVariant> coerce(const QVariant& value, ValueType type);

    QVariant getProperty(const ObjectRef& object, const QString& name, Error* error) const;
    // A refusal answers Refused with its reason in `reason` (when given).
    Error setProperty(const ObjectRef& object, const QString& name, const QVariant& value,
                      QString* reason = nullptr) const;
    // Replaces the elements of a settable element key (one undo step, as a
    // property change).
    Error setElements(const ObjectRef& object, const QString& key, const std::vector<ObjectRef>& elements) const;
    // Runs a command; `arguments` by name. Missing required arguments and
    // values of the wrong type answer InvalidValue without running it.
    CommandResult runCommand(const ObjectRef& object, const QString& name, const QVariantMap& arguments,
                             Error* error) const;

private:
    QHash<QString, ClassDescription> classes_;
    QStringList order_;
    std::function<ObjectRef()> application_;
    std::function<kit::UndoManager*()> undo_;
};

} // namespace kit::scripting
