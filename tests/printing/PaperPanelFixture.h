// A Paper panel over a scripted catalogue, printers and favourites, with the
// application's page as the controller's page view.
#pragma once

#include "SheetFixture.h"

#include "kit/ui/Menu.h"
#include "kit/ui/MenuItem.h"
#include "kit/ui/PopUpButton.h"
#include "printing/QBLightScribePrinting.h"
#include "printing/WFPaperFunctionView.h"
#include "printing/WFPaperPanelHooks.h"

#include <QWidget>

namespace qmtest {

// A paper element with slots and properties for the panel's catalogue.
inline QByteArray panelPaper(const QString& uuid, const QString& name, const QString& manufacturer,
                             const QString& properties, const QString& size = QStringLiteral("iso-a4"))
{
    // Two disc slots that sit evenly on A4, 210 by 297 mm: (210 - 117) / 2 = 46.5 at the sides,
    // and 21.5 is left above the first and below the second, as 158.5 + 117 = 275.5. The texts go
    // in unescaped, so they must not contain characters such as & or <, while the properties
    // argument is expected to be markup.
    QString s = "<paper><uuid>" + uuid + "</uuid><name>" + name + "</name><manufacturer>" + manufacturer +
                "</manufacturer><size>" + size + "</size>" + properties +
                "<label type=\"Disc\" x=\"46.5\" y=\"21.5\" width=\"117\" height=\"117\">"
                "<property id=\"hole\">41</property></label>"
                "<label type=\"Disc\" x=\"46.5\" y=\"158.5\" width=\"117\" height=\"117\">"
                "<property id=\"hole\">41</property></label></paper>";
    return s.toUtf8();
}

// Gives markup ready for panelPaper(); several results can be joined for one paper.
inline QString prop(const QString& id, const QString& value)
{
    return "<property id=\"" + id + "\">" + value + "</property>";
}

// A bridge whose drives the test decides.
struct FakeBridge : QBLightScribePrinting {
    // Static, so a test can set the answer and read the count without holding the bridge object.
    // That makes it shared between tests, and SetUp resets both values.
    static inline bool drives = false;
    static inline int tests = 0;
    // Answers before it returns, so the caller's handler runs inside its own call.
    void isPrintingEnabled(QWidget*, DrivesAnswer answer) override
    {
        ++tests;
        answer(drives ? Drives::Found : Drives::None);
    }
    void diagnostics(QWidget*) override {}
    void printLabelNamed(const QString&, const QByteArray&, kit::Size, QWidget*) override {}
};

// Owns the page, the window and the panel that makePanel() creates. Call catalogue() first, since
// the panel works on the papers and settings found then.
class PaperPanelTest : public PrintingTest {
protected:
    void SetUp() override
    {
        PrintingTest::SetUp();
        // URLs are recorded and reported as opened, so no browser starts and a test can compare
        // opened_.
        WFPaperPanelHooks::setOpenURL([this](const QUrl& url) {
            opened_.append(url);
            return true;
        });
        WFPaperPanelHooks::setWebHost([] { return QStringLiteral("https://shop.example.org"); });
        QBLightScribePrinting::setFactory(nullptr);
        FakeBridge::drives = false;
        FakeBridge::tests = 0;
    }
    void TearDown() override
    {
        // The panel is a child of the window, and a QWidget deletes its children. Destroying the
        // window first would delete the panel a second time through panel_.
        panel_.reset();
        window_.reset();
        WFPaperFunctionView::cleanUp();
        QBLightScribePrinting::setFactory(nullptr);
        WFPaperPanelHooks::setOpenURL(nullptr);
        WFPaperPanelHooks::setWebHost(nullptr);
        // Only an existing controller is asked, so tearing down does not create one. It still
        // points to the page, so the pointer is cleared before the page goes.
        if (auto* c = WFPrintController::existingController())
            c->setPrintPaperView(nullptr);
        page_.reset();
        PrintingTest::TearDown();
    }

    // The catalogue, favourites (none leaves the key unset) and the selected paper.
    void catalogue(const QList<QByteArray>& papers, const std::optional<QStringList>& favourites,
                   const QString& selected = {})
    {
        useBundle(papersXML(papers));
        auto d = kit::Defaults::standard();
        // Keys without a value are left untouched, not cleared.
        if (favourites)
            d->setObject(*favourites, QLatin1String(WFPaperLabelsFavoritesPrefKey));
        if (!selected.isEmpty())
            d->setObject(selected, QLatin1String(WFPaperSelectedLabelPrefKey));
    }

    // Makes the page and the panel inside a window, shows it, and waits for
    // the gate and the printers.
    void makePanel()
    {
        WFPrintController* controller = WFPrintController::printController();
        page_ = std::make_unique<WFPrintPaperView>();
        // The controller gets its page before the panel is built, so the panel finds one to show
        // the selected paper on.
        controller->setPrintPaperView(page_.get());
        window_ = std::make_unique<QWidget>();
        window_->resize(400, 700);
        panel_ = std::make_unique<WFPaperFunctionView>(window_.get());
        window_->show();
        // Loading finishes later, and the lock opens when it has. Only after that is the panel's
        // menu worth reading.
        ASSERT_TRUE(waitUntil([this] { return panel_->paperLoadingLock()->isOpen(); }));
        // The whenOpen work is queued on the main thread.
        waitUntil([] { return false; }, 50);
    }

    // Separators become "-", so one list shows both the order and the grouping.
    QStringList topTitles() const
    {
        QStringList titles;
        for (const auto& item : panel_->labelList()->menu()->itemArray())
            titles << (item->isSeparatorItem() ? QStringLiteral("-") : item->title());
        return titles;
    }
    // Looks up by the represented object, not by the visible title. Gives null when no item has
    // it.
    std::shared_ptr<kit::MenuItem> top(const QString& representing) const
    {
        auto menu = panel_->labelList()->menu();
        const int i = menu->indexOfItemWithRepresentedObject(representing);
        return i < 0 ? nullptr : menu->itemAtIndex(i);
    }
    // A ticked entry gets a star, as in "Zeta Labels*". A null item or one without a submenu gives
    // an empty list.
    static QStringList subTitles(const std::shared_ptr<kit::MenuItem>& item)
    {
        QStringList titles;
        if (item && item->submenu())
            for (const auto& sub : item->submenu()->itemArray())
                titles << sub->title() + (sub->state() == kit::OnState ? "*" : "");
        return titles;
    }
    // Empty when the page has no paper.
    QString pagePaper() const
    {
        return page_->printPaper() ? page_->printPaper()->name() : QString();
    }
    QString selectedLabel() const
    {
        return kit::Defaults::standard()->stringForKey(QLatin1String(WFPaperSelectedLabelPrefKey));
    }

    // Members are destroyed in reverse order, so panel, window and page would go in the same order
    // as in TearDown.
    std::unique_ptr<WFPrintPaperView> page_;
    std::unique_ptr<QWidget> window_;
    std::unique_ptr<WFPaperFunctionView> panel_;
    QList<QUrl> opened_;
};

} // namespace qmtest
