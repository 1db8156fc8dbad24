#include "printing/QBLightScribePrinting.h"

#include "common/LSLibraryLocation.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/SystemInfo.h"
#include "printing/QBLightScribePlugIn.h"

#include <QSizeF>
#include <QWidget>
#include <QVariant>
#include <mutex>

namespace {
constexpr uint16_t kTigerSystemVersion = 0x1040;
}

QBLightScribePrinting::~QBLightScribePrinting()
{
    if (delegate_)
        delegate_->cleanUp();
}

bool QBLightScribePrinting::isLightScribeLibraryAvailable()
{
    return kit::SystemInfo::systemVersion() >= kTigerSystemVersion && LSLibraryLocation::exists();
}

std::shared_ptr<kit::Bundle> QBLightScribePrinting::Etchwork()
{
    static std::once_flag tried;
    static std::shared_ptr<kit::Bundle> bundle;
    std::call_once(tried, [] {
        if (isLightScribeLibraryAvailable())
            bundle = kit::Bundle::builtInPlugIn(QString::fromLatin1(kEtchworkBundleName));
    });
    return bundle;
}

std::unique_ptr<QBLightScribePrinting> QBLightScribePrinting::make()
{
    if (factory())
        return factory()();
    std::unique_ptr<QBLightScribePrinting> bridge(new QBLightScribePrinting);
    if (!bridge->initializeLightScribe())
        return nullptr;
    return bridge;
}

bool QBLightScribePrinting::initializeLightScribe()
{
    if (!delegate_) {
        std::shared_ptr<kit::Bundle> bundle = Etchwork();
        const kit::BundleClass* cls = bundle ? bundle->classNamed(QString::fromLatin1(kQBLightScribeClassName)) : nullptr;
        if (cls)
            delegate_ = cls->makeAs<QBLightScribePlugIn>();
    }
    return bool(delegate_);
}

bool QBLightScribePrinting::isPrintingEnabled(QWidget* window)
{
    if (!delegate_)
        return false;
    const bool any = !delegate_->discPrinters().isEmpty();
    delegate_->notifyIfNeeded(window);
    return any;
}

void QBLightScribePrinting::diagnostics(QWidget* window)
{
    if (delegate_)
        delegate_->diagnostics(window);
}

void QBLightScribePrinting::printLabelNamed(const QString& paperName, const QByteArray& pdf, kit::Size size,
                                            QWidget* window)
{
    if (delegate_)
        delegate_->printWithArgs(QVariantList{QVariant(paperName), QVariant(pdf), QVariant(QSizeF(size.width, size.height)),
                                  QVariant::fromValue(static_cast<QObject*>(window))});
}
