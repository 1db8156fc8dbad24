// What the template browsers ask of the application shell, which sits above
// them: whether the product server can be reached and where it is, the
// User-Agent, the design library and the document controller. The shell
// installs each at start-up; until then the server is unreachable, nothing
// is added to the library and nothing is exported.
#pragma once

#include <QString>
#include <functional>
#include <memory>

class QBDesignDocument;
class QBDesignTemplate;

class QBTemplateShellHooks {
public:
    struct Hooks {
        std::function<bool()> canAccessNet;
        std::function<QString()> serverScriptsHost;
        std::function<QString()> userAgent;
        // addDocument:name:select:edit: of the design list.
        std::function<bool(const std::shared_ptr<QBDesignDocument>&, const QString&, bool, bool)> addDocument;
        // removeDocument:reselect: with reselect NO.
        std::function<void(const std::shared_ptr<QBDesignDocument>&)> removeDocument;
        // Registers the design with the shared document controller.
        std::function<void(const std::shared_ptr<QBDesignDocument>&)> addToDocumentController;
        std::function<void(const std::shared_ptr<QBDesignTemplate>&)> exportTemplate;
    };

    static void install(Hooks hooks) { hooks_() = std::move(hooks); }
    static const Hooks& hooks() { return hooks_(); }

    static bool canAccessNet() { return hooks_().canAccessNet && hooks_().canAccessNet(); }
    // The server's base address without a trailing "/"; empty when unknown.
    static QString serverScriptsHost()
    {
        QString host = hooks_().serverScriptsHost ? hooks_().serverScriptsHost() : QString();
        while (host.endsWith(QLatin1Char('/')))
            host.chop(1);
        return host;
    }
    static QString userAgent() { return hooks_().userAgent ? hooks_().userAgent() : QString(); }

private:
    static Hooks& hooks_()
    {
        static Hooks h;
        return h;
    }
};
