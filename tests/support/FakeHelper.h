// Helper programs for tests: the fake track helper under any name, playing
// the replies of a table (see tests/helpers/FakeTrackHelper.cpp).
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <atomic>
#include <thread>

namespace qmtest {

// Links `program` into `folder` as `name` with the table beside it ("<name>.json");
// answers the link's path, empty when it could not be made.
QString installFakeHelper(const QString& program, const QString& folder, const QString& name,
                          const QJsonObject& table);

// Sets `flag` from another thread once the fake helper has written a call of
// `handler` to its log (or after 20 s): a Cancel while the helper works.
std::thread cancelOnceCalled(std::atomic<bool>& flag, const QString& log, const QByteArray& handler);

} // namespace qmtest
