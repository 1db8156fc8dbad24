// What the template browser suites share: a temporary tree, an empty
// category table, the shell hooks pointed at an in-process server, a fixed
// time zone, and templates made from the fixture design.
#pragma once

#include "browsers/QBTemplateFunctionView.h"
#include "browsers/QBTemplateShellHooks.h"
#include "browsers/QBTemplateView.h"
#include "browsers/WFCategoryUpdater.h"
#include "kit/foundation/Archive.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/net/HttpClient.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignTemplate.h"
#include "model/QBTemplateCategory.h"
#include "support/HttpTestServer.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <utime.h>
#include <ctime>

namespace qmtest {

// The template view and the Templates panel as the main window makes them,
// installed as the ones the browsers find.
struct TemplatesPanelHost {
    std::unique_ptr<QBTemplateView> view;
    std::unique_ptr<QBTemplateFunctionView> panel;

    void make()
    {
        view = std::make_unique<QBTemplateView>();
        QBTemplateView::setTemplateViewForTesting(view.get());
        QBTemplateFunctionView::setTemplateViewForTesting(view.get());
        panel = std::make_unique<QBTemplateFunctionView>();
        QBTemplateFunctionView::setFunctionViewForTesting(panel.get());
        waitUntil([this] { return !view->isLoading(); });
    }
    void reset()
    {
        panel.reset();
        view.reset();
        QBTemplateFunctionView::setFunctionViewForTesting(nullptr);
        QBTemplateView::setTemplateViewForTesting(nullptr);
    }
    ~TemplatesPanelHost() { reset(); }
};

class BrowsersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One hour east of UTC, so local and universal times differ.
        ::setenv("TZ", "Etc/GMT-1", 1);
        ::tzset();
        tree.activate();
        QBTemplateCategory::resetForTesting();
        WFCategoryUpdater::resetForTesting();
        kit::Defaults::resetStandard();
        kit::net::HttpClient::globalStartup();
        QBTemplateShellHooks::Hooks hooks;
        hooks.canAccessNet = [this] { return reachable; };
        hooks.serverScriptsHost = [this] { return server.url(QString()); };
        hooks.userAgent = [] { return QStringLiteral("QuillmarkTest/1"); };
        hooks.addDocument = [this](const std::shared_ptr<QBDesignDocument>& d, const QString& name, bool, bool edit) {
            added.push_back({d, name, edit});
            return true;
        };
        hooks.removeDocument = [this](const std::shared_ptr<QBDesignDocument>& d) { removed.push_back(d); };
        QBTemplateShellHooks::install(std::move(hooks));
        kit::NotificationCenter::defaultCenter().addObserver(this, [this](const kit::Notification& n) {
            const bool on = n.userInfo.value(QLatin1String(WFCategoryUpdater::kProgressValueKey)).toBool();
            std::lock_guard g(progressMutex);
            progress.push_back(on);
        }, QLatin1String(WFCategoryUpdater::QBTemplateFunctionShowInternetProgress));
    }
    void TearDown() override
    {
        waitUntil([] { return WFCategoryUpdater::runningJobs() == 0; }, 5000);
        kit::NotificationCenter::defaultCenter().removeObserver(this);
        QBTemplateShellHooks::install({});
        WFCategoryUpdater::setDownloadDisplayForTesting(nullptr);
        WFCategoryUpdater::resetForTesting();
        QBTemplateCategory::resetForTesting();
    }

    // A template package (or, compressed, an archive) of the fixture design.
    std::shared_ptr<QBDesignTemplate> makeTemplate(const QString& title, const QVariantMap& extra = {})
    {
        auto doc = std::make_shared<QBDesignDocument>();
        EXPECT_TRUE(doc->loadDataRepresentation(readFile(fixture("designs/factory.xml")),
                                                QBDesignDocument::kDesignDocumentType)
                        .ok());
        QVariantMap properties{{QStringLiteral("title"), title}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            properties.insert(it.key(), it.value());
        return QBDesignTemplate::designTemplateFromDocument(doc, properties);
    }
    void savePackage(const QString& path, const QString& title, const QVariantMap& extra = {})
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        ASSERT_TRUE(makeTemplate(title, extra)->saveToFile(path, false));
        // Categories list by date, and packages made within one tick of the
        // file clock would come in the folder's order: each is dated after
        // the one saved before it.
        const time_t made = time_t(1000000 + 100 * savedPackages_++);
        const struct utimbuf times{made, made};
        ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
    }
    // The archive the server sends for a proxy (preview and properties) or
    // for the complete template.
    QByteArray templateArchive(const QString& title, bool proxyOnly, const QVariantMap& extra = {})
    {
        QTemporaryDir dir;
        const QString package = dir.filePath(QStringLiteral("design"));
        EXPECT_TRUE(makeTemplate(title, extra)->saveToFile(package, false));
        if (proxyOnly)
            QFile::remove(package + QStringLiteral("/data.xml"));
        auto bytes = kit::Archive::createData(package, QStringLiteral("design"), kit::Archive::MemberNames::Plain);
        EXPECT_TRUE(bytes.has_value());
        return bytes.value_or(QByteArray());
    }
    QByteArray proxyArchive(const QString& title, const QVariantMap& extra = {})
    {
        return templateArchive(title, true, extra);
    }
    QByteArray fullArchive(const QString& title) { return templateArchive(title, false); }
    std::vector<bool> progressSeen()
    {
        std::lock_guard g(progressMutex);
        return progress;
    }
    // Every YES has its NO.
    bool progressBalanced()
    {
        int n = 0;
        for (bool on : progressSeen())
            n += on ? 1 : -1;
        return n == 0;
    }

    struct Added {
        std::shared_ptr<QBDesignDocument> design;
        QString name;
        bool edit;
    };

    TempTree tree;
    HttpTestServer server;
    bool reachable = true;
    std::vector<Added> added;
    std::vector<std::shared_ptr<QBDesignDocument>> removed;
    std::mutex progressMutex;
    std::vector<bool> progress;
    // Packages saved so far, for their dates.
    int savedPackages_ = 0;
};

} // namespace qmtest
