// The services of the shell and of the canvas, printing, browsers and
// import layers while those layers are absent: every lookup answers none and
// every request does nothing, and nothing claims to have been done.
#include "QBShellServicesFake.h"

#include "model/QBElementThumbImage.h"
#include "browsers/QBFactoryFunctionViewInterface.h"
#include "browsers/QBFactoryScrollFocusViewInterface.h"
#include "model/services/QBTemplateFunctionViewInterface.h"
#include "model/services/QBTemplateViewInterface.h"
#include "model/services/WFCategoryUpdaterInterface.h"
#include "browsers/WFRendezvousControllerInterface.h"
#include "model/services/QBScrollFocusViewInterface.h"
#include "model/services/QBBookletImportControllerInterface.h"
#include "model/services/QBImageFilterInterface.h"
#include "model/services/WFImportControllerInterface.h"
#include "model/services/QBShellServices.h"
#include "model/WFTracks.h"
#include "model/services/WFExportControllerInterface.h"
#include "printing/WFPrintControllerInterface.h"

#include <gtest/gtest.h>

namespace {

// Runs with no shell installed, so it relies on other tests having let theirs go out of scope. As
// shared answers a reference, callers need no null check even in this state.
TEST(QBShellServicesTest, WithoutShellThereIsNothing)
{
    QBShellServices& shell = QBShellServices::shared();
    EXPECT_EQ(shell.applicationWindow(), nullptr);
    EXPECT_FALSE(shell.currentFunctionAsInt());
    EXPECT_TRUE(shell.documents().empty());
    EXPECT_FALSE(shell.renameItem(nullptr, "x", true));
    // With no current function the comparison has to fail for each code in the range, a code of 0
    // included; an empty answer must not be taken for a number.
    for (int f = kQBTemplatesFunction; f <= kQBStoreFunction; ++f)
        EXPECT_FALSE(QBShellServices::currentFunctionIs(f));

    // There is no main window to search, so the static lookups have to answer null instead of
    // failing.
    EXPECT_EQ(QBDesignFocusViewInterface::designFocusView(), nullptr);
    EXPECT_EQ(QBEditFunctionViewInterface::editFunctionView(), nullptr);
    EXPECT_EQ(QBScrollFocusViewInterface::scrollFocusView(), nullptr);
    EXPECT_EQ(WFPaperFunctionViewInterface::paperFunctionView(), nullptr);
    EXPECT_EQ(QBTemplateViewInterface::templateView(), nullptr);
    EXPECT_EQ(QBTemplateFunctionViewInterface::templateFunctionView(), nullptr);
    EXPECT_EQ(QBFactoryFunctionViewInterface::factoryFunctionView(), nullptr);
    EXPECT_EQ(QBFactoryScrollFocusViewInterface::factoryScrollFocusView(), nullptr);
}

TEST(QBShellServicesTest, InstalledShellIsUsedUntilRemoved)
{
    {
        // The inner block ends the shell's life before the last check, which then sees the state
        // after its removal.
        qbfake::Shell shell;
        shell.function = kQBPaperFunction;
        EXPECT_EQ(&QBShellServices::shared(), &shell);
        EXPECT_TRUE(QBShellServices::currentFunctionIs(kQBPaperFunction));
        EXPECT_FALSE(QBShellServices::currentFunctionIs(kQBEditFunction));
    }
    EXPECT_FALSE(QBShellServices::shared().currentFunctionAsInt());
}

TEST(QBShellServicesTest, TagLookupAnswersOnlyViewsOfTheAskedKind)
{
    qbfake::Shell shell;
    qbfake::MainWindow main;
    shell.window = main.window;
    auto* plain = main.add<kit::View>();
    // The lookup has to check the type after finding the tag; a cast on the strength of the tag
    // alone would give a bad pointer here.
    plain->setTag(kQBDesignCanvasTag); // tagged like the canvas but not one
    EXPECT_EQ(QBDesignFocusViewInterface::designFocusView(), nullptr);
    // Asking for a plain view under the same tag succeeds, which shows that the null above came
    // from the type check and not from a failed search.
    EXPECT_EQ(QBShellServices::mainWindowObjectWithTag<kit::View>(kQBDesignCanvasTag), plain);

    // The tag is taken off first, as otherwise two views would carry it and the result could
    // depend on the search order.
    plain->setTag(0);
    auto* canvas = main.add<qbfake::Canvas>();
    EXPECT_EQ(QBDesignFocusViewInterface::designFocusView(), canvas);
    EXPECT_EQ(QBShellServices::objectWithTag<kit::View>(nullptr, kQBDesignCanvasTag), nullptr);
}

TEST(QBShellServicesTest, CanvasShowsNewTracksOnlyForTheSameList)
{
    const auto tracks = WFTracks::tracksWithTrackCount(0);
    QBDesignFocusViewInterface::updateIfTracksMatch(tracks); // no canvas: nothing
    QBFactoryScrollFocusViewInterface::updateIfTracksMatch(tracks);

    qbfake::Shell shell;
    qbfake::MainWindow main;
    shell.window = main.window;
    auto* canvas = main.add<qbfake::Canvas>();
    QBDesignFocusViewInterface::updateIfTracksMatch(tracks); // nothing shown
    EXPECT_TRUE(canvas->settings.empty());

    auto design = std::make_shared<QBDesignDocument>();
    // The field is written directly, not through setDocument, so settings stays empty and later
    // entries can only come from the code under test.
    canvas->shown = design;
    // Another list is no match although it was made with the same count, and neither is null. Both
    // calls must leave the canvas alone.
    QBDesignFocusViewInterface::updateIfTracksMatch(WFTracks::tracksWithTrackCount(0));
    QBDesignFocusViewInterface::updateIfTracksMatch(nullptr);
    EXPECT_TRUE(canvas->settings.empty());

    QBDesignFocusViewInterface::updateIfTracksMatch(design->tracks());
    // A match sets the document to null and then back to the design, giving exactly two entries.
    // The order matters, since the design has to be the one left showing.
    EXPECT_EQ(canvas->settings, (std::vector<std::shared_ptr<QBDesignDocument>>{nullptr, design}));
    EXPECT_EQ(canvas->document(), design);
    EXPECT_EQ(QBDesignFocusViewInterface::backgroundColor(), kit::Color::calibratedWhite(0.95f, 1));
}

TEST(QBShellServicesTest, AbsentLayersDoNothingAndClaimNothing)
{
    EXPECT_EQ(WFPrintControllerInterface::printController(), nullptr);
    EXPECT_EQ(WFExportControllerInterface::exportController(), nullptr);
    QBDesignDocument design;
    // The current element is dereferenced, so this relies on a newly made document already having
    // one.
    EXPECT_FALSE(WFExportControllerInterface::exportDocument(design, *design.currentDesignElement(), 1,
                                                             kit::Size(100, 100), 300, 0, 0));
    EXPECT_EQ(QBElementThumbControllerInterface::elementThumbController(), nullptr);
    EXPECT_FALSE(WFCategoryUpdaterInterface::loadTemplate("/t/template", nullptr));
    WFCategoryUpdaterInterface::updateCategory(nullptr);
    EXPECT_EQ(WFRendezvousControllerInterface::rendezvousController(), nullptr);
    // The one request here that answers true without its layer: use of the internet is on by
    // default.
    EXPECT_TRUE(QBTemplateFunctionViewInterface::useInternet());
    EXPECT_EQ(WFImportControllerInterface::importController(), nullptr);
    EXPECT_EQ(QBImageFilterInterface::maskOfType(1), nullptr);
    EXPECT_EQ(QBImageFilterInterface::maskFromString(QStringLiteral("circle")), nullptr);
    QBBookletImportControllerInterface::openImportBookletPageForWindow(nullptr, nullptr, nullptr);

    int cleanUps = 0;
    WFPaperFunctionViewInterface::cleanUp();
    // The callback is kept statically and captures a local variable by reference, so it must be
    // cleared before the test ends. Of the three calls to cleanUp, one comes before it is set, one
    // while it is set and one after it is cleared, which leaves the count at 1.
    WFPaperFunctionViewInterface::setCleanUp([&] { ++cleanUps; });
    WFPaperFunctionViewInterface::cleanUp();
    WFPaperFunctionViewInterface::setCleanUp(nullptr);
    WFPaperFunctionViewInterface::cleanUp();
    EXPECT_EQ(cleanUps, 1);
}

TEST(QBShellServicesTest, ElementThumbImageTracksWhetherItIsUpToDate)
{
    auto thumb = QBElementThumbImage::elementThumbImage();
    EXPECT_FALSE(thumb->isUpToDate());
    EXPECT_FALSE(thumb->image().isValid());
    QImage pixels(4, 4, QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels, so they are filled before the image is used.
    pixels.fill(Qt::red);
    thumb->updateThumbImage(kit::Image(pixels));
    EXPECT_TRUE(thumb->isUpToDate());
    // Marking clears only the flag. Image and flag are separate states: at first there is neither,
    // after an update both, and after this call an image without the flag.
    thumb->markNotUpToDate();
    EXPECT_FALSE(thumb->isUpToDate());
    EXPECT_TRUE(thumb->image().isValid()); // the old image stays until a new one comes
}

} // namespace
