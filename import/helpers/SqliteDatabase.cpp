/*
 * Opens an SQLite file read-only, prepares statements on it and reads their columns, turning
 * failures into null or empty results; statements must be finalized before their database object
 * is destroyed.
 */
#include "SqliteDatabase.h"

#include <QFileInfo>
#include <QUrl>

namespace trackhelper {

namespace {
constexpr int kBusyTimeoutMs = 2000;
}

SqliteDatabase::SqliteDatabase(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return;
    // The path is percent-encoded first, so a question mark in a file name becomes %3F and cannot
    // start the query early.
    const QByteArray uri = QUrl::fromLocalFile(path).toEncoded() + "?mode=ro";
    if (sqlite3_open_v2(uri.constData(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails, and it must be closed;
        // the null then makes prepare() fail too.
        sqlite3_close(db_);
        db_ = nullptr;
        return;
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
}

SqliteDatabase::~SqliteDatabase() { sqlite3_close(db_); }

sqlite3_stmt* SqliteDatabase::prepare(const QByteArray& sql) const
{
    sqlite3_stmt* statement = nullptr;
    if (!db_ || sqlite3_prepare_v2(db_, sql.constData(), int(sql.size()), &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    return statement;
}

QString columnText(sqlite3_stmt* s, int column)
{
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    return t ? QString::fromUtf8(t).trimmed() : QString();
}

std::optional<qint64> columnNumber(sqlite3_stmt* s, int column)
{
    if (sqlite3_column_type(s, column) == SQLITE_NULL)
        return std::nullopt;
    const qint64 n = sqlite3_column_int64(s, column);
    return n < 0 ? std::nullopt : std::optional<qint64>(n);
}

} // namespace trackhelper
