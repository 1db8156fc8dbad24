/*
 * Runs the panel that picks a template category and shows the selected template's title and
 * description. A pop-up index doubles as the category's number in QBTemplateCategory's table, so
 * entries are added to and removed from both together. A category change writes pending edits,
 * then hands the category to the template view; selectTemplateIndex() fills the fields. Edits stay
 * in the fields, with templateToWrite_ naming their template, until writeTemplateIfAny() runs. The
 * category list comes from a saved copy, then from a worker, which the shared flags stopped_ and
 * alive_ keep from outstaying the panel.
 */
#include "browsers/QBTemplateFunctionView.h"

#include "browsers/QBTemplateShellHooks.h"
#include "browsers/QBTemplateView.h"
#include "browsers/WFCategoryUpdater.h"
#include "browsers/WFPeerRequestQueue.h"
#include "browsers/WFRendezvousController.h"
#include "common/QBLocalizedString.h"
#include "common/WFQuillmarkPrefs.h"
#include "controls/QBFunctionRegistry.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/MainThread.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Paths.h"
#include "kit/net/NetService.h"
#include "kit/net/NetServiceBrowser.h"
#include "kit/ui/Application.h"
#include "kit/ui/MenuItem.h"
#include "kit/ui/PopUpButton.h"
#include "kit/ui/Window.h"
#include "model/QBDesignTemplate.h"
#include "model/QBTemplateCategory.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QStringDecoder>
#include <QGridLayout>
#include <QHash>
#include <QSet>

namespace {

// Returned by reference so that the setter can assign through it; null means that no panel was set
// for tests.
QBTemplateFunctionView*& testPanel()
{
    static QBTemplateFunctionView* p = nullptr;
    return p;
}
QBTemplateView*& testTemplateView()
{
    static QBTemplateView* v = nullptr;
    return v;
}

struct FixedEntry {
    const char* key;
    int categoryID;
    int type;
};
// The order is relied on below: entry 0 is the one whose templates can be edited and the fallback
// when a selected folder or peer goes away, entry 1 is the default selection, and the loops that
// remove folders and peers stop before these entries.
constexpr FixedEntry kFixed[QBTemplateFunctionView::kFixedEntries] = {
    {"Category0", 0, kQBMyTemplatesCategory},
    {"Category1", 1, kQBServerTemplatesCategory},
    {"Category10", 10, kQBServerTemplatesCategory},
    {"Category99", 99, kQBLocalTemplatesCategory},
};

constexpr char kURLKey[] = "url";
constexpr char kPriceKey[] = "price";
constexpr char kProductIDKey[] = "productid";
constexpr char kPathKey[] = "path";
constexpr char kIconSizeHint = 12;

// The text of the application's string table as it stands: entry 1 keeps
// its title without the product-word replacement.
QString unreplacedString(const QString& key)
{
    if (std::shared_ptr<kit::Bundle> bundle = kit::Bundle::mainBundle())
        return bundle->localizedString(key);
    return key;
}

// Gives a null image when the bundle or the resource is missing, which the callers test with
// isNull(). A loaded icon is fitted into a 12 x 12 box with its proportions kept, so 24 x 16
// becomes 12 x 8.
QImage iconNamed(const QString& name)
{
    QImage image;
    if (std::shared_ptr<kit::Bundle> bundle = kit::Bundle::mainBundle()) {
        const QString path = bundle->pathForResource(name, QStringLiteral("png"));
        if (!path.isEmpty())
            image.load(path);
    }
    if (!image.isNull())
        image = image.scaled(kIconSizeHint, kIconSizeHint, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

const QImage& folderIcon()
{
    // Loaded on the first call and shared from then on; an icon that could not be loaded stays
    // null and is not tried again.
    static const QImage icon = iconNamed(QStringLiteral("folderIcon"));
    return icon;
}
const QImage& dotMacIcon()
{
    static const QImage icon = iconNamed(QStringLiteral("TBDotMac"));
    return icon;
}
const QImage& sharingIcon()
{
    static const QImage icon = iconNamed(QStringLiteral("TBSharing"));
    return icon;
}

} // namespace

// The first place in the table is not a numbered category, so place i holds number i - 1: the
// category at place 3 has number 2. A category that is not registered gives -1.
int QBTemplateFunctionView::numberOfCategory(const std::shared_ptr<QBTemplateCategory>& category)
{
    const auto all = QBTemplateCategory::categories();
    for (size_t i = 1; i < all.size(); ++i)
        if (all[i] == category)
            return int(i) - 1;
    return -1;
}

// Builds the widgets first, then adds the observers, and fills the pop-up last, because
// loadCategories() ends by selecting an entry and that already needs the fields, the button and
// the flags.
QBTemplateFunctionView::QBTemplateFunctionView(QWidget* parent)
    : QWidget(parent), alive_(std::make_shared<bool>(true))
{
    // functionView() finds the panel in the main window by this tag.
    kit::setWidgetTag(this, kQBTemplatesPanelTag);
    // The pop-up, the spinner and the button on the left; the template's
    // title and description beside them.
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setHorizontalSpacing(8);

    categories_ = new kit::PopUpButton(false, this);
    categories_->setAutoenablesItems(false);
    categories_->setAccessibleName(QStringLiteral("categories"));
    categories_->setMinimumWidth(220);
    // A choice reported by the pop-up counts as the user's and passes true; choices made by code
    // go through setCategoryNo(), which passes false.
    connect(categories_, &kit::PopUpButton::itemChosen, this, [this](int) { changedCategory(true); });
    layout->addWidget(categories_, 0, 0);

    progressIndicator_ = new QProgressBar(this);
    progressIndicator_->setRange(0, 0); // spinning
    progressIndicator_->setTextVisible(false);
    progressIndicator_->setMaximumHeight(8);
    progressIndicator_->hide();
    layout->addWidget(progressIndicator_, 1, 0);

    designFromTemplateButton_ = new QPushButton(QBLocalizedString(QStringLiteral("DesignFromTemplate")), this);
    connect(designFromTemplateButton_, &QPushButton::clicked, this, [this] { designFromTemplate(); });
    layout->addWidget(designFromTemplateButton_, 2, 0);

    layout->addWidget(new QLabel(QBLocalizedString(QStringLiteral("TemplateTitleLabel")), this), 0, 1);
    nameField_ = new QLineEdit(this);
    layout->addWidget(nameField_, 0, 2);
    layout->addWidget(new QLabel(QBLocalizedString(QStringLiteral("TemplateDescriptionLabel")), this), 1, 1,
                      Qt::AlignTop);
    descriptionField_ = new QPlainTextEdit(this);
    descriptionField_->setTabChangesFocus(true);
    // Spans two rows, so the description sits beside both the spinner and the button.
    layout->addWidget(descriptionField_, 1, 2, 2, 1);
    layout->setColumnStretch(2, 1);
    layout->setRowStretch(1, 1);
    resize(800, 130);

    kit::NotificationCenter& center = kit::NotificationCenter::defaultCenter();
    center.addObserver(this, [this](const kit::Notification& n) { templateWillChange(n); },
                       QBDesignTemplate::kWillChangeNotification);
    center.addObserver(this, [this](const kit::Notification& n) { templateDidChange(n); },
                       QBDesignTemplate::kDidChangeNotification);
    center.addObserver(this, [this](const kit::Notification& n) {
        folderWasAdded(n.userInfo.value(QLatin1String(kPathKey)).toString());
    }, QLatin1String(QBTemplateFunctionFolderWasAdded));
    center.addObserver(this, [this](const kit::Notification& n) {
        folderWasRemoved(n.userInfo.value(QLatin1String(kPathKey)).toString());
    }, QLatin1String(QBTemplateFunctionFolderWasRemoved));
    // Posted from worker threads too: the count changes at once, the
    // indicator on the main thread.
    center.addObserver(this, [this](const kit::Notification& n) {
        showInternetProgress(n.userInfo.value(QLatin1String(WFCategoryUpdater::kProgressValueKey)).toBool());
    }, QLatin1String(WFCategoryUpdater::QBTemplateFunctionShowInternetProgress));

    center.addObserver(this, [this](const kit::Notification& n) {
        lookForChanged(n.userInfo.value(QStringLiteral("lookfor")).toBool());
    }, QLatin1String(QBTemplateFunctionLookForChanged));
    center.addObserver(this, [this](const kit::Notification&) { stopWorkers(); },
                       QString::fromLatin1(kit::ApplicationWillTerminateNotification));

    // The negative index leaves the fields and the button disabled until a template is selected.
    selectTemplateIndex(-1);
    loadCategories();
    if (kit::Defaults::standard()->boolForKey(QLatin1String(WFQuillmarkPrefsLookForShared)))
        startLooking();
}

// The order matters. The alive flag goes false first, so main-thread calls already queued by a
// worker do nothing. Then the worker is stopped, and the browser loses its delegate, whose lambdas
// hold a bare this, before the members go away.
QBTemplateFunctionView::~QBTemplateFunctionView()
{
    *alive_ = false;
    stopWorkers();
    if (browser_)
        browser_->setDelegate({});
    kit::NotificationCenter::defaultCenter().removeObserver(this);
    if (testPanel() == this)
        testPanel() = nullptr;
}

void QBTemplateFunctionView::registerPanel()
{
    QBFunctionRegistry::registerPanel(kQBTemplatesFunction, [] { return new QBTemplateFunctionView; });
}

QBTemplateFunctionView* QBTemplateFunctionView::functionView()
{
    if (testPanel())
        return testPanel();
    return QBShellServices::mainWindowObjectWithTag<QBTemplateFunctionView>(kQBTemplatesPanelTag);
}

void QBTemplateFunctionView::setFunctionViewForTesting(QBTemplateFunctionView* view)
{
    testPanel() = view;
}

QBTemplateView* QBTemplateFunctionView::templateView() const
{
    if (testTemplateView())
        return testTemplateView();
    return QBTemplateView::templateView();
}

void QBTemplateFunctionView::setTemplateViewForTesting(QBTemplateView* view)
{
    testTemplateView() = view;
}

void QBTemplateFunctionView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    QBTemplateView* view = templateView();
    // hideEvent() has already written the edits, so the fields are refilled without another write.
    if (view && currentCategory())
        selectTemplateIndex(view->selectedIndexForCategory(currentCategory()), false);
    kit::NotificationCenter::defaultCenter().postNotification(QLatin1String(kPanelDidAppearNotification), this);
}

void QBTemplateFunctionView::hideEvent(QHideEvent* e)
{
    // Hiding the panel ends the editing, so typed text is saved here even when no other template
    // gets selected.
    writeTemplateIfAny();
    QWidget::hideEvent(e);
}

// ---- the pop-up

std::shared_ptr<QBTemplateCategory> QBTemplateFunctionView::registerEntry(int categoryID, const QString& title,
                                                                          int type)
{
    // The item count before the addition is the index the new item will get, and therefore its
    // category number: with four entries present, the new one is number 4.
    const int number = categories_->numberOfItems();
    std::shared_ptr<QBTemplateCategory> category = QBTemplateCategory::categoryNo(number, categoryID, title, type);
    categories_->addItemWithTitle(title);
    return category;
}

// Both lists lose the same index so that they go on matching. Later pop-up items move down by one,
// which is why callers that remove several entries walk from the end.
void QBTemplateFunctionView::removeEntry(int index)
{
    categories_->removeItemAtIndex(index);
    QBTemplateCategory::removeCategoryNo(index);
}

// The table has one place more than there are numbers, so its last number is size - 2: six places
// mean numbers 0 to 4, and the loop removes 4 down to 1. The size is cast to int before the
// subtraction, so an empty table gives -2 and the loop does not run.
void QBTemplateFunctionView::loadCategories()
{
    categories_->removeAllItems();
    // One registration per number. My Templates may have been made already
    // (imports work without the panel); it is kept, everything else is
    // registered afresh in the pop-up's order.
    for (int n = int(QBTemplateCategory::categories().size()) - 2; n >= 1; --n)
        QBTemplateCategory::removeCategoryNo(n);
    // Number 0 is kept only if it has both the type and the identifier of My Templates; anything
    // else found there is dropped and registered anew below.
    std::shared_ptr<QBTemplateCategory> mine = QBTemplateCategory::categoryNo(0);
    if (mine && (mine->categoryType() != kQBMyTemplatesCategory || mine->categoryID() != 0)) {
        QBTemplateCategory::removeCategoryNo(0);
        mine.reset();
    }
    for (int i = 0; i < kFixedEntries; ++i) {
        const FixedEntry& entry = kFixed[i];
        const QString title = i == 1 ? unreplacedString(QLatin1String(entry.key))
                                     : QBLocalizedString(QLatin1String(entry.key));
        // A kept category already holds number 0, so only its title is added to the pop-up.
        if (i == 0 && mine)
            categories_->addItemWithTitle(mine->localizedName());
        else
            registerEntry(entry.categoryID, title, entry.type);
    }
    const QVariantList folders =
        kit::Defaults::standard()->arrayForKey(QLatin1String(WFQuillmarkPrefsExternalTemplates));
    // The saved list is added at once, before the folders, so its entries get the lower numbers.
    // Entries that a later fetch brings are appended after the folders.
    addInternetTemplates();
    for (const QVariant& folder : folders)
        if (folder.typeId() == QMetaType::QString && !folder.toString().isEmpty())
            addFolder(folder.toString());

    // The last choice is looked up by title once the folders are in. With nothing saved, or a
    // title that is no longer there, entry 1 is selected.
    const QString last = kit::Defaults::standard()->stringForKey(QLatin1String(QBCategorySelectedNamePrefKey));
    int index = last.isEmpty() ? -1 : categories_->indexOfItemWithTitle(last);
    if (index < 0)
        index = 1;
    setCategoryNo(index);
}

QString QBTemplateFunctionView::categoriesCachePath()
{
    return kit::Paths::userCacheFolder() + QLatin1Char('/') + QLatin1String(WFCategoryUpdater::kCategoriesCacheName);
}

std::optional<QString> QBTemplateFunctionView::cachedCategoryList()
{
    // The user's own list first; else one in the shared templates folder,
    // but only when root or this user wrote it: any local user may write
    // there.
    QStringList candidates{categoriesCachePath()};
    const QString base = QBTemplateCategory::ensureBaseDirectoryExists();
    // Without a shared templates folder the user's own list is the only candidate.
    if (!base.isEmpty())
        candidates << base + QLatin1Char('/') + QLatin1String(WFCategoryUpdater::kCategoriesCacheName);
    kit::FileManager& files = kit::FileManager::defaultManager();
    for (const QString& path : std::as_const(candidates)) {
        const std::optional<kit::FileAttributes> attrs = files.attributesOfItemAtPath(path);
        // A candidate that is missing, not a regular file or owned by someone else is passed over,
        // and the next one gets its turn.
        if (!attrs || attrs->type != kit::FileType::Regular || !attrs->isOwnedByRootOrUser())
            continue;
        const std::optional<QByteArray> bytes = files.contentsAtPath(path, WFCategoryUpdater::kMaxListBytes);
        if (!bytes) {
            // The log line is kept for a file whose size was the reason. The shift turns bytes
            // into MiB, so 1048576 would be printed as 1.
            if (attrs->size > WFCategoryUpdater::kMaxListBytes)
                kit::log(QStringLiteral("Category list: %1 is over %2 MiB; not read")
                             .arg(path)
                             .arg(WFCategoryUpdater::kMaxListBytes >> 20));
            continue;
        }
        // Stateless makes a multi-byte sequence that is cut off at the end of the data count as an
        // error, instead of being held for more input.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(*bytes);
        return decoder.hasError() ? std::nullopt : std::optional<QString>(text);
    }
    return std::nullopt;
}

void QBTemplateFunctionView::addInternetTemplates()
{
    // The saved entries appear at once, even without a network; the fetch adds to them later.
    if (const std::optional<QString> text = cachedCategoryList())
        processInternetTemplates(*text);
    getCategoriesFromNet();
}

void QBTemplateFunctionView::getCategoriesFromNet()
{
    // Reachability is asked on the main thread; the request runs on a
    // counted worker that quitting stops.
    if (!QBTemplateShellHooks::canAccessNet() || stopped_->load())
        return;
    // The worker can outlive the panel when stopWorkers() times out. It therefore shares ownership
    // of the stop flag, and uses self only on the main thread after checking alive.
    std::weak_ptr<bool> alive = alive_;
    std::shared_ptr<std::atomic<bool>> stopped = stopped_;
    QBTemplateFunctionView* self = this;
    workers_.start([self, alive, stopped] {
        const std::optional<QByteArray> body = WFCategoryUpdater::fetchCategoryList(stopped);
        if (!body || stopped->load())
            return; // the cached entries stay
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(*body);
        if (decoder.hasError())
            return;
        // Kept only when some line has a shape the list knows.
        bool wellFormed = false;
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            // Two fields are a title and an identifier; five add a url, a price and a product
            // identifier. A body without tabs has one field per line and is dropped here, before
            // it can replace the saved list.
            const qsizetype fields = line.split(QLatin1Char('\t')).size();
            if (fields == 2 || fields == 5) {
                wellFormed = true;
                break;
            }
        }
        if (!wellFormed)
            return;
        // In the user's own cache, which nobody else can put a list into.
        // Through the one writer: a link planted at the path is replaced, not
        // written through.
        kit::FileManager& files = kit::FileManager::defaultManager();
        // Folder and file are open to this user only. A failed write loses just the saved copy:
        // the text is still handed on below.
        if (files.createDirectoryAtPath(kit::Paths::userCacheFolder(), true, 0700).ok())
            (void)files.createFileAtPath(categoriesCachePath(), *body, 0600);
        // Queued without waiting. The main thread may be inside stopWorkers(), waiting for this
        // very worker, and a wait here would hold up both until the timeout.
        kit::performOnMainThread([self, alive, text] {
            if (auto a = alive.lock(); a && *a) {
                self->processInternetTemplates(text);
                self->notifyOfTemplatePacks();
            }
        }, false);
    });
}

// The flag is not cleared again here, so getCategoriesFromNet() starts no fetch after this call.
// The answer is false when a worker is still running after timeoutMs.
bool QBTemplateFunctionView::stopWorkers(int timeoutMs)
{
    *stopped_ = true;
    if (workers_.waitForAll(timeoutMs))
        return true;
    kit::log(QStringLiteral("The template category list fetch did not end in time"));
    return false;
}

void QBTemplateFunctionView::processInternetTemplates(const QString& text)
{
    // One pass over the list, with the known identifiers and titles in hash
    // tables: a long list takes linear time. The pop-up keeps its titles
    // unique, so a title it already has is not added (the table and the
    // pop-up stay in step).
    QHash<int, std::shared_ptr<QBTemplateCategory>> byID;
    // The first category with an identifier wins. Folders, .Mac members and peers are registered
    // with 0, as My Templates is, so a line with identifier 0 is taken as known and adds no entry.
    for (const auto& category : QBTemplateCategory::categories())
        if (category && !byID.contains(category->categoryID()))
            byID.insert(category->categoryID(), category);
    const QStringList existing = categories_->itemTitles();
    QSet<QString> titles(existing.begin(), existing.end());
    struct NewEntry {
        int categoryID;
        QString title;
        int type;
        QVariantMap info;
    };
    std::vector<NewEntry> added;
    QHash<int, size_t> pending; // identifier to its place in `added`
    int read = 0;
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        const QList<QStringView> fields = line.split(QLatin1Char('\t'));
        if (fields.size() != 2 && fields.size() != 5)
            continue;
        bool ok = false;
        // Trimming also removes the carriage return that CRLF line ends leave behind a two-field
        // line, so its identifier still reads as a number.
        const int categoryID = fields.at(1).trimmed().toInt(&ok);
        if (!ok)
            continue;
        // Only lines with a valid identifier count, known and repeated ones included. The test
        // stands before the increment, so exactly kMaxCategories such lines are handled before the
        // loop ends.
        if (read == kMaxCategories) {
            kit::log(QStringLiteral("Category list: only the first %1 categories are read").arg(kMaxCategories));
            break;
        }
        ++read;
        QVariantMap info;
        if (fields.size() == 5)
            info = {{QLatin1String(kURLKey), fields.at(2).toString()},
                    {QLatin1String(kPriceKey), fields.at(3).toString()},
                    {QLatin1String(kProductIDKey), fields.at(4).toString()}};
        // A known category keeps its title and type; a five-field line only renews its url, price
        // and product identifier.
        if (const std::shared_ptr<QBTemplateCategory> known = byID.value(categoryID)) {
            if (fields.size() == 5)
                known->setAdditionalInfo(info);
            continue;
        }
        // When the list repeats a new identifier, its first line settles title and type, and a
        // later five-field line replaces just the additional info.
        if (const auto it = pending.constFind(categoryID); it != pending.cend()) {
            if (fields.size() == 5)
                added[*it].info = info;
            continue;
        }
        const QString title = fields.at(0).toString();
        if (titles.contains(title))
            continue;
        titles.insert(title);
        pending.insert(categoryID, added.size());
        added.push_back({categoryID, title,
                         fields.size() == 2 ? int(kQBServerTemplatesCategory) : int(kQBTemplatePackCategory),
                         info});
    }
    if (added.empty())
        return;
    QStringList newTitles;
    // Numbers continue from the end of the pop-up: with 6 items present, the new entries get 6, 7
    // and so on. A failed registration ends the loop, and only the titles registered up to then
    // are added, in one call, so that both lists grow by the same count.
    const int first = categories_->numberOfItems();
    for (size_t i = 0; i < added.size(); ++i) {
        const NewEntry& entry = added[i];
        std::shared_ptr<QBTemplateCategory> category =
            QBTemplateCategory::categoryNo(first + int(i), entry.categoryID, entry.title, entry.type);
        if (!category)
            break;
        if (!entry.info.isEmpty())
            category->setAdditionalInfo(entry.info);
        newTitles << entry.title;
    }
    categories_->addItemsWithTitles(newTitles);
}

void QBTemplateFunctionView::notifyOfTemplatePacks()
{
    QVariantList ids;
    // Lists every registered template pack, not just those that the latest fetch added; without a
    // pack nothing is posted.
    for (const auto& category : QBTemplateCategory::categories())
        if (category && category->categoryType() == kQBTemplatePackCategory)
            ids.append(category->categoryID());
    if (ids.isEmpty())
        return;
    kit::NotificationCenter::defaultCenter().postNotification(
        QLatin1String(QBTemplateFunctionViewTemplatePacks), this,
        {{QLatin1String(kTemplatePacksCategoryIDsKey), ids}});
}

std::shared_ptr<QBTemplateCategory> QBTemplateFunctionView::currentCategory() const
{
    const int index = categories_->indexOfSelectedItem();
    return index < 0 ? nullptr : QBTemplateCategory::categoryNo(index);
}

// For choices made by code: pending edits are written and the view follows, but the saved choice
// stays as the user left it.
void QBTemplateFunctionView::setCategoryNo(int number)
{
    categories_->selectItemAtIndex(number);
    changedCategory(false);
}

void QBTemplateFunctionView::changedCategory(bool fromUser)
{
    QBTemplateView* view = templateView();
    if (fromUser) {
        // Clearing the first responder ends the editing; if the focused view refuses, editing is
        // ended through endEditingFor() instead.
        if (kit::Window* window = kit::Window::forWidget(this))
            if (!window->makeFirstResponder(nullptr))
                window->endEditingFor(nullptr);
        if (view)
            view->setFocusToVerticalSelectView();
    }
    // Has to come before the view changes its category, while the fields still hold the text of
    // the old template.
    writeTemplateIfAny();
    std::shared_ptr<QBTemplateCategory> category = currentCategory();
    if (view)
        view->setCategoryThreaded(category);
    if (fromUser && category) {
        // A peer may be absent at the next start, so an empty name is saved for it, and
        // loadCategories() then selects entry 1.
        const QString name = category->categoryType() == kQBBonjourTemplatesCategory ? QString()
                                                                                       : category->localizedName();
        kit::Defaults::standard()->setObject(name, QLatin1String(QBCategorySelectedNamePrefKey));
        kit::Defaults::standard()->synchronize();
    }
}

void QBTemplateFunctionView::select(const std::optional<QString>& templateName,
                                    const std::shared_ptr<QBTemplateCategory>& category)
{
    if (!category)
        return;
    // The category is switched only when needed and checked again afterwards, so a template is
    // never selected in a category other than the one asked for.
    if (currentCategory() != category) {
        const int number = numberOfCategory(category);
        if (number < 0)
            return;
        setCategoryNo(number);
    }
    if (currentCategory() != category)
        return;
    if (QBTemplateView* view = templateView()) {
        if (templateName)
            view->select(*templateName);
        else
            view->reloadDataSelectLast();
    }
}

void QBTemplateFunctionView::augmentedCategory(const std::shared_ptr<QBTemplateCategory>& category)
{
    select(std::nullopt, category);
    // select() can return without switching, so the test looks at the category that is current
    // now. Number 0 is My Templates, and only for it is the change announced.
    std::shared_ptr<QBTemplateCategory> current = currentCategory();
    if (current && numberOfCategory(current) == 0)
        kit::NotificationCenter::defaultCenter().postNotification(
            QLatin1String(WFQuillmarkPrefsDotMacMyTemplatesChanged));
}

// ---- the template's fields

void QBTemplateFunctionView::selectTemplateIndex(int index, bool write)
{
    // Edits are saved while the fields still show them. templateDidChange() passes false, because
    // writing then would put the old field text over the new values.
    if (write)
        writeTemplateIfAny();
    std::shared_ptr<QBTemplateCategory> category = currentCategory();
    if (index >= 0 && category) {
        // The list the strip shows, so the main thread never waits for the
        // category's lock.
        QBTemplateView* view = templateView();
        // The view is handed its category through setCategoryThreaded(), so its list counts only
        // once it belongs to the pop-up's category. Until then the list used here is empty and the
        // fields are disabled.
        const auto templates = view && view->category() == category ? view->shownTemplates()
                                                                      : std::vector<std::shared_ptr<QBDesignTemplate>>();
        if (!templates.empty()) {
            // An index past the end falls back to the last template: 5 in a list of 3 becomes 2.
            if (index >= int(templates.size()))
                index = int(templates.size()) - 1;
            const std::shared_ptr<QBDesignTemplate> designTemplate = templates[size_t(index)];
            // Only templates of entry 0 can be edited, so only there is a template noted for a
            // later write.
            const bool editable = categories_->indexOfSelectedItem() == 0;
            enableFields(designTemplate, editable);
            enableNew();
            if (editable)
                setTemplateToWrite(designTemplate);
            // Held weakly: the panel does not keep the template alive, and users of this member
            // have to lock it first.
            selectedTemplate_ = designTemplate;
            return;
        }
    }
    // Reached for a negative index, with no category selected, or when the view has no list for
    // the category.
    disableFields();
    disableNew();
    selectedTemplate_.reset();
}

// A template that cannot be edited is shown read-only but not disabled, so its text can still be
// selected. Gray text and a description without a frame mark the difference.
void QBTemplateFunctionView::enableFields(const std::shared_ptr<QBDesignTemplate>& designTemplate, bool editable)
{
    QPalette palette = nameField_->palette();
    palette.setColor(QPalette::Text, editable ? Qt::black : Qt::gray);
    nameField_->setPalette(palette);
    descriptionField_->setPalette(palette);
    nameField_->setText(designTemplate ? designTemplate->title() : QString());
    nameField_->setReadOnly(!editable);
    nameField_->setEnabled(true);
    descriptionField_->setPlainText(designTemplate ? designTemplate->templateDescription() : QString());
    descriptionField_->setReadOnly(!editable);
    descriptionField_->setEnabled(true);
    descriptionField_->setFrameShape(editable ? QFrame::StyledPanel : QFrame::NoFrame);
}

void QBTemplateFunctionView::disableFields()
{
    nameField_->clear();
    nameField_->setReadOnly(true);
    nameField_->setEnabled(false);
    descriptionField_->clear();
    descriptionField_->setReadOnly(true);
    descriptionField_->setEnabled(false);
    descriptionField_->setFrameShape(QFrame::NoFrame);
}

void QBTemplateFunctionView::setTemplateToWrite(const std::shared_ptr<QBDesignTemplate>& designTemplate)
{
    templateToWrite_ = designTemplate;
}

void QBTemplateFunctionView::writeTemplateIfAny()
{
    // Taken out before anything is written, so a will-change notification raised by setProperty()
    // finds no template to write in templateWillChange() and stops there.
    std::shared_ptr<QBDesignTemplate> designTemplate = std::move(templateToWrite_);
    templateToWrite_.reset();
    if (!designTemplate)
        return;
    // Both texts are read before the first property is set, because a did-change notification in
    // between makes templateDidChange() refill the fields.
    const QString description = descriptionField_->toPlainText();
    const QString title = nameField_->text();
    // Both are always set; quiet while doing so, so that the change
    // notifications of this write do not re-enter it.
    const bool descriptionChanged = designTemplate->setProperty(description, QBDesignTemplate::kDescriptionKey);
    const bool titleChanged = designTemplate->setProperty(title, QBDesignTemplate::kTitleKey);
    // Text that did not change causes no save, leaves the UUID alone and posts nothing.
    if (!descriptionChanged && !titleChanged)
        return;
    designTemplate->saveProperties();
    designTemplate->clearUUID();
    kit::NotificationCenter::defaultCenter().postNotification(
        QLatin1String(WFQuillmarkPrefsDotMacMyTemplatesChanged));
}

// The -1 for a template that is not shown can go straight to selectTemplateIndex(), which then
// disables the fields.
int QBTemplateFunctionView::shownIndexOf(const std::shared_ptr<QBDesignTemplate>& designTemplate) const
{
    QBTemplateView* view = templateView();
    if (!view)
        return -1;
    const auto& shown = view->shownTemplates();
    const auto it = std::find(shown.begin(), shown.end(), designTemplate);
    return it == shown.end() ? -1 : int(it - shown.begin());
}

void QBTemplateFunctionView::templateWillChange(const kit::Notification& n)
{
    if (!templateToWrite_ || n.object != templateToWrite_.get())
        return;
    // The index is worked out before the call, while templateToWrite_ is still set. The write
    // inside then saves the user's typing ahead of the announced change.
    selectTemplateIndex(shownIndexOf(templateToWrite_), true);
}

void QBTemplateFunctionView::templateDidChange(const kit::Notification& n)
{
    std::shared_ptr<QBDesignTemplate> shown = selectedTemplate_.lock();
    if (!shown || n.object != shown.get())
        return;
    selectTemplateIndex(shownIndexOf(shown), false);
}

void QBTemplateFunctionView::enableNew()
{
    designFromTemplateButton_->setEnabled(true);
}

void QBTemplateFunctionView::disableNew()
{
    designFromTemplateButton_->setEnabled(false);
}

void QBTemplateFunctionView::designFromTemplate()
{
    QBTemplateView* view = templateView();
    // The function changes to Edit only when the view reports that it gave its design over.
    if (view && view->giveOverInstantiatedDesign())
        QBShellServices::shared().setCurrentFunction(kQBEditFunctionCode);
}

bool QBTemplateFunctionView::hasViewType(const QString& elementName) const
{
    std::shared_ptr<QBDesignTemplate> shown = selectedTemplate_.lock();
    return shown && shown->hasDesignElement(elementName);
}

// ---- folders and .Mac members

void QBTemplateFunctionView::addFolder(const QString& path)
{
    // The title is the last part of the path, so /Shared/Labels appears as Labels. The full path
    // is stored in the category, where folderWasRemoved() compares it.
    std::shared_ptr<QBTemplateCategory> category =
        registerEntry(0, QFileInfo(path).fileName(), kQBExternalTemplatesCategory);
    if (category)
        category->setDirectoryPath(path);
    // registerEntry() appends, so the last item is the new one.
    if (auto item = categories_->lastItem(); item && !folderIcon().isNull())
        item->setImage(folderIcon());
}

void QBTemplateFunctionView::folderWasAdded(const QString& path)
{
    if (!path.isEmpty())
        addFolder(path);
}

void QBTemplateFunctionView::folderWasRemoved(const QString& path)
{
    if (path.isEmpty())
        return;
    const int selected = categories_->indexOfSelectedItem();
    bool removedSelected = false;
    // Walking from the end keeps the indexes still to be visited valid, and lets i be compared
    // with the selection read before the first removal. There is no early exit, so a path that was
    // added twice loses both entries.
    for (int i = categories_->numberOfItems() - 1; i >= kFixedEntries; --i) {
        std::shared_ptr<QBTemplateCategory> category = QBTemplateCategory::categoryNo(i);
        if (!category || category->categoryType() != kQBExternalTemplatesCategory || category->directoryPath() != path)
            continue;
        removedSelected = removedSelected || i == selected;
        removeEntry(i);
    }
    if (removedSelected)
        setCategoryNo(0);
}

// The .Mac subscribe thread calls these; the pop-up and the table change
// only on the main thread, which it waits for (it holds no category lock).
std::shared_ptr<QBTemplateCategory> QBTemplateFunctionView::dotMacCategory(const QString& title) const
{
    // Off the main thread the method runs itself there and waits for the result; only because of
    // that wait may the lambda capture locals by reference.
    if (!kit::isMainThread()) {
        std::shared_ptr<QBTemplateCategory> found;
        kit::performOnMainThread([&] { found = dotMacCategory(title); }, true);
        return found;
    }
    const int index = categories_->indexOfItemWithTitle(title);
    return index < 0 ? nullptr : QBTemplateCategory::categoryNo(index);
}

std::shared_ptr<QBTemplateCategory> QBTemplateFunctionView::addDotMacCategory(const QString& title)
{
    if (!kit::isMainThread()) {
        std::shared_ptr<QBTemplateCategory> made;
        kit::performOnMainThread([&] { made = addDotMacCategory(title); }, true);
        return made;
    }
    std::shared_ptr<QBTemplateCategory> category = registerEntry(0, title, kQBDotMacTemplatesCategory);
    if (auto item = categories_->lastItem()) {
        item->setRepresentedObject(title);
        if (!dotMacIcon().isNull())
            item->setImage(dotMacIcon());
    }
    return category;
}

void QBTemplateFunctionView::removeDotMacCategory(const QString& title)
{
    if (!kit::isMainThread()) {
        kit::performOnMainThread([&] { removeDotMacCategory(title); }, true);
        return;
    }
    const int index = categories_->indexOfItemWithTitle(title);
    if (index < 0)
        return;
    // Read before the removal, since removing the item can change the pop-up's selection.
    const bool wasSelected = index == categories_->indexOfSelectedItem();
    removeEntry(index);
    if (wasSelected)
        categories_->selectItemAtIndex(0);
    changedCategory(false);
}

// ---- other copies on the local network

void QBTemplateFunctionView::startLooking()
{
    if (browser_)
        return;
    browser_ = kit::net::NetServiceBrowser::make();
    // The lambdas hold a bare this, so the destructor takes the delegate away again. It is set
    // before the search starts, so that the first results already reach it.
    kit::net::NetServiceBrowser::Delegate delegate;
    delegate.didFindService = [this](kit::net::NetServiceBrowser&, const std::shared_ptr<kit::net::NetService>& s,
                                     bool) { netServiceBrowserDidFindService(s); };
    delegate.didRemoveService = [this](kit::net::NetServiceBrowser&, const std::shared_ptr<kit::net::NetService>& s,
                                       bool more) {
        kit::log(QStringLiteral("didRemoveService: %1 %2").arg(s->name()).arg(int(more)));
        netServiceBrowserDidRemoveService(s);
    };
    delegate.didStopSearch = [this](kit::net::NetServiceBrowser& b) { netServiceBrowserDidStopSearch(b); };
    browser_->setDelegate(std::move(delegate));
    browser_->searchForServicesOfType(QLatin1String(WFRendezvousController::kServiceType), QString());
}

void QBTemplateFunctionView::lookForChanged(bool lookFor)
{
    // This only asks the browser to stop. Releasing it and removing the peers is left to
    // netServiceBrowserDidStopSearch().
    if (!lookFor && browser_) {
        kit::log(QStringLiteral("stop looking"));
        browser_->stop();
    } else if (lookFor && !browser_) {
        kit::log(QStringLiteral("start looking"));
        startLooking();
    }
}

void QBTemplateFunctionView::netServiceBrowserDidFindService(const std::shared_ptr<kit::net::NetService>& service)
{
    if (!service)
        return;
    // Never this copy's own service.
    if (WFRendezvousController* own = WFRendezvousController::rendezvousController())
        if (own->netService() && own->netService()->isSameService(*service))
            return;
    std::shared_ptr<QBTemplateCategory> category = registerEntry(0, service->name(), kQBBonjourTemplatesCategory);
    if (!category)
        return;
    category->setNetService(service->name());
    // The queue is given the category's bare address, so removePeerEntries() has it forget the
    // category before the entry is removed.
    WFPeerRequestQueue::setService(category.get(), service);
    if (auto item = categories_->lastItem()) {
        item->setRepresentedObject(service->name());
        if (!sharingIcon().isNull())
            item->setImage(sharingIcon());
    }
}

// With `all` set, onlyName is ignored and every peer entry goes; otherwise only those with that
// service name do. Folders, .Mac members and server entries in between are passed over. If the
// selected entry was among those removed, My Templates is selected.
void QBTemplateFunctionView::removePeerEntries(const QString& onlyName, bool all)
{
    const int selected = categories_->indexOfSelectedItem();
    bool removedSelected = false;
    for (int i = categories_->numberOfItems() - 1; i >= kFixedEntries; --i) {
        std::shared_ptr<QBTemplateCategory> category = QBTemplateCategory::categoryNo(i);
        if (!category || category->categoryType() != kQBBonjourTemplatesCategory)
            continue;
        if (!all && category->netService() != onlyName)
            continue;
        removedSelected = removedSelected || i == selected;
        WFPeerRequestQueue::forget(category.get());
        removeEntry(i);
    }
    if (removedSelected)
        setCategoryNo(0);
}

void QBTemplateFunctionView::netServiceBrowserDidRemoveService(const std::shared_ptr<kit::net::NetService>& service)
{
    if (service)
        removePeerEntries(service->name(), false);
}

void QBTemplateFunctionView::netServiceBrowserDidStopSearch(kit::net::NetServiceBrowser& sender)
{
    kit::logDebug(QStringLiteral("netServiceBrowserDidStopSearch"));
    if (browser_.get() == &sender) {
        // Released on a later pass: this runs inside the browser's callback.
        std::shared_ptr<kit::net::NetServiceBrowser> old = std::move(browser_);
        // The lambda does nothing but own the browser, which is released together with it.
        // browser_ is already null by now, so startLooking() can make a new one.
        QTimer::singleShot(0, this, [old] {});
    }
    removePeerEntries(QString(), true);
}

// ---- server progress

void QBTemplateFunctionView::showInternetProgress(bool on)
{
    // Counts the requests under way; the atomic calls return the old value, hence the correction
    // by one. On, on, off, off gives 1, 2, 1, 0. Visibility can change only around 0 and 1, so a
    // count of 2 hands nothing over.
    const int count = on ? progressCount_.fetch_add(1) + 1 : progressCount_.fetch_sub(1) - 1;
    if (count != 0 && count != 1)
        return;
    std::weak_ptr<bool> alive = alive_;
    QBTemplateFunctionView* self = this;
    // The indicator follows the count as it stands when the main thread
    // gets to it, so out-of-order hand-overs settle right.
    auto apply = [self, alive] {
        // The panel may have been destroyed between the hand-over and this call.
        if (auto a = alive.lock(); !a || !*a)
            return;
        self->progressIndicator_->setVisible(self->progressCount_.load() > 0);
    };
    if (kit::isMainThread())
        apply();
    else
        kit::performOnMainThread(apply, false);
}

bool QBTemplateFunctionView::isProgressShown() const
{
    // isHidden() tells the indicator's own state, while isVisible() would also be false whenever
    // the panel itself is not on screen.
    return !progressIndicator_->isHidden();
}
