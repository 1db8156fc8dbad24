// A SQLite library of another program, opened read-only for one call.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include <sqlite3.h>

namespace trackhelper {

class SqliteDatabase {
public:
    // Opens the file read-only (as a URI, so the mode holds whatever the path
    // holds); nothing when it is no file or does not open.
    explicit SqliteDatabase(const QString& path);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    bool isOpen() const { return db_ != nullptr; }
    // A prepared statement the caller finalizes; none on any failure.
    sqlite3_stmt* prepare(const QByteArray& sql) const;

private:
    sqlite3* db_ = nullptr;
};

// Finalizes its statement when it goes.
struct SqliteStatement {
    sqlite3_stmt* s;
    ~SqliteStatement() { sqlite3_finalize(s); }
};

// A text column, trimmed; empty for NULL.
QString columnText(sqlite3_stmt* s, int column);
// A number column: none for NULL and for -1 or less (the libraries' "unset").
std::optional<qint64> columnNumber(sqlite3_stmt* s, int column);

} // namespace trackhelper
