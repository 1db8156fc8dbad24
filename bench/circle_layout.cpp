// Circular text: 2,000 characters of mixed text laid out on concentric circles
// and drawn glyph by glyph, each glyph under its own transform, into an image.
// The reference is QTextLayout laying out the same text in one straight line
// and drawing it. The ratio circle / straight line is printed at the end.
#include "kit/graphics/AffineTransform.h"
#include "kit/graphics/BezierPath.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/textsystem/Font.h"
#include "kit/textsystem/LayoutManager.h"
#include "kit/textsystem/TextContainer.h"
#include "kit/textsystem/TextStorage.h"
#include "text/QBBezierPathFlattener.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include "bench/RatioReporter.h"
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <map>

namespace {

constexpr int kCharacters = 2000;
constexpr float kDiameter = 1400;
constexpr double kFontSize = 11;

QString mixedText()
{
    static const char16_t* const words[] = {
        u"Quillmark", u"label", u"Disc", u"—", u"naïve", u"café", u"Ünïcödé", u"12,345.67",
        u"(tracks)", u"e\u0301tude", u"A–Z", u"“quoted”", u"sleeve;", u"ÆØÅ", u"jewel", u"case!",
    };
    QString text;
    int i = 0;
    while (text.size() < kCharacters) {
        text += QString::fromUtf16(words[i % int(std::size(words))]);
        text += (i % 11 == 10) ? QStringLiteral("\n") : QStringLiteral(" ");
        ++i;
    }
    text.truncate(kCharacters);
    return text;
}

// Each line runs on the circle its band's baseline lies on; the line is as
// long as that circle.
class CircleContainer : public kit::TextContainer {
public:
    CircleContainer() : kit::TextContainer(kit::Size(kDiameter, kDiameter)) {}
    bool isSimpleRectangularTextContainer() const override { return false; }
    kit::Rect lineFragmentRectForProposedRect(kit::Rect proposed, kit::LineSweepDirection, kit::LineMovementDirection,
                                              kit::Rect* remaining) override
    {
        if (remaining)
            *remaining = kit::ZeroRect;
        const float r = baselineRadius(proposed.minY(), proposed.height());
        if (r < proposed.height())
            return kit::ZeroRect;
        return kit::Rect(0, proposed.minY(), 2 * float(M_PI) * r, proposed.height());
    }
    static float baselineRadius(float y, float h) { return kDiameter / 2 - (y + h - h / 6); }
};

void BM_CircleLayoutAndDraw(benchmark::State& state)
{
    const QString text = mixedText();
    const kit::Font font = kit::Font::fontWithName(QStringLiteral("DejaVu Sans"), kFontSize);
    const int side = static_cast<int>(kDiameter);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    qsizetype drawn = 0;
    for (auto _ : state) {
        image.fill(Qt::white);
        kit::TextStorage storage(text, {{kit::FontAttributeName, QVariant::fromValue(font)}});
        kit::LayoutManager lm;
        lm.setTextStorage(&storage);
        auto container = std::make_shared<CircleContainer>();
        container->setLineFragmentPadding(0);
        lm.addTextContainer(container);

        auto ctx = kit::GraphicsContext::forImage(&image);
        kit::GraphicsContext::Scope scope(ctx.get());
        const kit::Range laid = lm.glyphRangeForTextContainer(container.get());
        drawn = 0;
        qsizetype g = laid.location;
        while (g < laid.maxRange()) {
            kit::Range lineRange;
            const kit::Rect line = lm.lineFragmentRectForGlyphAtIndex(g, &lineRange);
            if (lineRange.length == 0)
                break;
            g = lineRange.maxRange();
            const float r = CircleContainer::baselineRadius(line.minY(), line.height());
            kit::BezierPath oval = kit::BezierPath::bezierPathWithOvalInRect(
                kit::Rect(kDiameter / 2 - r, kDiameter / 2 - r, 2 * r, 2 * r));
            auto path = QBBezierPathFlattener::initWithOvalPath(oval, false, line.height());
            for (qsizetype i = lineRange.location; i < lineRange.maxRange(); ++i) {
                const kit::Point loc = lm.locationForGlyphAtIndex(i);
                const auto rects = lm.rectArrayForGlyphRange(kit::Range(i, 1), kit::Range(kit::Range::NotFound, 0),
                                                             container.get());
                if (rects.empty() || rects[0].width() <= 0 || loc.x > path->length())
                    continue;
                const float width = rects[0].width();
                const float mid = loc.x + width / 2;
                const int seg = path->lineSegmentAtDistance(mid);
                const kit::Point c = path->pointAtDistance(mid, seg);
                const float angle = path->angleDegreesOfLineSegment(seg, c);
                kit::GraphicsContext::saveGraphicsState();
                kit::AffineTransform m;
                m.translate(c.x, c.y);
                m.rotateByDegrees(angle);
                m.translate(-c.x, -c.y);
                m.concat();
                lm.drawGlyphsForGlyphRange(kit::Range(i, 1),
                                           kit::Point(c.x - loc.x - width / 2, c.y - loc.y - line.minY()));
                kit::GraphicsContext::restoreGraphicsState();
                ++drawn;
            }
        }
        benchmark::DoNotOptimize(image.bits());
    }
    state.counters["glyphs"] = double(drawn);
}

void BM_StraightQTextLayout(benchmark::State& state)
{
    const QString text = QString(mixedText()).replace(QLatin1Char('\n'), QLatin1Char(' '));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(int(kFontSize));
    QImage image;
    for (auto _ : state) {
        QTextLayout layout(text, font);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        option.setUseDesignMetrics(true);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(1.0e7);
        layout.endLayout();
        if (image.isNull())
            image = QImage(int(line.naturalTextWidth()) + 20, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        layout.draw(&painter, QPointF(10, 10));
        painter.end();
        benchmark::DoNotOptimize(image.bits());
    }
}

BENCHMARK(BM_StraightQTextLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CircleLayoutAndDraw)->Unit(benchmark::kMillisecond);


} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const double ratio = reporter.ratio("BM_CircleLayoutAndDraw", "BM_StraightQTextLayout"); ratio > 0)
        std::printf("ratio circle, glyph by glyph / QTextLayout straight line: %.2f\n", ratio);
    benchmark::Shutdown();
    return 0;
}
