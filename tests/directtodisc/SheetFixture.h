// The print sheet opened on a window with a label PDF, as the application
// opens it.
#pragma once

#include "DiscFixture.h"
#include "plugins/directtodisc/QBLightScribePrintSheet.h"

#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>

namespace qmtest {

class SheetTest : public DiscTest {
protected:
    void SetUp() override
    {
        DiscTest::SetUp();
        window_ = std::make_unique<QWidget>();
        window_->resize(700, 600);
        window_->show();
    }
    void TearDown() override
    {
        if (QBLightScribePrintSheet* s = QBLightScribePrintSheet::panel()) {
            sim().release();
            s->cancelAndWait(10000, 10000);
            if (kit::Alert* a = alertOn(s))
                kit::Sheet::endSheet(a, 0);
        }
        window_.reset();
        DiscTest::TearDown();
    }

    // A 120 mm label, white with a red square in its top-left quarter.
    static QByteArray labelPDF()
    {
        return pdfPage(QSizeF(340.157, 340.157), [](QPainter& p) { p.fillRect(QRectF(34, 34, 68, 68), Qt::red); });
    }

    // Opens the sheet and waits for its first preview run.
    QBLightScribePrintSheet* open(const QString& paper = QStringLiteral("LightScribe Title Label"),
                                  const QByteArray& pdf = labelPDF())
    {
        ls_.printWithArgs({paper, pdf, QSizeF(340.157, 340.157), QVariant::fromValue<QObject*>(window_.get())});
        QBLightScribePrintSheet* s = QBLightScribePrintSheet::panel();
        EXPECT_NE(s, nullptr);
        EXPECT_TRUE(waitUntil([&] { return s->runsDone() >= 1; }, 60000));
        return s;
    }
    bool waitRuns(QBLightScribePrintSheet* s, int n, int timeoutMs = 10000)
    {
        return waitUntil([&] { return s->runsDone() >= n; }, timeoutMs);
    }
    QJsonObject note(int n = 1) const
    {
        return QJsonDocument::fromJson(readFile(output_ + QStringLiteral("/label-%1.json").arg(n))).object();
    }

    QBLightScribe ls_;
    std::unique_ptr<QWidget> window_;
};

} // namespace qmtest
