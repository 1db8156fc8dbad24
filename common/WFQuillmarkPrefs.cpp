/*
 * Names the settings domain after the main bundle's identifier and fills in the default values
 * that the domain still lacks, taken from a property list in that bundle.
 */
#include "common/WFQuillmarkPrefs.h"

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/PropertyList.h"

QString WFQuillmarkPreferences()
{
    const auto bundle = kit::Bundle::mainBundle();
    return bundle ? bundle->bundleIdentifier() : QString();
}

void WFQuillmarkPrefsSetupDefaults()
{
    const QString domain = WFQuillmarkPreferences();
    const QString path = kit::Bundle::mainBundle()->pathForResource(
        QLatin1String(kWFQuillmarkPrefsDefaultsResource), QStringLiteral("plist"));
    if (domain.isEmpty() || path.isEmpty())
        return;
    QString error;
    const std::optional<QVariant> resource = kit::PropertyList::readFile(path, &error);
    if (!resource || resource->typeId() != QMetaType::QVariantMap) {
        kit::log(QStringLiteral("Failed loading: %1 %2").arg(path, error));
        return;
    }
    // A resource without a dictionary for this domain seeds nothing and logs nothing.
    const QVariant entry = resource->toMap().value(domain);
    if (entry.typeId() != QMetaType::QVariantMap)
        return;
    // A fresh object over the domain, not the shared standard one.
    kit::Defaults fresh(domain);
    // Read once before the loop, so each key is checked against what was stored before seeding
    // began.
    const QVariantMap stored = fresh.persistentDomain();
    const QVariantMap values = entry.toMap();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        if (!stored.contains(it.key()))
            fresh.setObject(it.value(), it.key());
    // Synchronising comes before the reset, so that the standard defaults find the new values when
    // they read the domain again.
    fresh.synchronize();
    kit::Defaults::resetStandard();
}
