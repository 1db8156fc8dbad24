// The track-source button of the Edit and Factory panels, as the panels use
// it. The button comes with the track import (a floor above the panels),
// which installs the maker at start-up; until then the panels show a plain
// disabled button.
#pragma once

#include <functional>

class QWidget;

class QBImportTracksButtonInterface {
public:
    virtual ~QBImportTracksButtonInterface() = default;

    // The button with its playlist pop-up and progress indicator, owned by
    // the parent it was made in.
    virtual QWidget* widget() = 0;
    // The pop-up follows: enabled only while the source lists playlists.
    virtual void setButtonEnabled(bool enabled) = 0;

    using Maker = std::function<QBImportTracksButtonInterface*(QWidget* parent)>;
    // A new button in `parent`, or none while no maker is installed.
    static QBImportTracksButtonInterface* make(QWidget* parent) { return maker() ? maker()(parent) : nullptr; }
    static void setMaker(Maker m) { maker() = std::move(m); }

private:
    static Maker& maker()
    {
        static Maker m;
        return m;
    }
};
