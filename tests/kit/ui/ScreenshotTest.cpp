// PNG captures of views and widgets.
#include "kit/graphics/Color.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/ui/Screenshot.h"
#include "kit/ui/View.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>

using namespace kit;

TEST(Screenshot, ViewAndWidgetPngsAreWrittenWhole)
{
    // Fills its whole bounds, so a pixel taken from the middle must be red.
    struct Red : View {
        using View::View;
        void drawRect(Rect) override
        {
            Color::redColor().setFill();
            rectFill(bounds());
        }
    } view(Rect(0, 0, 30, 20));
    // The process id keeps test runs going on at the same time out of each other's folder.
    const QString dir = QDir::tempPath() + QStringLiteral("/quillmark-shots-") + QString::number(QCoreApplication::applicationPid());
    QDir().mkpath(dir);
    const QString viewPath = dir + QStringLiteral("/view.png");
    // At scale 2 the 30 by 20 view becomes 60 by 40 pixels, which puts the sampled pixel (30, 20)
    // at the centre.
    ASSERT_TRUE(renderViewToPng(&view, viewPath, 2.0f));
    const QImage img(viewPath);
    ASSERT_EQ(img.size(), QSize(60, 40));
    EXPECT_EQ(QColor(img.pixel(30, 20)), QColor(Qt::red));

    QLabel label(QStringLiteral("capture"));
    label.resize(80, 30);
    const QString widgetPath = dir + QStringLiteral("/widget.png");
    ASSERT_TRUE(renderWidgetToPng(&label, widgetPath));
    EXPECT_EQ(QImage(widgetPath).size(), QSize(80, 30));
    EXPECT_FALSE(renderViewToPng(nullptr, viewPath));
    // The folder in this path does not exist, and the call must report failure through its result.
    EXPECT_FALSE(renderWidgetToPng(&label, dir + QStringLiteral("/missing/folder/x.png")));
    QDir(dir).removeRecursively();
}
