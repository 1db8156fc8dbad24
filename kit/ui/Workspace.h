// Opening addresses with the user's preferred applications.
#pragma once

#include <QUrl>
#include <functional>

namespace kit {

class Workspace {
public:
    // Opens an http, https, mailto or file address with the desktop's
    // handler; any other scheme (and an invalid address) is refused. Answers
    // whether it was handed on.
    static bool openURL(const QUrl& url);
    // Whether openURL would hand the address on.
    static bool isOpenableURL(const QUrl& url);

    // Replaces the desktop's handler (tests record what would be opened);
    // an empty function restores it. Refused addresses never reach it.
    static void setOpenURLHandlerForTesting(std::function<bool(const QUrl&)> handler);
};

} // namespace kit
