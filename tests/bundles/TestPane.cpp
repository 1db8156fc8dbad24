// A recording preference pane. Every call of the host is posted as the
// notification "QMTestPaneCall" (object: the pane, userInfo "pane": the
// bundle's name, "call": the operation), on the application's own centre
// since the bundle links the shared kit. The main view's height comes from
// the Info.plist key "QMTestPaneHeight"; 0 gives no view.
#include "kit/foundation/NotificationCenter.h"
#include "kit/ui/PreferencePane.h"

#include <QVariantMap>
#include <QWidget>

namespace {

class QMTestPane : public kit::PreferencePane {
public:
    void initWithBundle(std::shared_ptr<kit::Bundle> bundle) override
    {
        PreferencePane::initWithBundle(std::move(bundle));
        record("initWithBundle");
    }
    QWidget* loadMainView() override
    {
        record("loadMainView");
        return PreferencePane::loadMainView();
    }
    void mainViewDidLoad() override { record("mainViewDidLoad"); }
    void willSelect() override { record("willSelect"); }
    void didSelect() override { record("didSelect"); }
    void didUnselect() override { record("didUnselect"); }

protected:
    QWidget* makeMainView() override
    {
        const int height = bundle() ? bundle()->objectForInfoDictionaryKey("QMTestPaneHeight").toInt() : 0;
        if (height <= 0)
            return nullptr;
        auto* view = new QWidget;
        view->setObjectName(name());
        view->setFixedSize(400, height);
        return view;
    }

private:
    QString name() const
    {
        return bundle() ? bundle()->objectForInfoDictionaryKey("CFBundleName").toString() : QString();
    }
    void record(const char* call)
    {
        kit::NotificationCenter::defaultCenter().postNotification(
            QStringLiteral("QMTestPaneCall"), this,
            QVariantMap{{QStringLiteral("pane"), name()}, {QStringLiteral("call"), QString::fromLatin1(call)}});
    }
};

} // namespace

QUILLMARK_BUNDLE_CLASSES(kit::bundleClassEntry<QMTestPane>("QMTestPane"))
