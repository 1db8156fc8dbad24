// Helper programs for tests: the fake track helper under any name, playing
// the replies of a table (see tests/helpers/FakeTrackHelper.cpp).
#pragma once

#include <QJsonObject>
#include <QString>

namespace qmtest {

// Links `program` into `folder` as `name` with the table beside it ("<name>.json");
// answers the link's path, empty when it could not be made.
QString installFakeHelper(const QString& program, const QString& folder, const QString& name,
                          const QJsonObject& table);

} // namespace qmtest
