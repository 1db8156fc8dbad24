// The Templates function's panel (view tag 107): the category pop-up with
// every source of templates, the title and description of the selected
// template (editable in My Templates only), a spinner while the server is
// busy, and the button that makes a design from the previewed template.
//
// The pop-up and the category table move in step: item N is category
// number N. The four fixed entries come first, then the server categories
// cached from the last list, the template folders, and then whatever
// arrives later, in arrival order.
#pragma once

#include "kit/foundation/MainThread.h"
#include "kit/ui/Responder.h"
#include "model/services/QBTemplateFunctionViewInterface.h"

#include <QString>
#include <QWidget>
#include <atomic>
#include <memory>
#include <optional>

class QBDesignTemplate;
class QBTemplateCategory;
class QBTemplateView;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace kit::net {
class NetService;
class NetServiceBrowser;
} // namespace kit::net

namespace kit {
class PopUpButton;
struct Notification;
} // namespace kit

class QBTemplateFunctionView : public QWidget, public kit::Responder, public QBTemplateFunctionViewInterface {
public:
    static constexpr char QBCategorySelectedNamePrefKey[] = "last_category_name";
    static constexpr char QBTemplateFunctionUseInternetPref[] = "useinternet";
    static constexpr char QBTemplateFunctionFolderWasAdded[] = "QBTemplateFunctionFolderWasAdded";
    static constexpr char QBTemplateFunctionFolderWasRemoved[] = "QBTemplateFunctionFolderWasRemoved";
    static constexpr char QBTemplateFunctionLookForChanged[] = "QBTemplateFunctionLookForChanged";
    // Posted on the main thread whenever the panel comes into view.
    static constexpr char kPanelDidAppearNotification[] = "QBTemplateFunctionViewDidAppear";
    // The four fixed entries.
    static constexpr int kFixedEntries = 4;
    // The most categories one list brings in.
    static constexpr int kMaxCategories = 1000;
    // How long quitting waits for the category list fetch.
    static constexpr int kQuitWaitMs = 5000;

    explicit QBTemplateFunctionView(QWidget* parent = nullptr);
    ~QBTemplateFunctionView() override;

    // Registers the panel as the Templates function's.
    static void registerPanel();

    // ---- QBTemplateFunctionViewInterface
    void setCategoryNo(int number) override;
    void augmentedCategory(const std::shared_ptr<QBTemplateCategory>& category) override;
    void select(const std::optional<QString>& templateName,
                const std::shared_ptr<QBTemplateCategory>& category) override;

    std::shared_ptr<QBTemplateCategory> currentCategory() const;
    // The category's number in the table (its pop-up index), or -1.
    static int numberOfCategory(const std::shared_ptr<QBTemplateCategory>& category);
    kit::PopUpButton* categories() const { return categories_; }
    void selectTemplateIndex(int index, bool write = true);
    void writeTemplateIfAny();
    void setTemplateToWrite(const std::shared_ptr<QBDesignTemplate>& designTemplate);
    void enableNew();
    void disableNew();
    void designFromTemplate();
    bool hasViewType(const QString& elementName) const;

    // ---- building the pop-up
    void loadCategories();
    // Parses a category list (lines of tab-separated fields).
    void processInternetTemplates(const QString& text);
    // The list fetched last, in the user's own cache.
    static QString categoriesCachePath();
    // The cached list: the user's own, else the shared folder's when root or
    // this user wrote it; none when there is none or it is no UTF-8 text.
    static std::optional<QString> cachedCategoryList();
    // Stops the category list fetch and waits for it (at quit, and when the
    // panel goes); false when it did not end in time.
    bool stopWorkers(int timeoutMs = kQuitWaitMs);
    int runningWorkers() const { return workers_.running(); }
    void notifyOfTemplatePacks();
    // The pop-up's action; `fromUser` stands for a sender.
    void changedCategory(bool fromUser);

    // ---- folders and .Mac members
    void addFolder(const QString& path);
    void folderWasAdded(const QString& path);
    void folderWasRemoved(const QString& path);
    std::shared_ptr<QBTemplateCategory> dotMacCategory(const QString& title) const;
    std::shared_ptr<QBTemplateCategory> addDotMacCategory(const QString& title);
    void removeDotMacCategory(const QString& title);

    // ---- other copies on the local network
    void lookForChanged(bool lookFor);
    bool isLooking() const { return browser_ != nullptr; }
    void netServiceBrowserDidFindService(const std::shared_ptr<kit::net::NetService>& service);
    void netServiceBrowserDidRemoveService(const std::shared_ptr<kit::net::NetService>& service);
    void netServiceBrowserDidStopSearch(kit::net::NetServiceBrowser& sender);

    // ---- server progress
    void showInternetProgress(bool on);
    int progressCount() const { return progressCount_.load(); }
    bool isProgressShown() const;

    // ---- for the template view and tests
    QLineEdit* nameField() const { return nameField_; }
    QPlainTextEdit* descriptionField() const { return descriptionField_; }
    QPushButton* designFromTemplateButton() const { return designFromTemplateButton_; }
    std::shared_ptr<QBDesignTemplate> selectedTemplate() const { return selectedTemplate_.lock(); }
    std::shared_ptr<QBDesignTemplate> templateToWrite() const { return templateToWrite_; }
    // The template view of the main window (tag 105), or the one given here.
    QBTemplateView* templateView() const;
    static void setTemplateViewForTesting(QBTemplateView* view);
    // The panel of the main window, or the one given here.
    static QBTemplateFunctionView* functionView();
    static void setFunctionViewForTesting(QBTemplateFunctionView* view);

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    std::shared_ptr<QBTemplateCategory> registerEntry(int categoryID, const QString& title, int type);
    void removeEntry(int index);
    void addInternetTemplates();
    void getCategoriesFromNet();
    // The template's index in the strip's list, or -1.
    int shownIndexOf(const std::shared_ptr<QBDesignTemplate>& designTemplate) const;
    void templateWillChange(const kit::Notification& n);
    void templateDidChange(const kit::Notification& n);
    void enableFields(const std::shared_ptr<QBDesignTemplate>& designTemplate, bool editable);
    void disableFields();

    kit::PopUpButton* categories_ = nullptr;
    QPlainTextEdit* descriptionField_ = nullptr;
    QPushButton* designFromTemplateButton_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    QProgressBar* progressIndicator_ = nullptr;
    std::shared_ptr<QBDesignTemplate> templateToWrite_;
    std::weak_ptr<QBDesignTemplate> selectedTemplate_;
    std::atomic<int> progressCount_{0};
    void startLooking();
    // Removes the peers' entries; My Templates follows a selected one.
    void removePeerEntries(const QString& onlyName, bool all);

    std::shared_ptr<kit::net::NetServiceBrowser> browser_;
    // Whether the panel still exists, for the list fetch's hand-over.
    std::shared_ptr<bool> alive_;
    // Set at quit or when the panel goes: the fetch stops.
    std::shared_ptr<std::atomic<bool>> stopped_ = std::make_shared<std::atomic<bool>>(false);
    kit::Workers workers_;
};
