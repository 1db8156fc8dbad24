#include "common/QBLocalizedString.h"

#include "common/QBNSStringExtensions.h"
#include "kit/foundation/Bundle.h"

namespace {
constexpr char kProductWord[] = "quillmark";
constexpr char kBundleNameKey[] = "CFBundleName";
} // namespace

QString QBLocalizedString(const QString& key)
{
    const std::shared_ptr<kit::Bundle> bundle = kit::Bundle::mainBundle();
    const QString text = bundle->localizedString(key, QString());

    const QVariant nameValue = bundle->objectForInfoDictionaryKey(QLatin1String(kBundleNameKey));
    const QString name = nameValue.typeId() == QMetaType::QString ? nameValue.toString() : QString();
    // No name leaves the text alone; an empty one would erase the product
    // word from every text, so it counts as no name.
    if (name.isEmpty() || name.startsWith(QLatin1String(kProductWord), Qt::CaseSensitive))
        return text;
    return stringByReplacing(text, QLatin1String(kProductWord), name);
}
