#include "shell/QBiAppApplication.h"

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/SystemInfo.h"

#include <QDir>
#include <QFile>

#include <cmath>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool initialized = false;
QBiAppApplication::FunctionHolder* holder = nullptr;

// Function numbers and their script codes, in function order.
constexpr uint32_t kFunctionCodes[] = {
    kQBTemplatesFunctionCode, kQBFactoryFunctionCode, kQBEditFunctionCode,
    kQBPaperFunctionCode,     kQBStoreFunctionCode,
};
constexpr int kFunctionCount = int(sizeof kFunctionCodes / sizeof kFunctionCodes[0]);

bool isNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Makes the empty file and removes it at once. O_EXCL and O_NOFOLLOW keep the
// poke from truncating, following or deleting anything that is already there
// under that name (the folder may be shared with other users).
bool touchAndRemove(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return ::unlink(name.constData()) == 0;
}

} // namespace

QBiAppApplication::QBiAppApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    initialize();
}

QBiAppApplication::~QBiAppApplication() = default;

QBiAppApplication* QBiAppApplication::shared()
{
    return qobject_cast<QBiAppApplication*>(QCoreApplication::instance());
}

bool QBiAppApplication::tickleForSpotlight()
{
    const QVariant bundleVersion = kit::Bundle::mainBundle()->objectForInfoDictionaryKey(kQBBundleVersionKey);
    const QString version = bundleVersion.typeId() == QMetaType::QString ? bundleVersion.toString() : QString();

    std::shared_ptr<kit::Defaults> defaults = kit::Defaults::standard();
    const QVariant stored = defaults->objectForKey(kQBSpotlightTickledVersionKey);
    if (stored.typeId() == QMetaType::QString && !version.isNull() && stored.toString() == version)
        return false;

    // Recorded first: an attempt that fails is not retried until the version changes.
    if (version.isNull())
        defaults->removeObjectForKey(kQBSpotlightTickledVersionKey);
    else
        defaults->setObject(version, kQBSpotlightTickledVersionKey);
    defaults->synchronize();

    const QString folder = qEnvironmentVariable(kQBSpotlightFolderVariable);
    if (folder.isEmpty())
        return false;
    return touchAndRemove(QDir(folder).filePath(kQBSpotlightTickleFileName));
}

void QBiAppApplication::initialize()
{
    if (initialized)
        return;
    initialized = true;
    const uint16_t version = kit::SystemInfo::systemVersion();
    isOnPantherOrAbove = version >= kQBPantherSystemVersion;
    isOnTigerOrAbove = version >= kQBTigerSystemVersion;
    if (isOnTigerOrAbove)
        tickleForSpotlight();
}

void QBiAppApplication::resetInitializationForTesting()
{
    initialized = false;
}

uint32_t QBiAppApplication::functionCodeForNumber(qint64 function)
{
    if (function < 0 || function >= kFunctionCount)
        return kQBTemplatesFunctionCode;
    return kFunctionCodes[function];
}

int QBiAppApplication::functionNumberForCode(qint64 code)
{
    for (int function = 0; function < kFunctionCount; ++function) {
        if (code == qint64(kFunctionCodes[function]))
            return function;
    }
    return kQBTemplatesFunction;
}

QBiAppApplication::FunctionHolder* QBiAppApplication::functionHolder()
{
    return holder;
}

void QBiAppApplication::setFunctionHolder(FunctionHolder* functionHolder)
{
    holder = functionHolder;
}

int QBiAppApplication::currentFunctionAsInt()
{
    return holder ? holder->currentFunction() : kQBTemplatesFunction;
}

uint32_t QBiAppApplication::currentFunction()
{
    return functionCodeForNumber(currentFunctionAsInt());
}

void QBiAppApplication::setCurrentFunction(const QVariant& value)
{
    if (!isNumber(value))
        return;
    qint64 code = -1; // matches no function
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        // Fractions are cut off; values no integer can hold select Templates.
        const double number = value.toDouble();
        if (std::isfinite(number) && std::fabs(number) < 9.0e18)
            code = qint64(number);
    } else if (value.typeId() != QMetaType::ULongLong || value.toULongLong() <= quint64(INT64_MAX)) {
        code = value.toLongLong();
    }
    const int function = functionNumberForCode(code);
    if (holder)
        holder->setCurrentFunction(function);
}

void QBiAppApplication::setCurrentFunction(uint32_t code)
{
    const int function = functionNumberForCode(code);
    if (holder)
        holder->setCurrentFunction(function);
}
