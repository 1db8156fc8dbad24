// What the template browsers ask of the application shell, which sits above
// them: whether the product server can be reached and where it is, the
// User-Agent, the design library and the document controller. The shell
// installs each at start-up; until then the server is unreachable, nothing
// is added to the library and nothing is exported.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <mutex>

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

    // Installing again (tests do) may happen while a request thread reads
    // them: readers take a copy of the set installed at that moment.
    static void install(Hooks hooks)
    {
        auto next = std::make_shared<const Hooks>(std::move(hooks));
        std::lock_guard<std::mutex> lock(mutex_());
        hooks_() = std::move(next);
    }
    static Hooks hooks() { return *current(); }

    static bool canAccessNet()
    {
        const std::shared_ptr<const Hooks> h = current();
        return h->canAccessNet && h->canAccessNet();
    }
    // The server's base address without a trailing "/"; empty when unknown.
    static QString serverScriptsHost()
    {
        const std::shared_ptr<const Hooks> h = current();
        QString host = h->serverScriptsHost ? h->serverScriptsHost() : QString();
        while (host.endsWith(QLatin1Char('/')))
            host.chop(1);
        return host;
    }
    static QString userAgent()
    {
        const std::shared_ptr<const Hooks> h = current();
        return h->userAgent ? h->userAgent() : QString();
    }

private:
    static std::shared_ptr<const Hooks> current()
    {
        std::lock_guard<std::mutex> lock(mutex_());
        return hooks_();
    }
    static std::shared_ptr<const Hooks>& hooks_()
    {
        static std::shared_ptr<const Hooks> h = std::make_shared<const Hooks>();
        return h;
    }
    static std::mutex& mutex_()
    {
        static std::mutex m;
        return m;
    }
};
