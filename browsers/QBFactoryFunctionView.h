// The Factory function's panel (view tag 117): it owns the factory design,
// a design made by chance, and offers five sections (text template,
// background picture, image effect, font, text colour), each with its own
// random action and a gate that Random All honours. Every change goes through
// the factory container, with undo. Design from Factory hands the design to
// the library as an ordinary design and switches to Edit; the next visit
// makes a new one.
#pragma once

#include "browsers/QBFactoryFunctionViewInterface.h"
#include "controls/QBDocEditorView.h"
#include "kit/graphics/Color.h"
#include "kit/textsystem/Font.h"
#include "kit/ui/FontConversionSender.h"

#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QBFactoryFocusView;
class QBFactoryScrollFocusView;
class QBImageFilterInterface;
class QBImportTracksButtonInterface;
class QAbstractButton;
class QPushButton;
class WFImportImagesButtonInterface;

namespace kit {
class ColorWell;
class Image;
class ImageRep;
} // namespace kit

class QBFactoryFunctionView : public QWidget,
                              public kit::FontConversionSender,
                              public QBFactoryFunctionViewInterface,
                              public QBFunctionReceiver,
                              public QBViewTypeReceiver,
                              public QBDocumentReceiver {
public:
    static constexpr int kTag = kQBFactoryPanelTag;
    static constexpr char kFactoryKey[] = "Factory";
    static constexpr char kMenuRandomAll[] = "MenuRandomAll";
    static constexpr char kTracksImageLog[] = "Exception trying to get image from tracks: %1 with reason: %2";
    // The font size basis stays within these.
    static constexpr float kMinFontSizeBasis = 10.0f;
    static constexpr float kMaxFontSizeBasis = 20.0f;
    // Trait masks drawn before the font draw gives up on traits.
    static constexpr int kMaxTraitDraws = 64;
    // Caps on the search for candidate pictures.
    static constexpr int kMaxPictureFolderDepth = 4;
    static constexpr int kMaxPictureCandidates = 2000;
    static constexpr qint64 kMaxPictureFileBytes = qint64(32) * 1024 * 1024;
    static constexpr int kMaxMontageImages = 25;

    enum Gate { TextTemplateGate, BackgroundGate, EffectGate, FontGate, ColorGate, GateCount };

    explicit QBFactoryFunctionView(QWidget* parent = nullptr);
    ~QBFactoryFunctionView() override;

    // Registers the panel and the editor as the Factory function's.
    static void registerPanel();
    // The panel made last, or none.
    static QBFactoryFunctionView* instance();

    // ---- random numbers, from the process-wide generator
    static float getRandomFloat0To1();
    static float getRandomHalfTo1();
    static bool getRandomBool();
    static int getRandomLong0To(int n);

    // ---- the factory design
    std::shared_ptr<QBDesignDocument> factoryDocument() const override { return factoryDocument_; }
    std::shared_ptr<QBDesignDocument> getOrCreateFactoryDocument();
    void createFactoryDocIfNeeded();
    bool factoryDocNeedsAdding() const { return factoryDocNeedsAdding_; }
    void designFromFactory(const kit::Sender& sender) override;
    void setFunction(int function) override;
    void setViewType(int viewType) override {}
    void setDocument(const std::shared_ptr<QBDesignDocument>& document) override;
    void setDocument(const QBiAppDocumentPtr& document) override;
    void enableButtonsFor(const std::shared_ptr<QBDesignDocument>& document);
    void postFocusViewDidMoveToSuperview(kit::View* superview);
    void windowWillOpen();

    // ---- the sections
    void randomizeTextTemplate();
    void randomizeBackground();
    void randomizeEffect();
    void randomizeFont();
    void randomizeColor();
    void randomizeAll();
    bool gate(Gate gate) const;
    void setGate(Gate gate, bool on);
    void clickedGate(Gate gate);
    void color(const kit::Color& wellColor);
    void setColor(const std::optional<kit::Color>& color);
    std::optional<kit::Color> currentColor() const { return currentColor_; }
    void clickedFontButton();
    void insertImage();
    void textHasBeenReset() { fontSizeBasis_ = kMinFontSizeBasis; }
    float fontSizeBasis() const { return fontSizeBasis_; }
    void changeImageForNewTracks();

    // The font manager's sender protocol during a random font change.
    kit::Font convertFont(const kit::Font& font) const override;

    // ---- the draws
    // One trait mask, drawn as the font section does.
    static unsigned drawFontTraitMask();
    // The point-size change for a drawn adjustment, keeping the basis in
    // 10..20.
    static float clampedSizeAdjust(float basis, float adjust);
    static bool isColorSimilar(const kit::Color& a, const kit::Color& b);
    static std::shared_ptr<QBImageFilterInterface> randomFilter();
    static std::shared_ptr<kit::ImageRep> getRandomImage();
    std::shared_ptr<kit::ImageRep> getRandomImageFromTracks();
    // Trait masks drawn by the last font change (benchmark).
    int lastTraitDraws() const { return lastTraitDraws_; }

    QBFactoryScrollFocusView* scrollFocusView() const;
    QBFactoryFocusView* focusView() const;

    // ---- test and start-up hooks
    using FontNameSource = std::function<QStringList(unsigned traits)>;
    static void setFontNameSource(FontNameSource source);
    using FilterNameSource = std::function<QStringList()>;
    // The display names of the offered effects, in category order.
    static void setFilterNameSource(FilterNameSource source);
    using FilterMaker = std::function<std::shared_ptr<QBImageFilterInterface>(const QString& name)>;
    static void setFilterMaker(FilterMaker maker);
    // The folders searched for candidate pictures (none: the system's).
    static void setPictureFoldersForTesting(std::optional<QStringList> folders);
    static void resetCandidatesForTesting();
    static QStringList candidatePictures();

    QAbstractButton* gateButton(Gate gate) const { return gates_[gate]; }
    QPushButton* designFromFactoryButton() const { return designFromFactoryButton_; }
    QPushButton* insertImageButton() const { return insertImageButton_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    void addFactoryDocToList();
    // The random text template and background of a new factory design.
    void decorateFactoryDoc();
    void refreshBoxes();

    std::shared_ptr<QBDesignDocument> document_;
    std::shared_ptr<QBDesignDocument> factoryDocument_;
    bool factoryDocNeedsAdding_ = false;
    // Made before its container existed: the template and background wait.
    bool decorationPending_ = false;
    bool windowHasOpened_ = false;
    std::optional<kit::Color> currentColor_;
    std::optional<kit::Font> newFont_;
    float newFontSizeAdjust_ = 0;
    float fontSizeBasis_ = kMinFontSizeBasis;
    int lastTraitDraws_ = 0;

    QBImportTracksButtonInterface* importTracksButton_ = nullptr;
    WFImportImagesButtonInterface* importImagesButton_ = nullptr;
    QWidget* tracksPlaceholder_ = nullptr;
    QWidget* imagesPlaceholder_ = nullptr;
    kit::ColorWell* colorWell_ = nullptr;
    QPushButton* designFromFactoryButton_ = nullptr;
    QPushButton* insertImageButton_ = nullptr;
    QAbstractButton* gates_[GateCount] = {};
    QWidget* boxes_[GateCount] = {};
    QWidget* effectTextField_ = nullptr;
};
