// The picture-source button of the Factory panel. It comes with the picture
// import, which installs the maker; until then the panel shows a plain
// disabled button.
#pragma once

#include <QString>
#include <functional>

class QWidget;

class WFImportImagesButtonInterface {
public:
    virtual ~WFImportImagesButtonInterface() = default;

    // The button, owned by the parent it was made in.
    virtual QWidget* widget() = 0;
    // The helper program of the source with that title ("iPhoto" for the
    // photo library); empty when there is none.
    virtual QString scriptPathForApp(const QString& title) const = 0;
    virtual void setSkipBorder(bool skip) = 0;

    using Maker = std::function<WFImportImagesButtonInterface*(QWidget* parent)>;
    static WFImportImagesButtonInterface* make(QWidget* parent) { return maker() ? maker()(parent) : nullptr; }
    static void setMaker(Maker m) { maker() = std::move(m); }

private:
    static Maker& maker()
    {
        static Maker m;
        return m;
    }
};
