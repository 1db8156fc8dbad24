// Where a scripted object lives: a chain of steps from the application
// down, each naming an element key of its container and the object by
// index or by name, or a to-one property of the container.
//
// A specifier is also the object's address on the bus: each step is one
// element of the object path under the root path ("designs_n<hex>",
// "designElementsAsArray_i0", "currentDesign"), so a path stays valid for
// as long as the object keeps its place in its container.
#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace kit::scripting {

struct SpecifierStep {
    enum class Form { Index, Name, Property };
    Form form = Form::Index;
    QString key;
    int index = 0;
    QString name;
    bool operator==(const SpecifierStep& other) const = default;
};

class ObjectReference {
public:
    // The application itself.
    ObjectReference() = default;

    ObjectReference byIndex(const QString& key, int index) const;
    ObjectReference byName(const QString& key, const QString& name) const;
    ObjectReference byProperty(const QString& key) const;

    const std::vector<SpecifierStep>& steps() const { return steps_; }
    bool isApplication() const { return steps_.empty(); }
    // The specifier of the container; none for the application.
    std::optional<ObjectReference> container() const;

    // The object path below `rootPath` (a valid object path such as
    // "/org/quillmark/Quillmark").
    QString objectPath(const QString& rootPath) const;
    // The specifier of a path below `rootPath`; none for a path outside the
    // root or with a malformed step.
    static std::optional<ObjectReference> fromObjectPath(const QString& rootPath, const QString& path);

    // A key as it may stand in a path: a letter, then letters and digits.
    static bool isValidKey(const QString& key);

    bool operator==(const ObjectReference& other) const = default;

private:
    std::vector<SpecifierStep> steps_;
};

} // namespace kit::scripting
