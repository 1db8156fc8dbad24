// One entry of a track source's playlist list: a playlist's name and the
// library or device it belongs to. An empty name marks a section entry: a
// source of "-" is a separator, any other source a title.
#pragma once

#include <QMetaType>
#include <QString>

#include <memory>

class WFPlaylist {
public:
    static std::shared_ptr<WFPlaylist> playlistWithName(const QString& name, const QString& source);
    WFPlaylist(const QString& name, const QString& source) : name_(name), source_(source) {}

    const QString& name() const { return name_; }
    const QString& source() const { return source_; }
    bool isSection() const { return name_.isEmpty(); }

    // Equal names and equal sources.
    bool isEqual(const WFPlaylist& other) const { return name_ == other.name_ && source_ == other.source_; }
    bool operator==(const WFPlaylist& other) const { return isEqual(other); }

private:
    QString name_;
    QString source_;
};

using WFPlaylistPtr = std::shared_ptr<WFPlaylist>;
Q_DECLARE_METATYPE(WFPlaylistPtr)
